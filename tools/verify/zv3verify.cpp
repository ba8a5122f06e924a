// zv3verify: checks a zv3.dll on the machine where it runs with the test
// suite's own checks (verify/checks.h): names, the calling contract of
// every export, results and x87 flags under every x87 setting, exceptions
// under an unmasked setting, the countdown and its per-thread texts, the
// storage of the texts, and loading and unloading under live threads.
// Everything it says goes to standard output (and to --report FILE), so
// that one file holds the whole report.  Run zv3verify --help for the
// options and exit codes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "hostcall/hostcall.h"
#include "program/options.h"
#include "program/program.h"
#include "reference/model.h"
#include "verify/checks.h"
#include "verify/environment.h"
#include "verify/replay.h"
#include "verify/report.h"
#include "verify/sha256.h"

namespace {

constexpr int all_passed = 0;      // every check passed (skips allowed, and listed)
constexpr int check_failed = 1;    // a check failed
constexpr int usage_error = 2;     // nothing was checked
constexpr int not_checkable = 3;   // the file cannot be loaded, or is not a zv3.dll
constexpr int trace_differs = 4;   // a replay: the DLL keeps the rules, the trace recorded other results
constexpr int lines_skipped = 5;   // a replay: all clean, but lines of the trace could not be read
constexpr int not_finished = 6;    // none failed, but a group ran past the --time-limit the user set
constexpr int report_not_written = 7;  // every check passed, but the --report file could not be written
constexpr int out_of_memory = 8;   // a replay: the trace's distinct records took more memory than there is

// The OriginalFilename in the version resource of the tracing shim.
constexpr const char* shim_file_name = "zv3trace.dll";

const char usage[] =
    "usage: zv3verify [PATH\\zv3.dll | FOLDER] [--quick] [--seed=N] [--time-limit=S] [--report FILE] [--verbose]\n"
    "       zv3verify --replay TRACE [PATH\\zv3.dll] [--report FILE] [--verbose]\n"
    "\n"
    "Checks a zv3.dll on this machine, the way a host calls it: every export\n"
    "by name, its calling contract, its results and x87 flags under the twelve\n"
    "x87 precision and rounding settings, exceptions under an unmasked setting,\n"
    "the countdown texts on several threads, their storage, and loading and\n"
    "unloading. Without PATH it checks the zv3.dll in zv3verify's own folder;\n"
    "a FOLDER means the zv3.dll in it.\n"
    "\n"
    "  --quick          a shorter run (it names what it leaves out, a line each)\n"
    "  --seed=N         draw other random blocks (default 1; the same seed draws\n"
    "                   the same blocks)\n"
    "  --time-limit=S   stop when a group of checks runs longer than S seconds:\n"
    "                   the run is then \"not finished\" (exit 6) unless a check\n"
    "                   failed before. Without it a group may take 60 s (--quick)\n"
    "                   or 180 s on a hardware x87, 300 s or 900 s on an emulated\n"
    "                   one, many times what it needs; a group that runs past that\n"
    "                   fails as hung\n"
    "  --report FILE    also write the whole report to FILE (UTF-8), with the\n"
    "                   names of the exports each SKIP line covers, when the run\n"
    "                   ends (a file there is replaced then, and said so; one that\n"
    "                   cannot be written leaves it as it was); never the DLL, the\n"
    "                   trace or zv3verify itself\n"
    "  --verbose        show those names on standard output too\n"
    "  --replay TRACE   instead, replay the calls a trace of zv3trace.dll\n"
    "                   recorded, each distinct call once under its recorded\n"
    "                   x87 setting, and compare the results with the trace and\n"
    "                   with the rules (--quick, --seed and --time-limit do not\n"
    "                   apply to it)\n"
    "  --version        the version of zv3verify and of the rules it checks\n"
    "                   (also /version)\n"
    "  -h, --help       this text (also /h, /help, /? and -?)\n"
    "\n"
    "Each option may be given once, also as /quick, /seed:N and the like.\n"
    "Everything it says goes to standard output: what it checked (file, size,\n"
    "SHA-256, version), the system, processor and x87 it ran on, one line of\n"
    "counts a group, each failure on a line of its own, a SKIP line for each\n"
    "reason checks could not be made here (what they cover: how many checks,\n"
    "of how many exports, under which x87 settings), a verdict in words, and\n"
    "last \"N passed, M failed\" (\", S skipped\" when any were skipped; skipped\n"
    "checks are never counted as passed).\n"
    "\n"
    "Exit codes: 0 every check passed (skips allowed, and listed); 1 a check\n"
    "failed: the DLL does not keep the rules; 2 a usage error or a trace that\n"
    "cannot be read at all (missing, a format this zv3verify does not know,\n"
    "not a trace), nothing checked; 3 nothing checked: no zv3.dll where it\n"
    "looked, the file cannot be loaded, or it is not a zv3.dll (not a 32-bit\n"
    "DLL, another DLL, or one that exports none of zv3.dll's functions);\n"
    "6 not finished: a group ran past --time-limit before any check failed;\n"
    "7 every check passed, but the --report file could not be written.\n"
    "Of a replay also: 4 the DLL keeps the rules, but the trace recorded other\n"
    "results (the traced library differed from this DLL); 5 everything\n"
    "replayed gave what the trace recorded, but lines of the trace could not\n"
    "be read and were skipped (the first few named); 8 memory ran out reading\n"
    "or replaying the trace (said as such), its verdict unknown.\n";

// --report FILE: the report is kept here and written to FILE when the run
// ends, so that FILE is never cut or replaced before the run has a report
// to put in its place.
struct ReportFile {
    std::string path;      // as given; empty without --report
    std::string full;      // its full path
    std::string text;      // the report so far, with Windows' line ends
    bool replaces = false; // a file was there when the run started
    bool written = false;  // write_report_file has run
} report_file;
bool verbose = false;  // details on standard output too, not only in the report file

void write_to_report_file(const std::string& line) {
    if (!report_file.path.empty()) report_file.text += line + "\r\n";
}

// One line of the report: to standard output and to the report file.
void say(const std::string& line) {
    std::printf("%s\n", program::shown(line).c_str());
    std::fflush(stdout);
    write_to_report_file(line);
}

class PrintedReport : public verify::Report {
protected:
    void print(const std::string& line) override { say(line); }
    void print_detail(const std::string& line) override {
        if (verbose) {
            say(line);
        } else {
            write_to_report_file(line);
        }
    }
};

// Started from Explorer (a double-click), zv3verify has a console of its
// own, which would close the moment it ends: it waits for Enter first.
// Run from a command prompt, with its output redirected, or under Wine, it
// does not wait.
void wait_if_own_console() {
    using ConsoleProcessList = DWORD(WINAPI*)(DWORD*, DWORD);
    const auto console_processes = reinterpret_cast<ConsoleProcessList>(
        reinterpret_cast<void*>(program::kernel32_function("GetConsoleProcessList")));
    DWORD processes[2];
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool under_wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (!under_wine && console_processes && console_processes(processes, 2) == 1 &&
        GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR &&
        GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR) {
        std::printf("\nPress Enter to close this window.");
        std::fflush(stdout);
        std::getchar();
    }
}

using program::fail;

// Memory kept in hand during a replay, to say that memory ran out.
char* memory_reserve = nullptr;

[[noreturn]] void ran_out_of_memory() {
    delete[] memory_reserve;
    memory_reserve = nullptr;
    std::set_new_handler(nullptr);
    fail(out_of_memory, "out of memory: the trace's distinct records (each distinct call and result is kept to be "
                        "replayed) took more memory than this process can have. Nothing more was replayed, and there "
                        "is no verdict: replay a part of the trace, for example one run of it.");
}

std::string full_path(const std::string& path) {
    wchar_t full[32768];
    const DWORD n = GetFullPathNameW(program::wide(path).c_str(), 32768, full, nullptr);
    return n > 0 && n < 32768 ? program::utf8(std::wstring(full, n)) : path;
}

std::string loaded_path(HMODULE module, const std::string& fallback) {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(module, path, 32768);
    return n > 0 && n < 32768 ? program::utf8(std::wstring(path, n)) : fallback;
}

// "1.0.0.0" from the fixed part of the version resource.
std::string file_version(const std::string& path) {
    const std::wstring wpath = program::wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wpath.c_str(), &ignored);
    if (size == 0) return "no version resource";
    std::string data(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(wpath.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return "no version resource";
    char s[64];
    std::snprintf(s, sizeof s, "%lu.%lu.%lu.%lu", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                  fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    return s;
}

// The OriginalFilename of a file's version resource, or empty.
std::string original_file_name(const std::string& path) {
    const std::wstring wpath = program::wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wpath.c_str(), &ignored);
    if (size == 0) return {};
    std::string data(size, '\0');
    WORD* translation = nullptr;
    wchar_t* name = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(wpath.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < 4)
        return {};
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\OriginalFilename", translation[0],
                  translation[1]);
    if (!VerQueryValueW(data.data(), program::wide(key).c_str(), reinterpret_cast<void**>(&name), &length) ||
        length == 0)
        return {};
    return program::utf8(std::wstring(name, wcsnlen(name, length)));
}

// The library zv3trace.dll at shim_path forwards to: the one ZV3TRACE_DLL
// names, else zv3-traced.dll beside the shim.
std::string forwarded_library(const std::string& shim_path) {
    wchar_t named[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"ZV3TRACE_DLL", named, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return full_path(program::utf8(named));
    return shim_path.substr(0, shim_path.find_last_of("\\/") + 1) + "zv3-traced.dll";
}

long long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(program::wide(path).c_str(), GetFileExInfoStandard, &a)) return -1;
    return static_cast<long long>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
}

// Why the file at path is not a 32-bit Windows DLL, read from its headers;
// empty when it is one (or cannot be read: loading it then says why).
std::string not_a_32_bit_dll(const std::string& path) {
    const HANDLE file = CreateFileW(program::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    unsigned char head[4096] = {};
    DWORD got = 0;
    ReadFile(file, head, sizeof head, &got, nullptr);
    CloseHandle(file);
    const char* const not_windows = "is not a Windows program or DLL";
    if (got < 64 || head[0] != 'M' || head[1] != 'Z') return not_windows;
    const DWORD pe = *reinterpret_cast<const DWORD*>(head + 0x3C);
    if (pe > got - 24 || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0)
        return not_windows;
    const auto* header = reinterpret_cast<const IMAGE_FILE_HEADER*>(head + pe + 4);
    const bool dll = header->Characteristics & IMAGE_FILE_DLL;
    if (header->Machine != IMAGE_FILE_MACHINE_I386)
        return std::string("is a ") + (dll ? "DLL" : "program") + " for another processor (machine 0x" +
               [&] {
                   char hex[8];
                   std::snprintf(hex, sizeof hex, "%04X", header->Machine);
                   return std::string(hex);
               }() + (header->Machine == 0x8664 ? ", 64-bit x86" : "") + "), not a 32-bit x86 DLL";
    if (!dll) return "is a program (.exe), not a DLL";
    return {};
}

// The module name in the export directory of a loaded DLL; empty if none.
std::string export_module_name(HMODULE module) {
    const IMAGE_EXPORT_DIRECTORY* ed = verify::export_directory(module);
    return ed ? reinterpret_cast<const char*>(module) + ed->Name : "";
}

// Whether two paths name the same existing file: the same volume and the
// same file index, however each is spelled (case, a short name, a relative
// path, \\?\, a link).  A file system that gives no index (0, as some
// network redirectors do) leaves the full paths to compare.
bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2];
    const std::string* paths[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        const HANDLE file = CreateFileW(program::wide(*paths[k]).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool known = GetFileInformationByHandle(file, &info[k]);
        CloseHandle(file);
        if (!known) return false;
    }
    if ((info[0].nFileIndexHigh | info[0].nFileIndexLow) == 0 && (info[1].nFileIndexHigh | info[1].nFileIndexLow) == 0)
        return lstrcmpiW(program::wide(full_path(a)).c_str(), program::wide(full_path(b)).c_str()) == 0;
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Refuses a --report FILE that is `path`, the file of `what`, before anything
// is checked: the report would replace it.
void refuse_report_onto(const std::string& path, const std::string& what) {
    if (report_file.path.empty() || !same_file(report_file.full, path)) return;
    const std::string named = report_file.path;
    report_file.path.clear();  // no report is written at all
    fail(usage_error, "--report " + named + " is " + what + " (" + path +
                          "): the report would replace it; name another file. Nothing was checked.");
}

// A file beside the report's, named after it, that no one else has: made
// new and open for writing; INVALID_HANDLE_VALUE (and GetLastError) when
// none can be made.
HANDLE new_file_beside_report(std::wstring* name) {
    for (int n = 0; n < 1000; ++n) {
        *name = program::wide(report_file.full + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) +
                              ".tmp");
        const HANDLE file = CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Takes --report FILE before anything runs: refuses a folder, a folder
// where no file can be made, and zv3verify itself, and notes a file there.
void start_report_file(const std::string& path) {
    report_file.full = full_path(path);
    const DWORD attributes = GetFileAttributesW(program::wide(report_file.full).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(usage_error, "--report " + path + " is a folder; name a file. Nothing was checked.");
    std::wstring probe;
    const HANDLE file = new_file_beside_report(&probe);
    if (file == INVALID_HANDLE_VALUE)
        fail(usage_error, "cannot write the report to " + path + ": " +
                              host::windows_error_text(GetLastError(), path));
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    report_file.path = path;
    report_file.replaces = attributes != INVALID_FILE_ATTRIBUTES;
    refuse_report_onto(loaded_path(nullptr, ""), "zv3verify itself");
}

// Writes the report to its file, once, at the end of the run: whole to a
// new file beside it, then moved into its place, so that a run that cannot
// write it all (a full disk) leaves the file that was there as it was.
// Says what it did; false when the report could not be written.
bool write_report_file() {
    if (report_file.path.empty() || report_file.written) return true;
    report_file.written = true;
    std::wstring temporary;
    const HANDLE file = new_file_beside_report(&temporary);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        if (!WriteFile(file, report_file.text.data(), static_cast<DWORD>(report_file.text.size()), &written, nullptr))
            error = GetLastError();
        else if (written != report_file.text.size())
            error = ERROR_DISK_FULL;
        else if (!FlushFileBuffers(file))
            error = GetLastError();
        if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
        if (error == ERROR_SUCCESS &&
            !MoveFileExW(temporary.c_str(), program::wide(report_file.full).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = GetLastError();
        if (error != ERROR_SUCCESS) DeleteFileW(temporary.c_str());
    }
    const std::string& path = report_file.path;
    std::string line;
    if (error == ERROR_SUCCESS)
        line = "report:    written to " + path + (report_file.replaces ? ", replacing the file that was there" : "");
    else
        line = "zv3verify: could not write the report to " + path + ": " + host::windows_error_text(error, path) +
               (report_file.replaces ? "; the file that was there is as it was" : "; no file was made");
    std::printf("%s\n", program::shown(program::cut(line)).c_str());
    std::fflush(stdout);
    return error == ERROR_SUCCESS;
}

// The exit code of a run that ends with code, once its report is written:
// report_not_written where it would have said all passed.
int ending(int code) { return write_report_file() || code != all_passed ? code : report_not_written; }

// What a run found, counted by kind: exports that failed, checks of the
// whole DLL that failed, and exports for which a replayed trace recorded
// other results than the DLL gives by the rules.
struct Failures {
    int exports = 0, others = 0, traced = 0;
};

Failures failures_of(const verify::Report& report) {
    Failures f;
    for (const verify::Who& who : report.failed()) {
        switch (who.kind) {
        case verify::Who::Kind::dll_export: ++f.exports; break;
        case verify::Who::Kind::traced_library: ++f.traced; break;
        case verify::Who::Kind::whole_dll: ++f.others; break;
        }
    }
    return f;
}

std::string skipped_note(const verify::Report& report) {
    const int skipped = report.total().skipped;
    return skipped == 0 ? std::string()
                        : " (" + program::counted(skipped, "check") +
                              " could not be made and " + (skipped == 1 ? "was" : "were") +
                              " skipped, never counted as passed: the SKIP lines above say why)";
}

// The verdict of a replay in words, and its exit code.
int replay_verdict(const verify::Report& report, const std::string& version, const verify::Trace& trace,
                   std::string* words) {
    const verify::Report::Counts& total = report.total();
    const int replayed = total.passed + total.failed + total.skipped;
    const std::string records = std::to_string(replayed) + (replayed == 1 ? " distinct record" : " distinct records");
    const std::string dll = "zv3.dll " + version;
    const Failures f = failures_of(report);
    const std::string unreadable =
        trace.unreadable_lines == 1
            ? std::string("1 line of the trace could not be read and was skipped (named above)")
            : std::to_string(trace.unreadable_lines) + " lines of the trace could not be read and were skipped "
                                                       "(the first named above)";
    if (f.exports + f.others > 0) {
        *words = dll + " does NOT behave as specified on this machine: " + std::to_string(f.exports + f.others) +
                 (f.exports + f.others == 1 ? " export failed" : " exports failed") + " on calls of the trace" +
                 skipped_note(report) + ".";
        return check_failed;
    }
    if (f.traced > 0) {
        *words = dll + " keeps the rules for every call replayed, but the trace recorded other results for " +
                 std::to_string(f.traced) + (f.traced == 1 ? " export" : " exports") +
                 ": the traced library (recorded above) differs from this DLL; this DLL does not differ from the "
                 "rules" + skipped_note(report) + ".";
        return trace_differs;
    }
    *words = dll + " gives what the trace recorded, as the rules say, for all " + records + skipped_note(report) +
             (trace.unreadable.empty() ? "." : "; " + unreadable + ".");
    return trace.unreadable.empty() ? all_passed : lines_skipped;
}

// The verdict of the checks in words, just above the closing line.
std::string verdict(const verify::Report& report, const std::string& version) {
    const std::string dll = "zv3.dll " + version;
    const std::string skipped = skipped_note(report);
    if (report.all_passed()) return dll + " behaves as specified on this machine" + skipped + ".";
    const Failures f = failures_of(report);
    const int exports = f.exports, others = f.others;
    std::string what;
    if (exports > 0) what = std::to_string(exports) + (exports == 1 ? " export failed" : " exports failed");
    if (others > 0)
        what += (what.empty() ? "" : " and ") + std::to_string(others) +
                (others == 1 ? " check of the whole DLL failed" : " checks of the whole DLL failed");
    return dll + " does NOT behave as specified on this machine: " + what + skipped + ".";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    verify::run_as_child_if_asked();
    std::atexit(wait_if_own_console);
    program::start_output();
    program::name_program("zv3verify", say);
    const program::CommandLine line(program::arguments(argc, argv),
                                    {{"--quick", nullptr},
                                     {"--verbose", nullptr},
                                     {"--seed", "a whole number from 0 to 18446744073709551615"},
                                     {"--time-limit", "a whole number of seconds from 1 to 86400"},
                                     {"--replay", "a trace file"},
                                     {"--report", "a file name"}},
                                    usage_error);
    if (line.asks_for_help()) {
        std::fputs(usage, stdout);
        return all_passed;
    }
    if (line.asks_for_version()) {
        std::printf("zv3verify %s, checking the rules of zv3.dll %s\n", program::version_and_revision().c_str(),
                    program::version);
        return all_passed;
    }
    verify::Options options;
    if (line.has("--quick")) options.depth = verify::Depth::quick;
    verbose = line.has("--verbose");
    if (line.has("--seed")) options.seed = line.whole_number("--seed", 0, UINT64_MAX);
    if (line.has("--time-limit")) options.time_limit = static_cast<unsigned>(line.whole_number("--time-limit", 1, 86400));
    const std::string replay_path = line.value("--replay");
    if (line.operands().size() > 1)
        fail(usage_error, "one DLL at a time: " + line.operands()[0] + " and " + line.operands()[1] + " (try --help)");
    std::string path = line.operands().empty() ? std::string() : line.operands()[0];
    // A replay calls each recorded call once: the options of the checks do not apply to it.
    if (!replay_path.empty())
        for (const char* option : {"--quick", "--seed", "--time-limit"})
            if (line.has(option))
                fail(usage_error, line.as_given(option) + " does not apply to --replay, which replays each recorded "
                                                          "call once; give one or the other");
    if (line.has("--report")) start_report_file(line.value("--report"));
    std::atexit([] { write_report_file(); });  // a run that ends early still leaves its report
    if (!replay_path.empty()) refuse_report_onto(replay_path, "the trace to replay");
    // A full path, so that the loader takes exactly this file and searches
    // nowhere; a folder means the zv3.dll in it.
    const bool beside_zv3verify = path.empty();
    path = host::dll_in(beside_zv3verify ? host::library_path() : full_path(path));
    if (beside_zv3verify && GetFileAttributesW(program::wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        fail(not_checkable, "no zv3.dll beside zv3verify: looked for " + path +
                                ". Put zv3verify.exe in the folder of the zv3.dll to check, or name the DLL "
                                "or its folder: zv3verify C:\\path\\to\\zv3.dll. Nothing was checked.");
    refuse_report_onto(path, "the DLL to check");
    verify::Trace trace;
    if (!replay_path.empty()) {
        memory_reserve = new char[16 << 20];
        std::set_new_handler(ran_out_of_memory);
        std::string error;
        if (!verify::read_trace(replay_path, &trace, &error)) fail(usage_error, error + ". Nothing was replayed.");
        if (trace.calls.empty() && trace.unreadable.empty())
            fail(usage_error, replay_path + " holds no calls" +
                                  (trace.recorded_no_export
                                       ? std::string(": its \"# exports: none\" line says that ZV3TRACE_EXPORTS "
                                                     "named no export (zv3trace-error.txt beside the shim names the "
                                                     "nearest tags)")
                                       : std::string()) +
                                  ". Nothing was replayed.");
        if (trace.calls.empty())
            fail(usage_error, replay_path + " holds no call that can be read: " +
                                  std::to_string(trace.unreadable_lines) + " lines could not be, the first line " +
                                  std::to_string(trace.unreadable[0].line) + ": " + trace.unreadable[0].why +
                                  ". Nothing was replayed.");
    }
    say("zv3verify " + program::version_and_revision() + ": checking " + path);
    if (report_file.replaces)
        say("report:    " + report_file.path + " is there already: the report replaces it when the run ends");

    const std::string not_dll = not_a_32_bit_dll(path);
    if (!not_dll.empty()) fail(not_checkable, path + " " + not_dll + ": zv3.dll is a 32-bit x86 DLL. Nothing was checked.");
    // The tracing shim in zv3.dll's place: what it forwards to is what the
    // program runs, so that is what is checked (and the shim records nothing).
    if (lstrcmpiA(original_file_name(path).c_str(), shim_file_name) == 0) {
        const std::string forwarded = forwarded_library(path);
        say(path + " is zv3trace.dll, the shim that records calls; it forwards to " + forwarded +
            ", which is checked instead.");
        if (file_size(forwarded) < 0)
            fail(not_checkable, "the shim forwards to " + forwarded + ", which is not there. Nothing was checked.");
        if (lstrcmpiA(original_file_name(forwarded).c_str(), shim_file_name) == 0)
            fail(not_checkable, forwarded + " is zv3trace.dll again, not zv3.dll. Nothing was checked.");
        refuse_report_onto(forwarded, "the DLL to check");
        path = forwarded;
    }
    const HMODULE module = host::load_library(path);
    if (module == nullptr)
        fail(not_checkable, "cannot load " + path + ": " + host::windows_error_text(GetLastError(), path));
    const std::string module_name = export_module_name(module);
    if (lstrcmpiA(module_name.c_str(), "zv3.dll") != 0)
        fail(not_checkable, path + " is " + (module_name.empty() ? "a DLL that exports nothing" : "the DLL " + module_name) +
                                ", not zv3.dll. Nothing was checked.");
    const verify::Library lib = verify::resolve(module);
    int resolved = 0;
    for (FARPROC f : lib.functions) resolved += f != nullptr;
    if (resolved == 0)
        fail(not_checkable, path + " exports none of zv3.dll's " + std::to_string(lib.functions.size()) +
                                " functions. Nothing was checked.");

    const std::string loaded = loaded_path(module, path);
    const std::string sha256 = verify::sha256_of_file(loaded);
    const std::string version = file_version(loaded);
    const std::string version_named = version == "no version resource" ? "(no version resource)" : version;
    say("file:      " + loaded);
    say("           " + std::to_string(file_size(loaded)) + " bytes, SHA-256 " +
        (sha256.empty() ? "(unreadable)" : sha256) + ", version " + version);
    const verify::Machine machine = verify::this_machine();
    options.hardware_x87 = machine.x87_is_hardware() && !machine.x86_on_arm64;
    std::string described = verify::describe(machine);
    for (size_t start = 0, end; (end = described.find('\n', start)) != std::string::npos; start = end + 1)
        say(described.substr(start, end - start));
    if (!replay_path.empty()) {
        say("replay:    " + replay_path);
        for (const std::string& line : verify::describe(trace)) say(line);
        PrintedReport report;
        verify::check_replay(report, lib, trace);
        FreeLibrary(module);
        report.end_group();
        std::string words;
        const int code = replay_verdict(report, version_named, trace, &words);
        report.finish(words);
        return ending(code);
    }
    say(std::string("run:       ") + (options.depth == verify::Depth::quick ? "quick" : "full") + ", seed " +
        std::to_string(options.seed) + ", " + std::to_string(options.group_seconds()) + " s a group at most (" +
        (options.time_limit ? std::string("--time-limit")
                            : std::string("the default on ") +
                                  (options.hardware_x87 ? "a hardware x87" : "an emulated x87")) +
        ")");
    if (options.depth == verify::Depth::quick) {
        say("           --quick leaves out, of the full checks (run without it for them):");
        for (const std::string& line : verify::quick_leaves_out()) say("LEFT OUT " + line);
    }
    // The separator the time text must use, read now as the library read it at load.
    say("separator: \"" + program::utf8(model::regional_time_separator()) + "\" (the regional time separator)");

    const DWORD start = GetTickCount();
    PrintedReport report;
    const unsigned limit = options.group_seconds();
    report.limit_group_time(limit, [&](const std::string& group) {
        int code = check_failed;
        std::string words;
        if (options.time_limit == 0) {
            // The default leaves a correct DLL many times the time it needs.
            report.fail(verify::whole_dll(group + " group"), "the " + group + " group did not finish within " + std::to_string(limit) +
                                              " s: it hung (a call that never returns, or a damaged heap)");
            report.end_group();
            words = verdict(report, version_named);
        } else {
            // A limit the user chose may simply be too short for this machine.
            say("NOT FINISHED the " + group + " group did not finish within the " + std::to_string(limit) +
                " s that --time-limit allows: raise the limit, or leave --time-limit out for the default (" +
                std::to_string(options.default_group_seconds()) + " s a group on this machine)");
            report.end_group();
            if (report.all_passed()) {
                code = not_finished;
                words = "zv3.dll " + version_named + ": not finished. The checks stopped in the " + group +
                        " group at the time limit; none failed before it, and the rest were not made: raise the "
                        "limit to check it all.";
            } else {
                words = verdict(report, version_named) + " The checks stopped in the " + group +
                        " group at the time limit.";
            }
        }
        report.finish(words);
        verify::end_running_child();
        TerminateProcess(GetCurrentProcess(), ending(code));
    });
    verify::Subject subject{lib, path, machine, options};
    for (const verify::Group& group : verify::check_groups()) {
        if (group.needs == verify::Needs::unloaded_library && subject.lib.module) {
            FreeLibrary(module);
            subject.lib = {};
        }
        verify::run_group(report, group, subject);
    }
    if (subject.lib.module) FreeLibrary(module);
    report.end_group();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", static_cast<double>(GetTickCount() - start) / 1000.0);
    say(std::string("time:      ") + seconds);
    report.finish(verdict(report, version_named));
    return ending(report.all_passed() ? all_passed : check_failed);
}
