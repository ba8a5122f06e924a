// zv3trace.dll: stands in for zv3.dll, forwards every call to the traced
// library (zv3-traced.dll beside it, or the DLL that ZV3TRACE_DLL names)
// and writes each call to a trace, one line a call.  Like zv3.dll it links
// no C runtime and imports only KERNEL32; the forwarding itself is in
// forward.S, and everything here that runs during a call runs with the
// host's x87 state saved away, so the host sees nothing of it.
//
// The trace (ZV3TRACE_FILE, else zv3trace-PID.txt beside the host, else in
// %TEMP%): header lines that begin with "#", then per call
//   t=THREAD TAG cw=HOST-CONTROL-WORD w=WORD,WORD,... RESULT flags=XX
// with RESULT real=HEX16 (DECIMAL), real=none, int32=HEX8 (DECIMAL),
// int64=HEX16 (DECIMAL) or text="TEXT", and flags the x87 exception
// flags the library raised.  ZV3TRACE_MAX_MB (default 100) ends it with a
// "# cut:" line; ZV3TRACE_EXPORTS=TAG,TAG,... records those exports only.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/names.h"
#include "hostcall/extended.h"
#include "verify/sha256_digest.h"
#include "verify/system_facts.h"

// The compiler calls these for some copies, and the shim links no C runtime.
extern "C" void* memcpy(void* to, const void* from, size_t n) {
    void* const start = to;
    __asm__ volatile("cld\n\trep movsb" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    return start;
}
extern "C" void* memset(void* to, int value, size_t n) {
    void* const start = to;
    __asm__ volatile("cld\n\trep stosb" : "+D"(to), "+c"(n) : "a"(value) : "memory");
    return start;
}

namespace {

struct Row {
    const char* tag;
    int words;
    char result;  // 'D' real, 'I' 32-bit integer, 'L' 64-bit integer, 'T' text
};

#define ZV3_RESULT_real 'D'
#define ZV3_RESULT_int32 'I'
#define ZV3_RESULT_int64 'L'
#define ZV3_RESULT_text 'T'
#define ZV3_EXPORT(tag, words, convention, result, returns) {#tag, words, ZV3_RESULT_##result},
constexpr Row rows[] = {
#include "frame/exports.tbl"
};
constexpr int row_count = sizeof rows / sizeof rows[0];

}  // namespace

// What forward.S reads: each row's block size and its function in the
// traced library.
extern "C" uint32_t zv3trace_words[row_count];
extern "C" FARPROC zv3trace_targets[row_count];
uint32_t zv3trace_words[row_count];
FARPROC zv3trace_targets[row_count];

namespace {

// Text built in a fixed buffer: no allocation, no C runtime.
class Line {
public:
    void add(const char* s) {
        while (*s) put(*s++);
    }
    void put(char c) {
        if (length_ < sizeof text_ - 1) text_[length_++] = c;
    }
    void hex(uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) put("0123456789ABCDEF"[(v >> (4 * i)) & 0xF]);
    }
    void unsigned_decimal(uint64_t v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) put(digits[--n]);
    }
    void decimal(int64_t v) {
        if (v < 0) put('-');
        unsigned_decimal(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    }
    // UTF-16 as UTF-8.
    void wide(const wchar_t* s) {
        for (; *s; ++s) {
            const unsigned c = *s;
            if (c < 0x80) {
                put(static_cast<char>(c));
            } else if (c < 0x800) {
                put(static_cast<char>(0xC0 | c >> 6));
                put(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                put(static_cast<char>(0xE0 | c >> 12));
                put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                put(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
    }
    // A real in decimal, 17 significant digits with trailing zeros dropped
    // (the hex beside it is exact).  Runs on the x87, which is free here.
    void real(uint64_t bits);
    const char* text() const { return text_; }
    unsigned length() const { return length_; }

private:
    char text_[1024];
    unsigned length_ = 0;
};

void Line::real(uint64_t bits) {
    if (bits >> 63) put('-');
    const uint64_t magnitude = bits & 0x7FFFFFFFFFFFFFFFull;
    if (magnitude == 0) return put('0');
    if (magnitude == 0x7FF0000000000000ull) return add("inf");
    if (magnitude > 0x7FF0000000000000ull) return add("nan");
    double d;
    __builtin_memcpy(&d, &magnitude, sizeof d);
    long double x = d;
    // x = y * 10^e with 10^16 <= y < 10^17.
    int e = static_cast<int>(((static_cast<int>(magnitude >> 52) - 1023) * 30103L) / 100000) - 16;
    long double scaled = x;
    for (int attempt = 0; attempt < 3; ++attempt) {
        long double power = 1, ten = 10;
        for (int k = e < 0 ? -e : e; k; k >>= 1, ten *= ten)
            if (k & 1) power *= ten;
        scaled = e < 0 ? x * power : x / power;
        if (scaled >= 1e17L) ++e;
        else if (scaled < 1e16L) --e;
        else break;
    }
    uint64_t y = static_cast<uint64_t>(scaled + 0.5L);
    char digits[20];
    int n = 0;
    for (; y != 0 && n < 17; y /= 10) digits[n++] = static_cast<char>('0' + y % 10);
    int first = 0;
    while (first < n - 1 && digits[first] == '0') ++first;  // trailing zeros of the digits
    put(digits[n - 1]);
    if (n - 1 > first) put('.');
    for (int i = n - 2; i >= first; --i) put(digits[i]);
    const int exponent = e + n - 1;
    if (exponent != 0) {
        put('e');
        decimal(exponent);
    }
}

// The trace file, its buffer and its state; one writer at a time.
CRITICAL_SECTION lock;
HANDLE trace_file = INVALID_HANDLE_VALUE;
char buffer[1 << 16];
unsigned buffered = 0;
uint64_t written = 0, limit = 100ull << 20;
bool cut = false;
bool traced_rows[row_count];
HMODULE traced_library = nullptr;

void flush_locked() {
    if (buffered == 0 || trace_file == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(trace_file, buffer, buffered, &done, nullptr);
    buffered = 0;
}

const char cut_note[] = "# cut: the trace reached ZV3TRACE_MAX_MB; later calls were not recorded";

// Buffers a line; the line that would take the trace past its limit is
// replaced by a note that it was cut, which still fits.
void write_locked(const char* text, unsigned length) {
    if (trace_file == INVALID_HANDLE_VALUE || cut) return;
    if (written + length + 1 + sizeof cut_note > limit) {
        cut = true;
        text = cut_note;
        length = sizeof cut_note - 1;
    }
    if (buffered + length + 1 > sizeof buffer) flush_locked();
    for (unsigned i = 0; i < length; ++i) buffer[buffered++] = text[i];
    buffer[buffered++] = '\n';
    written += length + 1;
}

void write_line(const Line& line) {
    EnterCriticalSection(&lock);
    write_locked(line.text(), line.length());
    LeaveCriticalSection(&lock);
}

// A reason the shim cannot work, for a debugger and for the trace.
void report(const wchar_t* what, const wchar_t* detail) {
    wchar_t message[1200];
    int n = 0;
    for (const wchar_t* s : {L"zv3trace: ", what, detail, L"\n"})
        for (; *s && n < 1199; ++s) message[n++] = *s;
    message[n] = L'\0';
    OutputDebugStringW(message);
    Line line;
    line.add("# error: ");
    line.wide(what);
    line.wide(detail);
    write_line(line);
}

// An environment variable, or an empty text.
void environment(const wchar_t* name, wchar_t* value, DWORD size) {
    const DWORD n = GetEnvironmentVariableW(name, value, size);
    if (n == 0 || n >= size) value[0] = L'\0';
}

// The folder of a module, with its last backslash.
DWORD folder_of(HMODULE module, wchar_t* path, DWORD size) {
    DWORD n = GetModuleFileNameW(module, path, size);
    if (n == 0 || n >= size) return 0;
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') --n;
    path[n] = L'\0';
    return n;
}

void append(wchar_t* to, DWORD size, const wchar_t* text) {
    DWORD n = 0;
    while (to[n]) ++n;
    while (*text && n + 1 < size) to[n++] = *text++;
    to[n] = L'\0';
}

void append_number(wchar_t* to, DWORD size, DWORD v) {
    wchar_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    } while (v);
    wchar_t text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = L'\0';
    append(to, size, text);
}

// Opens a trace to add to; one that an earlier load cut stays cut.
HANDLE open_trace(const wchar_t* path) {
    const HANDLE h = CreateFileW(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    LARGE_INTEGER size;
    if (GetFileSizeEx(h, &size)) written = static_cast<uint64_t>(size.QuadPart);
    char tail[sizeof cut_note];
    DWORD got = 0;
    LARGE_INTEGER at;
    at.QuadPart = -static_cast<LONGLONG>(sizeof cut_note);
    if (written >= sizeof cut_note && SetFilePointerEx(h, at, nullptr, FILE_END) &&
        ReadFile(h, tail, sizeof tail, &got, nullptr) && got == sizeof tail) {
        cut = true;
        for (unsigned i = 0; i + 1 < sizeof cut_note; ++i) cut &= tail[i] == cut_note[i];
    }
    return h;
}

// ZV3TRACE_FILE, else zv3trace-PID.txt beside the host, else in %TEMP%.
void open_the_trace() {
    wchar_t path[MAX_PATH + 64];
    environment(L"ZV3TRACE_FILE", path, MAX_PATH);
    if (path[0]) {
        trace_file = open_trace(path);
        if (trace_file == INVALID_HANDLE_VALUE) {
            OutputDebugStringW(L"zv3trace: cannot open the trace that ZV3TRACE_FILE names; calls are forwarded, "
                               L"not recorded\n");
        }
        return;
    }
    wchar_t name[40] = L"zv3trace-";
    append_number(name, 40, GetCurrentProcessId());
    append(name, 40, L".txt");
    if (folder_of(nullptr, path, MAX_PATH)) {
        append(path, MAX_PATH + 64, name);
        trace_file = open_trace(path);
        if (trace_file != INVALID_HANDLE_VALUE) return;
    }
    const DWORD n = GetTempPathW(MAX_PATH, path);
    if (n > 0 && n < MAX_PATH) {
        append(path, MAX_PATH + 64, name);
        trace_file = open_trace(path);
    }
    if (trace_file == INVALID_HANDLE_VALUE)
        OutputDebugStringW(L"zv3trace: cannot open a trace beside the host or in %TEMP%; calls are forwarded, "
                           L"not recorded\n");
}

void read_settings() {
    wchar_t value[2048];
    environment(L"ZV3TRACE_MAX_MB", value, 2048);
    if (value[0]) {
        uint64_t mb = 0;
        for (const wchar_t* p = value; *p >= L'0' && *p <= L'9' && mb < 1000000; ++p) mb = mb * 10 + (*p - L'0');
        if (mb > 0) limit = mb << 20;
    }
    environment(L"ZV3TRACE_EXPORTS", value, 2048);
    for (int i = 0; i < row_count; ++i) traced_rows[i] = value[0] == L'\0';
    for (const wchar_t* p = value; *p;) {
        const wchar_t* end = p;
        while (*end && *end != L',') ++end;
        for (int i = 0; i < row_count; ++i) {
            const char* tag = rows[i].tag;
            int k = 0;
            while (tag[k] && p + k < end && tag[k] == p[k]) ++k;
            if (tag[k] == '\0' && p + k == end) traced_rows[i] = true;
        }
        p = *end ? end + 1 : end;
    }
}

// "1.0.0.0" from a loaded module's version resource (read with KERNEL32
// alone), or "no version resource".
void add_version(Line& line, HMODULE module) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
    const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(module, found) : 0;
    for (DWORD at = 0; data && at + 52 <= size; at += 4) {
        uint32_t word[4];
        __builtin_memcpy(word, data + at, 16);
        if (word[0] != 0xFEEF04BD) continue;  // VS_FIXEDFILEINFO's signature
        const uint32_t ms = word[2], ls = word[3];
        line.unsigned_decimal(ms >> 16);
        line.put('.');
        line.unsigned_decimal(ms & 0xFFFF);
        line.put('.');
        line.unsigned_decimal(ls >> 16);
        line.put('.');
        line.unsigned_decimal(ls & 0xFFFF);
        return;
    }
    line.add("no version resource");
}

// The header: what is traced, in which process, with which separator.
void write_header(const wchar_t* library_path) {
    {
        Line line;
        line.add("# zv3trace format 1");
        write_line(line);
    }
    {
        Line line;
        line.add("# shim: zv3trace.dll " ZV3_VERSION);
        write_line(line);
    }
    {
        Line line;
        line.add("# traced: ");
        line.wide(library_path);
        const HANDLE file =
            CreateFileW(library_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            sha256::Sha256 sha;
            static uint8_t chunk[1 << 14];
            DWORD got = 0;
            uint64_t size = 0;
            while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
                sha.add(chunk, got);
                size += got;
            }
            CloseHandle(file);
            char hex[65];
            sha.finish(hex);
            line.add(", ");
            line.unsigned_decimal(size);
            line.add(" bytes, SHA-256 ");
            line.add(hex);
        }
        line.add(", version ");
        add_version(line, traced_library);
        write_line(line);
    }
    {
        Line line;
        wchar_t host[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, host, MAX_PATH);
        host[n < MAX_PATH ? n : 0] = L'\0';
        line.add("# process: ");
        line.wide(host);
        line.add(", pid ");
        line.unsigned_decimal(GetCurrentProcessId());
        write_line(line);
    }
    {
        // The separator the traced library read at its load, read the same way.
        wchar_t separator[2];
        const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator, 2);
        Line line;
        line.add("# separator: \"");
        if (length == 2) line.wide(separator);
        else if (length != 1) line.add(":");
        line.add("\"");
        write_line(line);
    }
    Line line;
    line.add("# windows: ");
    const system_facts::WindowsVersion v = system_facts::windows_version();
    if (v.known) {
        line.add("Windows ");
        line.unsigned_decimal(v.major);
        line.put('.');
        line.unsigned_decimal(v.minor);
        line.add(" build ");
        line.unsigned_decimal(v.build);
        if (v.service_pack[0]) line.put(' ');
        line.wide(v.service_pack);
    }
    if (const char* wine = system_facts::wine_version()) {
        line.add(" (under Wine ");
        line.add(wine);
        line.add(")");
    }
    char brand[64];
    system_facts::processor_brand(brand);
    line.add("; processor: ");
    line.add(brand);
    // A hardware x87 loads a binary64 exactly at precision 24; an emulated
    // one may round it.
    uint8_t state[108];
    __asm__ volatile("fnsave %0" : "=m"(state));
    const uint64_t probe = 0x3FF0000000000001ull;  // 1 + 2^-52
    uint64_t back;
    const uint16_t single = 0x007F;
    __asm__ volatile("fldcw %2\n\tfldl %1\n\tfstpl %0" : "=m"(back) : "m"(probe), "m"(single));
    __asm__ volatile("frstor %0" : : "m"(state));
    line.add("; x87: binary64 loads at precision 24 ");
    line.add(back == probe ? "exact" : "ROUNDED (not a hardware x87)");
    write_line(line);
}

}  // namespace

// Called by forward.S after each call, with the x87 state saved (fnsave):
// writes the call's line.
extern "C" void zv3trace_record(uint32_t index, const uint32_t* block, uint32_t host_cw, uint32_t eax, uint32_t edx,
                                const uint8_t* x87) {
    if (index >= static_cast<uint32_t>(row_count) || !traced_rows[index] || trace_file == INVALID_HANDLE_VALUE || cut)
        return;
    const Row& row = rows[index];
    Line line;
    line.add("t=");
    line.unsigned_decimal(GetCurrentThreadId());
    line.put(' ');
    line.add(row.tag);
    line.add(" cw=");
    line.hex(host_cw, 4);
    line.add(" w=");
    for (int k = 0; k < row.words; ++k) {
        if (k) line.put(',');
        line.hex(block[k], 8);
    }
    line.put(' ');
    uint16_t status;
    __builtin_memcpy(&status, x87 + 4, 2);
    switch (row.result) {
    case 'D': {
        uint64_t bits;
        if (!host::st0_as_binary64(x87 + 28, &bits)) {
            line.add("real=none");
            break;
        }
        line.add("real=");
        line.hex(bits, 16);
        line.add(" (");
        line.real(bits);
        line.put(')');
        break;
    }
    case 'I':
    case 'L': {
        const bool wide = row.result == 'L';
        const uint64_t v = wide ? uint64_t{edx} << 32 | eax : eax;
        line.add(wide ? "int64=" : "int32=");
        line.hex(v, wide ? 16 : 8);
        line.add(" (");
        line.decimal(wide ? static_cast<int64_t>(v) : static_cast<int32_t>(eax));
        line.put(')');
        break;
    }
    default: {
        line.add("text=\"");
        const auto* text = reinterpret_cast<const wchar_t*>(eax);
        for (int n = 0; text && text[n] && n < 256; ++n) {
            const wchar_t c = text[n];
            if (c >= 0x20 && c < 0x7F && c != L'"' && c != L'\\') {
                line.put(static_cast<char>(c));
            } else {
                line.add("\\u");
                line.hex(c, 4);
            }
        }
        line.put('"');
    }
    }
    line.add(" flags=");
    line.hex(status & 0x3F, 2);
    write_line(line);
}

// Loads the traced library and resolves its exports: false (the shim does
// not load) when it cannot, with the reason for a debugger and the trace.
bool attach(HINSTANCE self) {
    InitializeCriticalSection(&lock);
    read_settings();
    open_the_trace();
    wchar_t path[MAX_PATH + 32];
    environment(L"ZV3TRACE_DLL", path, MAX_PATH);
    if (!path[0]) {
        if (!folder_of(self, path, MAX_PATH)) path[0] = L'\0';
        append(path, MAX_PATH + 32, L"zv3-traced.dll");
    }
    traced_library = LoadLibraryW(path);
    if (traced_library == nullptr) {
        wchar_t error[24] = L" (error ";
        append_number(error, 24, GetLastError());
        append(error, 24, L")");
        report(L"cannot load the traced library ", path);
        report(L"LoadLibrary failed", error);
        return false;
    }
    for (int i = 0; i < row_count; ++i) {
        char name[40];
        int n = 0;
        for (const char* s = names::prefix; *s;) name[n++] = *s++;
        for (const char* s = rows[i].tag; *s;) name[n++] = *s++;
        name[n] = '\0';
        zv3trace_words[i] = static_cast<uint32_t>(rows[i].words);
        zv3trace_targets[i] = GetProcAddress(traced_library, name);
        if (zv3trace_targets[i] == nullptr) {
            wchar_t wname[40];
            for (int k = 0; k <= n; ++k) wname[k] = static_cast<wchar_t>(name[k]);
            report(L"the traced library does not export ", wname);
            FreeLibrary(traced_library);
            traced_library = nullptr;
            return false;
        }
    }
    write_header(path);
    return true;
}

void detach(bool process_ending) {
    EnterCriticalSection(&lock);
    flush_locked();
    if (trace_file != INVALID_HANDLE_VALUE) CloseHandle(trace_file);
    trace_file = INVALID_HANDLE_VALUE;
    LeaveCriticalSection(&lock);
    // When the process ends, the traced library gets its own detach.
    if (!process_ending && traced_library) FreeLibrary(traced_library);
    traced_library = nullptr;
    if (!process_ending) DeleteCriticalSection(&lock);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!attach(self)) {
            detach(false);
            return FALSE;
        }
        break;
    case DLL_THREAD_DETACH:
        EnterCriticalSection(&lock);
        flush_locked();
        LeaveCriticalSection(&lock);
        break;
    case DLL_PROCESS_DETACH:
        detach(reserved != nullptr);
        break;
    }
    return TRUE;
}
