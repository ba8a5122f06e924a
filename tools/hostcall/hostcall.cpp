#include "hostcall/hostcall.h"

#include "program/program.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

DWORD zv3_record_slot = TlsAlloc();

namespace host {

CallRecord call(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw) {
    CallRecord record{};
    record.cw_set = cw;
    zv3_call(reinterpret_cast<const void*>(fn), words.data(), static_cast<uint32_t>(words.size()), &record);
    return record;
}

namespace {

extern "C" void zv3_call_recover();
extern "C" void zv3_call_returned();

// The guarded call under way on this thread, if any.
thread_local GuardedCall* active_call = nullptr;

bool is_x87_exception(DWORD code) {
    return x87_names::flag_of_trap(code) != 0 || code == 0xC00002B4 || code == 0xC00002B5;  // multiple faults or traps at once
}

// The bytes of the instruction at address, where they can be read: the
// x87 instruction there and its length.
void read_instruction(uint32_t address, outcome::Trap* t) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) != sizeof region ||
        region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
        return;
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (region.Type == MEM_IMAGE) t->module = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(region.AllocationBase));
    const size_t readable = std::min<size_t>(sizeof t->bytes, end - address);
    uint8_t bytes[sizeof t->bytes] = {};
    std::memcpy(bytes, reinterpret_cast<const void*>(address), readable);
    const int length = outcome::x87_instruction_length(bytes);
    if (length > 0 && static_cast<size_t>(length) <= readable) {
        std::memcpy(t->bytes, bytes, sizeof bytes);
        t->length = static_cast<uint8_t>(length);
    }
}

// The trap as the handler finds it in the context.
outcome::Trap trap_of(DWORD code, const EXCEPTION_POINTERS* info) {
    const CONTEXT* const c = info->ContextRecord;
    outcome::Trap t;
    t.code = code;
    t.instruction = c->FloatSave.ErrorOffset;
    // The thread's own address, the waiting instruction: the exception's
    // address is the raising instruction's, as the x87 remembers it.
    t.taken_at = c->Eip;
    t.inside = t.taken_at != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&zv3_call_returned));
    t.control_word = static_cast<uint16_t>(c->FloatSave.ControlWord);
    t.status_word = static_cast<uint16_t>(c->FloatSave.StatusWord);
    t.x87_values = static_cast<uint8_t>(outcome::x87_values_of_tag_word(static_cast<uint16_t>(c->FloatSave.TagWord)));
    read_instruction(t.instruction, &t);
    return t;
}

// Clears the exception flags and the error summary in both saved forms of
// the x87 state, so that the waiting instruction runs when the thread goes on.
void clear_x87_flags(CONTEXT* c) {
    constexpr uint16_t flags_and_summary = 0x80FF;
    c->FloatSave.StatusWord &= ~DWORD{flags_and_summary};
    uint16_t fx[2];
    std::memcpy(fx, c->ExtendedRegisters, sizeof fx);
    fx[1] &= ~flags_and_summary;
    std::memcpy(c->ExtendedRegisters, fx, sizeof fx);
}

LONG CALLBACK guard(EXCEPTION_POINTERS* info) {
    GuardedCall* const active = active_call;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    // Not ours, or only a notice (debug output and the like).
    if (active == nullptr || (code & 0xC0000000) == 0x40000000) return EXCEPTION_CONTINUE_SEARCH;
    if (active->exception == 0) active->exception = code;
    CONTEXT* const c = info->ContextRecord;
    if (is_x87_exception(code) && !active->trap.trapped()) {
        active->trap = trap_of(code, info);
        if (!active->trap.inside) {  // the call has returned: the thunk goes on
            clear_x87_flags(c);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    // Resume in the thunk's frame, which then returns as from the call.
    active->abandoned = true;
    c->Ebp = active->record.frame;
    c->Esp = active->record.frame - 148;  // the bottom of the thunk's spare bytes
    c->Eip = reinterpret_cast<DWORD>(&zv3_call_recover);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

GuardedCall call_guarded(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw) {
    static const PVOID installed = AddVectoredExceptionHandler(1, guard);
    (void)installed;
    GuardedCall g;
    g.record.cw_set = cw;
    active_call = &g;
    zv3_call(reinterpret_cast<const void*>(fn), words.data(), static_cast<uint32_t>(words.size()), &g.record);
    active_call = nullptr;
    return g;
}

CallOutcome call_outcome(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw) {
    CallOutcome o;
    o.call = call_guarded(fn, words, cw);
    const uint16_t masked = static_cast<uint16_t>(cw | zv3::flag::all);
    o.masked = cw == masked ? o.call : call_guarded(fn, words, masked);
    return o;
}

namespace {

// "zv3.dll": the file name of the module at base, or "" when there is none.
std::string module_name(uint32_t base) {
    wchar_t path[MAX_PATH];
    const DWORD n = base ? GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(base)), path, MAX_PATH) : 0;
    if (n == 0 || n >= MAX_PATH) return {};
    const std::wstring p(path, n);
    return program::utf8(p.substr(p.find_last_of(L"\\/") + 1));
}

}  // namespace

std::string describe_trap(const outcome::Trap& t) {
    std::string s = exception_name(t.code) + " raised by ";
    char part[64];
    if (t.length > 0) {
        s += outcome::x87_mnemonic(t.bytes);
        s += " (";
        for (int i = 0; i < t.length; ++i) {
            std::snprintf(part, sizeof part, "%s%02X", i ? " " : "", t.bytes[i]);
            s += part;
        }
        s += ")";
    } else {
        s += "the x87 instruction";
    }
    const std::string module = module_name(t.module);
    if (!module.empty())
        std::snprintf(part, sizeof part, " at %s+0x%lX", module.c_str(), static_cast<unsigned long>(t.offset()));
    else
        std::snprintf(part, sizeof part, " at 0x%08lX", static_cast<unsigned long>(t.instruction));
    s += part;
    return s + (t.inside ? ", taken inside the call"
                         : ", left pending at the return (taken at the caller's next waiting x87 instruction)");
}

std::string flag_list(uint16_t flags) {
    std::string s;
    for (int bit = 0; bit < 6; ++bit)
        if (flags & (1u << bit)) s += std::string(s.empty() ? "" : ", ") + x87_names::flags[bit];
    return s.empty() ? "none" : s;
}

std::string windows_error_text(DWORD error, const std::string& subject) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n && text ? program::utf8(std::wstring(text, n)) : "unknown error";
    if (text) LocalFree(text);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, subject);
    return s + " (error " + std::to_string(error) + ")";
}

std::string exception_name(DWORD code) {
    std::string name = "exception";
    if (const uint16_t flag = x87_names::flag_of_trap(code))
        name = std::string(x87_names::trap_prefix) +
               (code == x87_names::stack_fault_code ? x87_names::stack_fault : x87_names::flag(flag));
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: name = "access violation"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION: name = "illegal instruction"; break;
    case EXCEPTION_PRIV_INSTRUCTION: name = "privileged instruction"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: name = "integer divide by zero"; break;
    case EXCEPTION_STACK_OVERFLOW: name = "stack overflow"; break;
    case EXCEPTION_BREAKPOINT: name = "breakpoint"; break;
    }
    char s[32];
    std::snprintf(s, sizeof s, " (0x%08lX)", static_cast<unsigned long>(code));
    return name + s;
}

std::string setting_name(uint16_t cw) {
    return x87_names::precision + std::to_string(zv3::precision_of(cw)) + ", " + x87_names::rounding(cw);
}

namespace {

// The largest binary64 squared and stored: an overflow, which traps at the
// next x87 instruction where overflow is unmasked.
void __cdecl overflow_probe() {
    static const double largest = 1.7976931348623157e308;
    double sink;
    __asm__ volatile("fldl %1\n\tfmul %%st(0), %%st\n\tfstpl %0\n\tfwait" : "=m"(sink) : "m"(largest));
}

}  // namespace

bool x87_traps_unmasked() {
    static const bool traps =
        call_guarded(reinterpret_cast<FARPROC>(&overflow_probe), {}, cw_trapping).exception == EXCEPTION_FLT_OVERFLOW;
    return traps;
}

std::string setting(uint16_t cw) {
    char s[16];
    std::snprintf(s, sizeof s, "%s%04X", x87_names::control_word_prefix, cw);
    return s;
}

std::string library_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(2 * path.size());
    }
    return program::utf8(path.substr(0, path.find_last_of(L"\\/") + 1) + L"zv3.dll");
}

HMODULE load_library(const std::string& path) { return LoadLibraryW(program::wide(path).c_str()); }

std::string dll_in(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(program::wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || path.empty()) return path;
    return path + (path.back() == '\\' || path.back() == '/' ? "" : "\\") + "zv3.dll";
}

std::string show_real(uint64_t bits) {
    char number[40], s[80];
    constexpr uint64_t quiet = zv3::binary64::quiet_bit, payload = quiet - 1;
    if (zv3::binary64::is_nan(bits)) {
        // A NaN as zv3call reads one: [-]nan or [-]snan, and :0xPAYLOAD
        // where the payload (the bits below the quiet bit) is not 0.
        const int n = std::snprintf(number, sizeof number, "%s%s", bits >> 63 ? "-" : "", bits & quiet ? "nan" : "snan");
        if (bits & payload) std::snprintf(number + n, sizeof number - n, ":0x%" PRIX64, bits & payload);
    } else {
        const auto r = std::to_chars(number, number + sizeof number - 1, zv3::binary64::value_of(bits));  // shortest form
        *r.ptr = '\0';
    }
    std::snprintf(s, sizeof s, "%s (0x%016" PRIX64 ")", number, bits);
    return s;
}

std::string show_int32(uint32_t value) {
    char s[40];
    std::snprintf(s, sizeof s, "%" PRId32 " (0x%08" PRIX32 ")", static_cast<int32_t>(value), value);
    return s;
}

std::string show_int64(uint64_t value) {
    char s[60];
    std::snprintf(s, sizeof s, "%" PRId64 " (0x%016" PRIX64 ")", static_cast<int64_t>(value), value);
    return s;
}

}  // namespace host
