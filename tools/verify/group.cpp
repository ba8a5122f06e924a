#include "verify/group.h"

#include <atomic>

#include "program/program.h"
#include "verify/heaps.h"

namespace verify::groups {

bool Run::start(const std::string& unit) {
    report.group(group_.name, unit);
    if (group_.needs == Needs::x87_that_traps && !machine.traps_unmasked) {
        report.skip("the " + group_.name, "", host::cw_trapping, host::x87_never_traps_reason);
        return false;
    }
    return true;
}

const std::vector<Export>& exports() { return model::exports(); }

std::string call(const Library& lib, size_t i, const std::vector<uint32_t>& w, uint16_t cw,
                 host::GuardedCall* out) {
    *out = host::call_guarded(lib.functions[i], w, cw);
    if (out->exception == 0) return {};
    const Export& e = exports()[i];
    return judge::call_heading(e, cw, w) + ": " +
           (out->trap.trapped() ? host::describe_trap(out->trap)
                                : host::exception_name(out->exception) + " inside the export");
}

bool record(Report& report, const Who& who, const std::string& fault) {
    if (fault.empty()) {
        report.pass();
        return false;
    }
    report.fail(who, fault);
    return true;
}

std::string contract_failure(const Export& e, const std::vector<uint32_t>& w, uint16_t cw,
                             const host::CallRecord& record) {
    const std::string broken = judge::contract_fault(e, w, cw, record);
    return broken.empty() ? broken : judge::call_heading(e, cw, w) + ": " + broken;
}

std::string first_fault(const Library& lib, size_t i, uint16_t cw, int blocks, operands::Random& rng, Judge verdict) {
    const Export& e = exports()[i];
    std::string fault;
    for (int n = 0; n < blocks && fault.empty(); ++n) {
        const std::vector<uint32_t> w = operands::block_for(e, rng);
        host::GuardedCall g;
        fault = call(lib, i, w, cw, &g);
        if (fault.empty()) fault = verdict(e, w, cw, g.record);
    }
    return fault;
}

std::string first_fault_of(const Library& lib, size_t i, uint16_t cw, const std::vector<std::vector<uint32_t>>& blocks,
                           Judge verdict) {
    const Export& e = exports()[i];
    for (const std::vector<uint32_t>& w : blocks) {
        host::GuardedCall g;
        std::string fault = call(lib, i, w, cw, &g);
        if (fault.empty()) fault = verdict(e, w, cw, g.record);
        if (!fault.empty()) return fault;
    }
    return {};
}

size_t index_of(const char* tag) {
    for (size_t i = 0; i < exports().size(); ++i)
        if (exports()[i].tag == tag) return i;
    return exports().size();
}

std::string heap_fault(const std::string& export_name, const std::string& after) {
    const int damaged = damaged_heaps();
    return damaged == 0 ? std::string()
                        : export_name + ": a heap of the process is damaged after " + after + " (HeapValidate fails for " +
                              program::counted(damaged, "heap") + "): something was written past the end of its block";
}

void check_heaps(Report& report, const std::string& export_name, const std::string& after) {
    record(report, an_export(export_name), heap_fault(export_name, after));
}

namespace {
// The child process exit_code_of_child waits for, if any.
std::atomic<HANDLE> running_child{nullptr};
}  // namespace

DWORD exit_code_of_child(const wchar_t* argument, const std::string& path, std::string* fault, std::string* output,
                         unsigned seconds) {
    wchar_t program[32768];
    const DWORD length = GetModuleFileNameW(nullptr, program, 32768);
    if (length == 0 || length >= 32768) {
        *fault = "cannot find this program's own file to start the child process: " +
                 host::windows_error_text(GetLastError(), "");
        return 0;
    }
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + argument + L" \"" +
                           program::wide(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The child's standard output, when it is asked for: a pipe whose
    // writing end alone the child inherits.  What the child writes is a few
    // lines, well inside the pipe's buffer, so it never waits for a reader
    // and the pipe is read to its end once the child has ended (with the
    // child gone no writing end is left open, so the reads cannot wait).
    HANDLE reading = nullptr, writing = nullptr;
    if (output) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (!CreatePipe(&reading, &writing, &inherited, 1 << 16) ||
            !SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0)) {
            *fault = "cannot make a pipe for the child process's output: " + host::windows_error_text(GetLastError(), "");
            if (reading) CloseHandle(reading);
            if (writing) CloseHandle(writing);
            return 0;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writing;
    }
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(program, command.data(), nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &startup, &child);
    const DWORD error = GetLastError();
    if (writing) CloseHandle(writing);  // the child's copy stays open while it runs
    if (!started) {
        *fault = "cannot start the child process: " + host::windows_error_text(error, "");
        if (reading) CloseHandle(reading);
        return 0;
    }
    CloseHandle(child.hThread);
    running_child = child.hProcess;
    DWORD code = 0;
    bool ended = true;
    if (WaitForSingleObject(child.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
        *fault = "the child process did not end within " + std::to_string(seconds) + " s: it hung";
        ended = WaitForSingleObject(child.hProcess, 10000) == WAIT_OBJECT_0;
    } else {
        GetExitCodeProcess(child.hProcess, &code);
    }
    running_child = nullptr;
    CloseHandle(child.hProcess);
    if (reading) {
        char buffer[4096];
        for (DWORD got = 0; ended && ReadFile(reading, buffer, sizeof buffer, &got, nullptr) && got > 0;)
            output->append(buffer, got);
        CloseHandle(reading);
    }
    return code;
}

std::string how_child_ended(DWORD code) {
    return code >= 0xC0000000 ? host::exception_name(code) : "exit code " + std::to_string(code);
}

ChildVerdicts verdicts_of_child(const std::wstring& argument, const std::string& path,
                                const std::vector<std::string>& verdicts_on, unsigned seconds) {
    ChildVerdicts child;
    std::string fault, output;
    const DWORD code = exit_code_of_child(argument.c_str(), path, &fault, &output, seconds);
    for (size_t start = 0, end; child.given.size() < verdicts_on.size() &&
                                (end = output.find('\n', start)) != std::string::npos;
         start = end + 1)
        child.given.push_back(output.substr(start, end - start));
    const size_t given = child.given.size();
    const std::string made =
        given < verdicts_on.size() ? "before its verdict on " + verdicts_on[given] : std::string("after its verdicts");
    if (!fault.empty())
        child.ended = fault;
    else if (code == verdicts_child_not_loaded && given == 0)
        child.ended = "the child process could not load the library";
    else if (code != 0 || given < verdicts_on.size())
        child.ended = "the child process ended with " + how_child_ended(code) + " " + made;
    return child;
}

void give_verdict(const std::string& fault) {
    const std::string line = fault + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Precision 53 in each rounding direction and precision 64 to nearest and
// down (where the final rounding to binary64 is worked out on the
// register's 64 bits).
constexpr uint16_t cw_extended_down = zv3::masked_control_word(zv3::extended_precision, zv3::Rounding::down);
bool quick_runs_specials_under(uint16_t cw) {
    return zv3::precision_of(cw) == zv3::double_precision || cw == host::cw_extended || cw == cw_extended_down;
}

}  // namespace verify::groups

void verify::end_running_child() {
    if (const HANDLE child = groups::running_child.load()) TerminateProcess(child, 1);
}
