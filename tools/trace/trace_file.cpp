#include "trace/trace_file.h"

#include "common/trace_format.h"
#include "trace/wide_text.h"

namespace trace_file {
namespace {

CRITICAL_SECTION lock;
HMODULE shim_module = nullptr;
HANDLE trace = INVALID_HANDLE_VALUE;
uint64_t written = 0;  // by this run
uint64_t run_limit = 100ull << 20;
bool cut = false;
bool error_file_started = false;

constexpr char cut_note[] = "# cut: this run's lines reached ZV3TRACE_MAX_MB; its later calls were not recorded";
static_assert(sizeof cut_note > sizeof trace_format::cut_key, "the note begins with the cut key");

void write_locked(const char* text, DWORD length) {
    DWORD done = 0;
    WriteFile(trace, text, length, &done, nullptr);
}

// Adds message as a line to the error file at path; false if it cannot.
bool add_error_line(const wchar_t* path, const char* text, DWORD length) {
    const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    error_file_started ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool ok = WriteFile(file, text, length, &done, nullptr) && done == length;
    CloseHandle(file);
    return ok;
}

}  // namespace

void start(HMODULE shim) {
    shim_module = shim;
    InitializeCriticalSection(&lock);
}

void stop(bool process_ending) {
    EnterCriticalSection(&lock);
    if (trace != INVALID_HANDLE_VALUE) CloseHandle(trace);
    trace = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&lock);
    if (!process_ending) DeleteCriticalSection(&lock);
}

bool open(const wchar_t* path, DWORD* error) {
    trace = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    *error = trace == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return trace != INVALID_HANDLE_VALUE;
}

bool accepting() { return trace != INVALID_HANDLE_VALUE && !cut; }

void limit(uint64_t bytes) { run_limit = bytes; }

void write(const trace_text::Line& line) {
    EnterCriticalSection(&lock);
    if (accepting()) {
        // The line and its "\n" in one write, so that lines of threads
        // writing at once never mix.
        char text[sizeof cut_note + 1024];
        const char* from = line.text();
        DWORD length = line.length();
        if (written + length + 1 + sizeof cut_note > run_limit) {
            cut = true;
            from = cut_note;
            length = sizeof cut_note - 1;
        }
        for (DWORD i = 0; i < length; ++i) text[i] = from[i];
        text[length] = '\n';
        write_locked(text, length + 1);
        written += length + 1;
    }
    LeaveCriticalSection(&lock);
}

void report_error(const wchar_t* message) {
    wchar_t debug[1200] = L"zv3trace: ";
    wide_text::append(debug, 1200, message);
    wide_text::append(debug, 1200, L"\n");
    OutputDebugStringW(debug);

    trace_text::Line line;
    line.add(trace_format::error_key);
    line.wide(message);
    write(line);

    trace_text::Line error_line;
    error_line.add("zv3trace: ");
    error_line.wide(message);
    error_line.add("\r\n");
    wchar_t path[MAX_PATH + 32];
    if (wide_text::folder_of(shim_module, path, MAX_PATH)) {
        wide_text::append(path, MAX_PATH + 32, L"zv3trace-error.txt");
        if (add_error_line(path, error_line.text(), error_line.length())) return void(error_file_started = true);
    }
    const DWORD n = GetTempPathW(MAX_PATH, path);
    if (n > 0 && n < MAX_PATH) {
        path[n] = L'\0';
        wide_text::append(path, MAX_PATH + 32, L"zv3trace-error.txt");
        if (add_error_line(path, error_line.text(), error_line.length())) error_file_started = true;
    }
}

}  // namespace trace_file
