// Calling zv3.dll the way a 32-bit Windows host does: load it, resolve an
// export by its full name, push the exact words of its block, and look at
// the stack pointer, registers and x87 state afterwards.
#pragma once

#include <windows.h>

#include "common/call_outcome.h"
#include "common/x87.h"
#include "hostcall/sentinels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// 53-bit precision, as Windows starts a thread (0x027F); 64-bit, as a
// MinGW program starts (0x037F); 24-bit (0x007F, Direct3D 9's default).
constexpr uint16_t cw_double = zv3::masked_control_word(zv3::double_precision, zv3::Rounding::to_nearest);
constexpr uint16_t cw_extended = zv3::masked_control_word(zv3::extended_precision, zv3::Rounding::to_nearest);
constexpr uint16_t cw_single = zv3::masked_control_word(zv3::single_precision, zv3::Rounding::to_nearest);
// Invalid operation, division by zero and overflow unmasked, as some host
// languages run.
constexpr uint16_t cw_trapping = 0x1332;

// The twelve x87 settings a host may run under (values/x87_setting.h).
using zv3::all_settings;

// The thunk's sentinels and guard words (hostcall/sentinels.h), and the
// direction flag in EFLAGS.
constexpr uint32_t sentinel_ebx = ZV3_SENTINEL_EBX;
constexpr uint32_t sentinel_esi = ZV3_SENTINEL_ESI;
constexpr uint32_t sentinel_edi = ZV3_SENTINEL_EDI;
constexpr uint32_t sentinel_ebp = ZV3_SENTINEL_EBP;
constexpr uint32_t guard_words[2] = {ZV3_GUARD_LOW, ZV3_GUARD_HIGH};
constexpr uint32_t direction_flag = 0x400;

struct CallRecord {
    uint32_t esp_before, esp_after;
    uint32_t eax, edx;
    uint16_t cw_set, cw_after;
    uint16_t sw_before, sw_after;
    uint8_t st0[10];
    // cw_set as the x87 holds it before the call: an x87 may read a
    // reserved bit back as set (0x1332 reads 0x1372 on some processors).
    uint16_t cw_held;
    uint32_t left[13];
    uint32_t frame;  // the thunk's own frame pointer
    uint32_t ebx, esi, edi, ebp;  // after the call
    uint32_t eflags;              // after the call
    uint32_t guard[2];            // the words above the block after the call

    int stack_change() const { return static_cast<int>(esp_after - esp_before); }
    // The call left the control word as the x87 held it before.
    bool control_word_kept() const { return cw_after == cw_held; }
    // Values the call left on the x87 stack (TOP counts down on a push).
    int x87_pushed() const { return (zv3::status::top_of(sw_before) - zv3::status::top_of(sw_after)) & 7; }
    // The x87 exception flags the call raised (zv3::flag).
    uint16_t flags_raised() const { return sw_after & zv3::flag::all; }
};
static_assert(sizeof(CallRecord) == 120, "layout shared with call_thunk.S");

// The TLS slot through which the thunk finds its record after a call.
extern "C" DWORD zv3_record_slot;
extern "C" void zv3_call(const void* fn, const uint32_t* words, uint32_t count, CallRecord* record);

// Calls fn with the words under control word cw and returns the record.
CallRecord call(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw);

// A call that raised an exception, guarded as a host's handler guards it.
// An x87 trap is recorded (common/call_outcome.h): one taken inside the
// call abandons it, as a host's try/except that catches it does (the
// export goes no further); one left pending at the return is taken at the
// thunk's first waiting instruction after the call, recorded, cleared, and
// the thunk goes on, so the record holds the call as it returned.  Any
// other exception (an access violation, an illegal instruction) abandons
// the call too.  An abandoned call's thunk returns at once with the host's
// stack and control word restored and the x87 emptied, and its record
// holds nothing of the call beyond esp_before.
// A call that must run to its end whatever it meets (LoadLibrary, which
// holds the loader's lock) is made with OnTrap::mask_and_go_on instead: a
// trap inside it is recorded and the call goes on with every exception
// masked.
enum class OnTrap : uint8_t { abandon, mask_and_go_on };

struct GuardedCall {
    CallRecord record{};
    DWORD exception = 0;  // the first exception code raised inside the call; 0: none
    outcome::Trap trap;   // the x87 trap, where the call took one
    bool abandoned = false;
    OnTrap on_trap = OnTrap::abandon;
};

GuardedCall call_guarded(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw,
                         OnTrap on_trap = OnTrap::abandon);

// One call's outcome, as every tool shows and judges it: the call under
// the control word asked for (call: its trap, or its record), and beside
// it the same call with every exception masked (masked: the value and the
// flags a trap stood in for, and the flags that say where a trap is due).
// Under a control word that masks every exception the two are one call,
// made once.
struct CallOutcome {
    GuardedCall call;
    GuardedCall masked;
    bool trapped() const { return call.trap.trapped(); }
    // The record whose result and flags the outcome shows: the call's own,
    // or the masked call's where the call trapped.
    const CallRecord& values() const { return trapped() ? masked.record : call.record; }
};

CallOutcome call_outcome(FARPROC fn, const std::vector<uint32_t>& words, uint16_t cw);

// What a call returned, read from its record the way the export's result
// type says: a real from st(0) (valid only when the call left exactly one
// value there and it holds a binary64), an integer from eax or edx:eax
// (a 32-bit one sign-extended), a text from the pointer in eax, read only
// where memory is committed and readable, so that a wrong pointer is
// shown ("<unreadable>") rather than followed; at most 256 characters.
struct Value {
    bool valid = true;
    uint64_t bits = 0;
    std::wstring text;
};

Value read_value(outcome::Result type, const CallRecord& record);

// A trap as every tool shows it: "x87 overflow (0xC0000091) raised by
// fstp m64 (DD 5C 24 08) at zv3.dll+0x1A2B, taken inside the call" or
// "..., left pending at the return (taken at the caller's next waiting x87
// instruction)".
std::string describe_trap(const outcome::Trap& trap);

// Flags as every tool lists them: "invalid operation, zero divide", or
// "none".
std::string flag_list(uint16_t flags);

// Windows' text for an error number, as UTF-8, with its "%1" filled in by subject
// (error 193: "Bad EXE format for C:\x\zv3.dll."), then " (error N)".
std::string windows_error_text(DWORD error, const std::string& subject);

// "x87 overflow (0xC0000091)", "access violation (0xC0000005)".
std::string exception_name(DWORD code);

// Whether this x87 traps an unmasked exception: a real x87 does, qemu-i386
// never does.  (How it loads a binary64: x87::loads_exactly; which settings
// it honours: x87::honours.)
bool x87_traps_unmasked();

// "precision 24, rounding down"
std::string setting_name(uint16_t cw);

inline constexpr const char* x87_never_traps_reason =
    "this x87 never traps an unmasked exception (an emulated x87; a hardware x87 traps)";

// "cw 0x027F", the way failure lines show a control word.
std::string setting(uint16_t cw);

// A resolved export as a function pointer of its true type.
template <class Function>
Function function_cast(FARPROC fn) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(fn));
}

// zv3.dll in the folder of the running program, as UTF-8.
std::string library_path();

// LoadLibraryW of a UTF-8 path.
HMODULE load_library(const std::string& path);
// The path of a DLL as a user names it: a folder means the zv3.dll in it.
std::string dll_in(const std::string& path);


// Results as zv3call and the tests' failure lines show them: the value and
// its bits, "1.23 (0x3FF3AE147AE147AE)", "-2 (0xFFFFFFFE)".
std::string show_real(uint64_t bits);
std::string show_int32(uint32_t value);
std::string show_int64(uint64_t value);


}  // namespace host

