#include "trace/trace_file.h"

#include "common/trace_format.h"
#include "trace/wide_text.h"

namespace trace_file {
namespace {

// Each line is written at the end of the trace's lines with one positional
// write.  The file runs ahead of its lines by empty lines written in
// advance (a text still, for any tool that reads it), at
// least cut_room bytes of them, so that when the volume can give no more
// the cut note still has room; the file is cut back to its lines when the
// shim unloads.  A run that never unloaded leaves them behind: the next
// run writes over them, and the reader ignores them (as it ignores the
// zeros that shims before format 3 ran ahead with).
constexpr DWORD ahead = 64 << 10;
constexpr unsigned cut_room = 1024;

CRITICAL_SECTION lock;
HMODULE shim_module = nullptr;
HANDLE trace = INVALID_HANDLE_VALUE;
uint64_t end = 0;        // of the trace's lines
uint64_t allocated = 0;  // the file's size: the lines and the empty lines ahead of them
uint64_t position = 0;   // the file pointer
uint64_t written = 0;    // by this run
uint64_t run_limit = 100ull << 20;
LONG recording = 0;      // the trace is open and takes lines (set under the lock)
bool error_file_started = false;
uint64_t calls_recorded = 0;

wchar_t trace_path[wide_text::long_path];
char ahead_of_lines[ahead];  // "\n" each, from start()
char out[trace_text::LongLine::capacity + 1];  // a line and its "\n"

constexpr char limit_note[] = "# cut: this run's lines reached ZV3TRACE_MAX_MB; its later calls were not recorded";
static_assert(sizeof limit_note > sizeof trace_format::cut_key, "the note begins with the cut key");
static_assert(sizeof limit_note < cut_room, "the note fits the room kept for it");

// Writes n bytes at a file offset; false with the Windows error when the
// file does not take them all.  Lines follow one another, so the file
// pointer is moved only to write ahead and back (a positional write
// costs Wine a round trip to its server: four times a plain one).
bool write_at(uint64_t at, const char* data, DWORD n, DWORD* error) {
    if (at != position) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at);
        if (!SetFilePointerEx(trace, to, nullptr, FILE_BEGIN)) return *error = GetLastError(), false;
        position = at;
    }
    DWORD done = 0;
    const bool ok = WriteFile(trace, data, n, &done, nullptr);
    position += done;
    if (position > allocated) allocated = position;
    if (ok && done == n) return true;
    *error = ok ? ERROR_DISK_FULL : GetLastError();  // a short write: the volume took no more
    return false;
}

// Makes the file reach cut_room bytes beyond a line of n bytes at the end;
// false with the Windows error when the volume gives no more.
bool room_for(uint64_t n, DWORD* error) {
    // A write the volume takes only in part may still be enough.
    while (end + n + cut_room > allocated)
        if (!write_at(allocated, ahead_of_lines, ahead, error) && end + n + cut_room > allocated) return false;
    return true;
}

// Ends the recording: the cut note at the end of the lines (its room kept
// in hand), then, for a fault of the file, the same in zv3trace-error.txt.
void stop_recording(const char* note, DWORD error) {
    __atomic_store_n(&recording, 0, __ATOMIC_RELEASE);
    trace_text::Line line;
    if (note) {
        line.add(note);
    } else {
        line.add(trace_format::cut_key);
        line.add("the trace could not be written: ");
        wchar_t reason[600] = L"";
        wide_text::append_error(reason, 600, error);
        line.wide(reason);
        line.add("; this run's later calls were not recorded");
    }
    const unsigned n = line.length() < cut_room - 1 ? line.length() : cut_room - 1;
    for (unsigned i = 0; i < n; ++i) out[i] = line.text()[i];
    out[n] = '\n';
    DWORD ignored = 0;
    if (end + n + 1 <= allocated && write_at(end, out, n + 1, &ignored)) end += n + 1;
    if (note) return;
    static wchar_t message[wide_text::long_path + 1024];
    message[0] = L'\0';
    wide_text::append(message, sizeof message / sizeof *message, L"cannot write the trace ");
    wide_text::append(message, sizeof message / sizeof *message, trace_path);
    wide_text::append(message, sizeof message / sizeof *message, L": ");
    wide_text::append_error(message, sizeof message / sizeof *message, error);
    wide_text::append(message, sizeof message / sizeof *message, L"; recording stopped after ");
    wide_text::append_number(message, sizeof message / sizeof *message, static_cast<DWORD>(calls_recorded));
    wide_text::append(message, sizeof message / sizeof *message,
                      L" lines of this run (the trace's last line says so where it could be written); later calls "
                      L"go on to the traced library but are not recorded");
    report_error(message);
}

// The end of the lines of a trace: its size without what a run that never
// unloaded left ahead of its lines (empty lines, or zeros before format 3).
uint64_t end_of_lines(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return 0;
    const uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
    uint64_t at = file_size;
    char chunk[4096];
    while (at > 0) {
        const DWORD want = at < sizeof chunk ? static_cast<DWORD>(at) : sizeof chunk;
        LARGE_INTEGER from;
        from.QuadPart = static_cast<LONGLONG>(at - want);
        DWORD got = 0;
        if (!SetFilePointerEx(file, from, nullptr, FILE_BEGIN) || !ReadFile(file, chunk, want, &got, nullptr) ||
            got != want)
            return at;
        DWORD n = want;
        while (n > 0 && (chunk[n - 1] == '\0' || chunk[n - 1] == '\n')) --n;
        at -= want - n;
        if (n > 0) break;
    }
    // The last line keeps its own end.
    char next = '\0';
    DWORD got = 0;
    LARGE_INTEGER from;
    from.QuadPart = static_cast<LONGLONG>(at);
    if (at > 0 && at < file_size && SetFilePointerEx(file, from, nullptr, FILE_BEGIN) &&
        ReadFile(file, &next, 1, &got, nullptr) && got == 1 && next == '\n')
        ++at;
    return at;
}

// Two digits of a date or time.
void two_digits(trace_text::LongLine& line, unsigned v) {
    line.put(static_cast<char>('0' + v / 10 % 10));
    line.put(static_cast<char>('0' + v % 10));
}

// The first line of an error file: when, in which process, of which program.
void error_heading(trace_text::LongLine& line) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SYSTEMTIME t{};
    FileTimeToSystemTime(&now, &t);
    line.add("zv3trace: ");
    line.unsigned_decimal(t.wYear);
    line.put('-');
    two_digits(line, t.wMonth);
    line.put('-');
    two_digits(line, t.wDay);
    line.put(' ');
    two_digits(line, t.wHour);
    line.put(':');
    two_digits(line, t.wMinute);
    line.put(':');
    two_digits(line, t.wSecond);
    line.add(" UTC, process ");
    line.unsigned_decimal(GetCurrentProcessId());
    static wchar_t program[wide_text::long_path];
    const DWORD n = GetModuleFileNameW(nullptr, program, wide_text::long_path);
    if (n > 0 && n < wide_text::long_path) {
        line.add(", ");
        line.wide(program);
    }
    line.add(":\r\n");
}

// Adds text as a line to the error file at path, the first of a process
// after a heading that starts the file afresh; false if it cannot.
bool add_error_line(const wchar_t* path, const char* text, DWORD length) {
    const HANDLE file = CreateFileW(wide_text::for_system(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    error_file_started ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = true;
    if (!error_file_started) {
        static trace_text::LongLine heading;
        heading.clear();
        error_heading(heading);
        ok = WriteFile(file, heading.text(), heading.length(), &done, nullptr) && done == heading.length();
    }
    ok = ok && WriteFile(file, text, length, &done, nullptr) && done == length;
    CloseHandle(file);
    return ok;
}

constexpr wchar_t error_file_name[] = L"zv3trace-error.txt";

}  // namespace

void start(HMODULE shim) {
    shim_module = shim;
    for (char& c : ahead_of_lines) c = '\n';
    InitializeCriticalSection(&lock);
    // What an earlier run reported is no news about this one.
    static wchar_t path[wide_text::long_path + 32];
    if (wide_text::folder_of(shim_module, path, wide_text::long_path)) {
        wide_text::append(path, wide_text::long_path + 32, error_file_name);
        DeleteFileW(wide_text::for_system(path));
    }
}

void stop(bool process_ending) {
    EnterCriticalSection(&lock);
    __atomic_store_n(&recording, 0, __ATOMIC_RELEASE);
    if (trace != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(end);
        if (SetFilePointerEx(trace, at, nullptr, FILE_BEGIN)) SetEndOfFile(trace);
        CloseHandle(trace);
    }
    trace = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&lock);
    if (!process_ending) DeleteCriticalSection(&lock);
}

bool open(const wchar_t* path, DWORD* error) {
    // One process at a time writes a trace: another that names the same
    // file is told that it is in use.
    trace = CreateFileW(wide_text::for_system(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (trace == INVALID_HANDLE_VALUE) return *error = GetLastError(), false;
    trace_path[0] = L'\0';
    wide_text::append(trace_path, wide_text::long_path, path);
    end = end_of_lines(trace);
    LARGE_INTEGER size{};
    GetFileSizeEx(trace, &size);
    allocated = static_cast<uint64_t>(size.QuadPart);
    // A line the run before left without its end (it was killed, or its
    // volume filled) is ended here: this run starts a line of its own.
    char last = '\n';
    DWORD got = 0;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(end) - 1;
    if (end > 0 && !(SetFilePointerEx(trace, at, nullptr, FILE_BEGIN) && ReadFile(trace, &last, 1, &got, nullptr) &&
                     got == 1))
        last = '\n';
    position = ~0ull;  // unknown: the first write sets it
    *error = 0;
    if (room_for(1, error) && (last == '\n' || write_at(end, "\n", 1, error))) {
        if (last != '\n') ++end;
        __atomic_store_n(&recording, 1, __ATOMIC_RELEASE);
        return true;
    }
    CloseHandle(trace);
    trace = INVALID_HANDLE_VALUE;
    return false;
}

bool accepting() { return __atomic_load_n(&recording, __ATOMIC_ACQUIRE) != 0; }

void limit(uint64_t bytes) { run_limit = bytes; }

void write(const char* text, unsigned length) {
    EnterCriticalSection(&lock);
    if (accepting()) {
        DWORD error = 0;
        if (written + length + 1 + sizeof limit_note > run_limit) {
            stop_recording(limit_note, 0);
        } else if (!room_for(length + 1, &error)) {
            stop_recording(nullptr, error);
        } else {
            for (unsigned i = 0; i < length; ++i) out[i] = text[i];
            out[length] = '\n';
            if (write_at(end, out, length + 1, &error)) {
                end += length + 1;
                written += length + 1;
                ++calls_recorded;
            } else {
                stop_recording(nullptr, error);
            }
        }
    }
    LeaveCriticalSection(&lock);
}

void report_error(const wchar_t* message) {
    EnterCriticalSection(&lock);  // for the buffers, and one report at a time
    wchar_t debug[1200] = L"zv3trace: ";
    wide_text::append(debug, 1200, message);
    wide_text::append(debug, 1200, L"\n");
    OutputDebugStringW(debug);

    static trace_text::LongLine line;
    line.clear();
    line.add(trace_format::error_key);
    line.wide(message);
    write(line);

    line.clear();
    line.add("zv3trace: ");
    line.wide(message);
    line.add("\r\n");
    static wchar_t path[wide_text::long_path + 32];
    bool added = false;
    if (wide_text::folder_of(shim_module, path, wide_text::long_path)) {
        wide_text::append(path, wide_text::long_path + 32, error_file_name);
        added = add_error_line(path, line.text(), line.length());
    }
    const DWORD n = added ? 0 : GetTempPathW(MAX_PATH, path);
    if (n > 0 && n < MAX_PATH) {
        path[n] = L'\0';
        wide_text::append(path, wide_text::long_path + 32, error_file_name);
        added = add_error_line(path, line.text(), line.length());
    }
    error_file_started |= added;
    LeaveCriticalSection(&lock);
}

}  // namespace trace_file
