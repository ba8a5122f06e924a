// zv3trace.dll: stands in for zv3.dll, forwards every call to the traced
// library (zv3-traced.dll beside it, or the DLL that ZV3TRACE_DLL names,
// loaded by its full path) and writes each call to a trace, a line a call
// (common/trace_format.h).
// Like zv3.dll it links no C runtime and imports only KERNEL32; the
// forwarding itself is in forward.S, and everything here that runs during
// a call runs with the host's x87 state saved away, so the host sees
// nothing of it.
//
// The trace is ZV3TRACE_FILE, else zv3trace-PID.txt beside the host, else
// in %TEMP%.  ZV3TRACE_MAX_MB (default 100) limits each run's lines;
// ZV3TRACE_EXPORTS names the exports to record, by tag or full name.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/names.h"
#include "common/tag_distance.h"
#include "common/trace_format.h"
#include "common/x87.h"
#include "trace/call_line.h"
#include "trace/header.h"
#include "trace/text.h"
#include "trace/trace_file.h"
#include "trace/wide_text.h"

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

using trace_format::Result;
using trace_text::Line;

struct Row {
    const char* tag;
    int words;
    Result result;
};

#define ZV3_EXPORT(tag, words, convention, result, reads, returns) {#tag, words, Result::result},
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

bool recorded_rows[row_count];
HMODULE traced_library = nullptr;

// Where the package README shows how to set the shim up.
const wchar_t setup_hint[] =
    L" Put your program's zv3.dll beside the shim as zv3-traced.dll (step 1 of \"Record what your program "
    L"calls\" in the package README), or name it with ZV3TRACE_DLL.";

// ZV3TRACE_FILE, else zv3trace-PID.txt beside the host, else in %TEMP%.
void open_the_trace() {
    constexpr DWORD size = wide_text::long_path + 64;
    static wchar_t path[size];
    DWORD error = 0;
    static wchar_t message[4 * size];
    wide_text::environment(L"ZV3TRACE_FILE", path, wide_text::long_path);
    if (path[0]) {
        if (trace_file::open(path, &error)) return;
        wide_text::append(message, 4 * size, L"cannot open the trace ");
        wide_text::append(message, 4 * size, path);
        wide_text::append(message, 4 * size, L" that ZV3TRACE_FILE names: ");
        wide_text::append_error(message, 4 * size, error);
    } else {
        wchar_t name[40] = L"zv3trace-";
        wide_text::append_number(name, 40, GetCurrentProcessId());
        wide_text::append(name, 40, L".txt");
        wide_text::append(message, 4 * size, L"cannot open a trace");
        // The trace named name in the folder now in path; where it cannot be
        // opened, the message says where and why.
        auto opened_in = [&](const wchar_t* where) {
            wide_text::append(path, size, name);
            if (trace_file::open(path, &error)) return true;
            wide_text::append(message, 4 * size, where);
            wide_text::append(message, 4 * size, path);
            wide_text::append(message, 4 * size, L": ");
            wide_text::append_error(message, 4 * size, error);
            return false;
        };
        if (wide_text::folder_of(nullptr, path, wide_text::long_path)) {
            if (opened_in(L" beside the program, ")) return;
            wide_text::append(message, 4 * size, L", nor");
        }
        const DWORD n = GetTempPathW(MAX_PATH, path);
        if (n > 0 && n < MAX_PATH && opened_in(L" in %TEMP%, ")) return;
    }
    wide_text::append(message, 4 * size, L"; calls go on to the traced library but are not recorded");
    trace_file::report_error(message);
}

bool is_separator(wchar_t c) { return c == L',' || c == L';' || c == L' ' || c == L'\t'; }

// Whether the text from p to end is the row's tag or its full name.
bool names_row(const wchar_t* p, const wchar_t* end, const Row& row) {
    const wchar_t* tag = p;
    int k = 0;
    for (; names::prefix[k] && tag < end && *tag == names::prefix[k]; ++k) ++tag;
    if (names::prefix[k] != '\0') tag = p;  // not the whole prefix: a bare tag
    k = 0;
    while (row.tag[k] && tag + k < end && row.tag[k] == tag[k]) ++k;
    return row.tag[k] == '\0' && tag + k == end;
}

// The tag nearest the word from p to end (its prefix dropped), as " WORD
// (nearest: TAG)" or " WORD (no tag is near)", added to message.
void add_nearest(wchar_t* message, DWORD size, const wchar_t* p, const wchar_t* end) {
    const int best = tag_distance::nearest(p, end, row_count, [](int i) { return rows[i].tag; });
    wchar_t word[tag_distance::longest_word + 1];
    int n = 0;
    for (const wchar_t* c = p; c < end && n < tag_distance::longest_word; ++c) word[n++] = *c;
    word[n] = L'\0';
    wide_text::append(message, size, L" ");
    wide_text::append(message, size, word);
    if (best < 0) return wide_text::append(message, size, L" (no tag is near)");
    wchar_t nearest[16];
    int k = 0;
    for (; rows[best].tag[k]; ++k) nearest[k] = static_cast<wchar_t>(rows[best].tag[k]);
    nearest[k] = L'\0';
    wide_text::append(message, size, L" (nearest: ");
    wide_text::append(message, size, nearest);
    wide_text::append(message, size, L")");
}

// ZV3TRACE_EXPORTS: tags or full names, separated by commas, semicolons or
// spaces; the header line says which are recorded and which words are not
// exports.  Empty or unset: every export.  False when it names no export
// at all, with what to say in unmatched: the tag nearest each word.
bool choose_exports(Line& line, wchar_t* unmatched, DWORD size) {
    wchar_t value[2048];
    wide_text::environment(L"ZV3TRACE_EXPORTS", value, 2048);
    line.add(trace_format::exports_key);
    bool any_named = false;
    for (const wchar_t* p = value; *p; ++p) any_named |= !is_separator(*p);
    for (int i = 0; i < row_count; ++i) recorded_rows[i] = !any_named;
    if (!any_named) return line.add("all"), true;
    Line unknown;
    wide_text::append(unmatched, size, L"ZV3TRACE_EXPORTS names no export, so no call is recorded:");
    for (const wchar_t* p = value; *p;) {
        while (is_separator(*p)) ++p;
        const wchar_t* end = p;
        while (*end && !is_separator(*end)) ++end;
        if (end == p) break;
        bool known = false;
        for (int i = 0; i < row_count; ++i)
            if (names_row(p, end, rows[i])) recorded_rows[i] = known = true;
        if (!known) {
            wchar_t word[128];
            int n = 0;
            for (const wchar_t* s = p; s < end && n < 127; ++s) word[n++] = *s;
            word[n] = L'\0';
            unknown.put(' ');
            unknown.wide(word);
            add_nearest(unmatched, size, p, end);
        }
        p = end;
    }
    int recorded = 0;
    for (int i = 0; i < row_count; ++i)
        if (recorded_rows[i]) {
            if (recorded++) line.put(' ');
            line.add(rows[i].tag);
        }
    if (recorded == 0) line.add("none");
    if (unknown.length() > 0) {
        line.add(" (from ZV3TRACE_EXPORTS; not exports, ignored:");
        line.add(unknown.text());
        line.add("; tags are case-sensitive)");
    }
    wide_text::append(unmatched, size, L". Tags are case-sensitive: correct ZV3TRACE_EXPORTS, or leave it unset to "
                                       L"record every export (\"Record what your program calls\" in the package "
                                       L"README).");
    return recorded > 0;
}

// ZV3TRACE_MAX_MB, said in the header line.
void choose_limit(Line& line) {
    wchar_t value[64];
    wide_text::environment(L"ZV3TRACE_MAX_MB", value, 64);
    uint64_t mb = 0;
    const wchar_t* p = value;
    for (; *p >= L'0' && *p <= L'9' && mb < 1000000; ++p) mb = mb * 10 + (*p - L'0');
    const bool usable = value[0] && *p == L'\0' && mb > 0;
    if (!usable) mb = 100;
    trace_file::limit(mb << 20);
    line.add(trace_format::limit_key);
    line.unsigned_decimal(mb);
    line.add(" MB for this run's lines (ZV3TRACE_MAX_MB");
    if (value[0] && !usable) {
        line.add(" \"");
        line.wide(value);
        line.add("\" is not a whole number of MB from 1 to 999999; the default applies");
    }
    line.add(")");
}

// The traced library's full path in path, from ZV3TRACE_DLL or beside the
// shim: a bare name is taken in the shim's own folder, any other relative
// path in the current folder, never searched for; false, the reason
// reported, when the shim's folder cannot be had.
bool traced_path(HMODULE self, wchar_t* path, DWORD size) {
    static wchar_t value[wide_text::long_path];
    wide_text::environment(L"ZV3TRACE_DLL", value, wide_text::long_path);
    bool bare = true;
    for (const wchar_t* c = value; *c; ++c) bare &= *c != L'\\' && *c != L'/' && *c != L':';
    if (value[0] && !bare) {
        const DWORD n = GetFullPathNameW(value, size, path, nullptr);
        if (n > 0 && n < size) return true;
        wchar_t message[1024] = L"cannot make a full path of ZV3TRACE_DLL: ";
        wide_text::append_error(message, 1024, n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        wide_text::append(message, 1024, L"; the shim does not load.");
        trace_file::report_error(message);
        return false;
    }
    if (wide_text::folder_of(self, path, size - 64) == 0) {
        wchar_t message[1024] = L"cannot find the shim's own folder, where the traced library is: ";
        wide_text::append_error(message, 1024, GetLastError());
        wide_text::append(message, 1024, L"; the shim does not load.");
        trace_file::report_error(message);
        return false;
    }
    if (value[0]) {
        wide_text::append(path, size, value);
        const DWORD n = GetFullPathNameW(path, size, value, nullptr);  // tidies "." and ".."
        if (n > 0 && n < size) path[0] = L'\0', wide_text::append(path, size, value);
    } else {
        wide_text::append(path, size, L"zv3-traced.dll");
    }
    return true;
}

// The traced library at its full path, loaded; nullptr (the reason
// reported) when it cannot be, or when it is this shim or a copy of it,
// which would call itself without end.
HMODULE load_traced(HMODULE self, const wchar_t* path) {
    constexpr DWORD size = 2 * wide_text::long_path + 512;
    static wchar_t message[size];
    static wchar_t own_path[wide_text::long_path];
    const DWORD n = GetModuleFileNameW(self, own_path, wide_text::long_path);
    char own_digest[65], traced_digest[65];
    uint64_t own_size = 0, traced_size = 0;
    const bool known = n > 0 && n < wide_text::long_path;
    bool itself = known;
    for (DWORD i = 0; itself && (own_path[i] || path[i]); ++i) {
        auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
        itself = lower(own_path[i]) == lower(path[i]);
    }
    bool copy = !itself && known && trace_header::file_digest(own_path, own_digest, &own_size) &&
                trace_header::file_digest(path, traced_digest, &traced_size) && own_size == traced_size;
    for (int i = 0; copy && i < 64; ++i) copy = own_digest[i] == traced_digest[i];
    HMODULE module = nullptr;
    if (!copy && !itself) {
        // A full path: the loader takes this file and searches nowhere.
        module = LoadLibraryExW(wide_text::for_system(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) {
            const DWORD error = GetLastError();
            wide_text::append(message, size, L"cannot load the traced library ");
            wide_text::append(message, size, path);
            wide_text::append(message, size, L": ");
            wide_text::append_error(message, size, error);
            wide_text::append(message, size, L".");
            wide_text::append(message, size, setup_hint);
            trace_file::report_error(message);
            return nullptr;
        }
        if (module != self) return module;
        FreeLibrary(module);
    }
    wide_text::append(message, size, L"the traced library ");
    wide_text::append(message, size, path);
    wide_text::append(message, size, copy ? L" is a copy of this shim (zv3trace.dll), not zv3.dll"
                                           : L" is this shim (zv3trace.dll) itself, not zv3.dll");
    wide_text::append(message, size, L": it would call itself without end, so the shim does not load.");
    wide_text::append(message, size, setup_hint);
    trace_file::report_error(message);
    return nullptr;
}

}  // namespace

namespace {

// Where a trap's raising instruction lies: its offset in the traced
// library, or its address outside it.
void place_trap(trace_call::Call& call, uintptr_t address) {
    const auto base = reinterpret_cast<uintptr_t>(traced_library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(traced_library);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    call.offset_known = address >= base && address - base < nt->OptionalHeader.SizeOfImage;
    call.trap_address = static_cast<uint32_t>(call.offset_known ? address - base : address);
}

}  // namespace

// Called by forward.S after each call, with the x87 state saved (fnsave):
// writes the call's line.
extern "C" void zv3trace_record(uint32_t index, const uint32_t* block, uint32_t host_cw, uint32_t eax, uint32_t edx,
                                const zv3::SavedState* x87) {
    if (index >= static_cast<uint32_t>(row_count) || !recorded_rows[index] || !trace_file::accepting()) return;
    const Row& row = rows[index];
    trace_call::Call call;
    call.thread = GetCurrentThreadId();
    call.tag = row.tag;
    call.cw = static_cast<uint16_t>(host_cw);
    call.words = block;
    call.word_count = row.words;
    call.result = row.result;
    const uint16_t status = x87->environment.status_word;
    switch (row.result) {
    case Result::real: {
        // st(0) empty (a trap left pending before the load) holds no value.
        call.has_value = zv3::tag_of(x87->environment.tag_word, zv3::status::top_of(status)) != zv3::empty_tag &&
                         x87::st0_as_binary64(x87->registers[0], &call.bits);
        break;
    }
    case Result::int32:
        call.bits = eax;
        break;
    case Result::int64:
        call.bits = uint64_t{edx} << 32 | eax;
        break;
    case Result::text: {
        call.text = reinterpret_cast<const wchar_t*>(eax);
        while (call.text && call.text_length < trace_format::text_limit && call.text[call.text_length])
            ++call.text_length;
        break;
    }
    }
    call.flags = status & zv3::flag::all;
    // An unmasked flag at the return: the host's next x87 instruction traps.
    call.trap_code = trace_call::trap_code_of(status, call.cw);
    if (call.trap_code) {
        // The x87 keeps the raising instruction's address (the state's
        // instruction pointer, after the status and tag words).
        call.trap = trace_format::Trap::pending;
        place_trap(call, x87->environment.instruction_offset);
    }
    Line line;
    trace_call::write(line, call);
    trace_file::write(line);
}

// The handler forward.S puts first on the thread's chain during a call:
// an exception raised inside the call (a trap of an unmasked x87
// exception, or any other) is recorded, once, with its code and address,
// and goes on unchanged to the host's handlers, so that the host sees what
// it sees without the shim.  frame is forward.S's registration, 172 bytes
// below its frame pointer.
extern "C" EXCEPTION_DISPOSITION __cdecl zv3trace_trap(EXCEPTION_RECORD* exception, void* frame, CONTEXT* context,
                                                       void*) {
    constexpr DWORD unwinding = 0x6;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
    auto* const ebp = static_cast<uint8_t*>(frame) + 172;
    uint32_t* const recorded = reinterpret_cast<uint32_t*>(ebp - 176);
    // Only errors (not the notices of debug output and the like), once.
    if ((exception->ExceptionFlags & unwinding) || (exception->ExceptionCode & 0xC0000000) != 0xC0000000 ||
        *recorded)
        return ExceptionContinueSearch;
    *recorded = 1;
    zv3::SavedState x87_state;
    __asm__ volatile("fnsave %0" : "=m"(x87_state));  // the host's handlers get the x87 as it is
    uint32_t index;
    __builtin_memcpy(&index, ebp + 4, 4);
    uint16_t host_cw;
    __builtin_memcpy(&host_cw, ebp - 54, 2);
    if (index < static_cast<uint32_t>(row_count) && recorded_rows[index] && trace_file::accepting()) {
        const Row& row = rows[index];
        trace_call::Call call;
        call.thread = GetCurrentThreadId();
        call.tag = row.tag;
        call.cw = host_cw;
        call.words = reinterpret_cast<const uint32_t*>(ebp + 12);
        call.word_count = row.words;
        call.result = row.result;
        call.has_value = false;
        call.flags = context ? context->FloatSave.StatusWord & zv3::flag::all : 0;
        call.trap = trace_format::Trap::inside;
        call.trap_code = exception->ExceptionCode;
        // The raising instruction's address (common/call_outcome.h).
        place_trap(call, reinterpret_cast<uintptr_t>(exception->ExceptionAddress));
        Line line;
        trace_call::write(line, call);
        trace_file::write(line);
    }
    __asm__ volatile("frstor %0" : : "m"(x87_state));
    return ExceptionContinueSearch;
}

namespace {

// Loads the traced library, resolves its exports, opens the trace and
// writes the header: false (the shim does not load, and writes no trace)
// when it cannot, with the reason where a user looks.
bool attach(HINSTANCE self) {
    trace_file::start(self);
    static wchar_t path[wide_text::long_path + 64];
    if (!traced_path(self, path, wide_text::long_path)) return false;
    traced_library = load_traced(self, path);
    if (traced_library == nullptr) return false;
    for (int i = 0; i < row_count; ++i) {
        char name[40];
        int n = 0;
        for (const char* s = names::prefix; *s;) name[n++] = *s++;
        for (const char* s = rows[i].tag; *s;) name[n++] = *s++;
        name[n] = '\0';
        zv3trace_words[i] = static_cast<uint32_t>(rows[i].words);
        zv3trace_targets[i] = GetProcAddress(traced_library, name);
        if (zv3trace_targets[i] == nullptr) {
            constexpr DWORD size = wide_text::long_path + 512;
            static wchar_t message[size] = L"the traced library ";
            wide_text::append(message, size, path);
            wide_text::append(message, size, L" does not export ");
            wchar_t wname[40];
            for (int k = 0; k <= n; ++k) wname[k] = static_cast<wchar_t>(name[k]);
            wide_text::append(message, size, wname);
            wide_text::append(message, size, L": it is not the zv3.dll your program calls, so the shim does not load.");
            wide_text::append(message, size, setup_hint);
            trace_file::report_error(message);
            FreeLibrary(traced_library);
            traced_library = nullptr;
            return false;
        }
    }
    open_the_trace();
    Line exports, limit;
    constexpr DWORD size = 4096;
    wchar_t unmatched[size] = L"";
    const bool records_any = choose_exports(exports, unmatched, size);
    choose_limit(limit);
    trace_header::write(path, traced_library);
    trace_file::write(exports);
    trace_file::write(limit);
    if (!records_any) trace_file::report_error(unmatched);
    return true;
}

void detach(bool process_ending) {
    trace_file::stop(process_ending);
    // When the process ends, the traced library gets its own detach.
    if (!process_ending && traced_library) FreeLibrary(traced_library);
    traced_library = nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        if (!attach(self)) {
            detach(false);
            return FALSE;
        }
        break;
    case DLL_PROCESS_DETACH:
        detach(reserved != nullptr);
        break;
    }
    return TRUE;
}
