// A host in the manner of a Delphi program, which runs under control word
// 0x1332 (invalid operation, zero divide and overflow unmasked) and puts an
// exception handler around a call the way try/except does: a registration
// record on the stack, chained at fs:[0], whose handler sends the thread on
// to the except block.  Each call stores its real result as such a program
// does (fstp, then fwait), inside the try.
//
// The signalling cases must trap with their codes, raised by an
// instruction of zv3.dll: taken inside the call, or, for a signalling NaN
// handed back unchanged, left pending and taken at the host's own store
// after the return.  The handler finds the control word as the host set it
// and the flag in the status word.  The except block clears the flags, as
// it must before its next x87 instruction, and empties the x87 stack of
// what the abandoned call left there; after it the control word is still
// the host's, and the next call, an ordinary one, comes back right.  The
// ordinary cases raise nothing that traps, and leave the control word and
// an empty x87 stack.
//
//   delphi_style_host.exe [DLL]   zv3.dll beside it, or the DLL named; exit 77
//                                 where the x87 never traps
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/call_outcome.h"
#include "common/names.h"
#include "common/x87_names.h"
#include "values/bits.h"

namespace {

// What the handler found when the trap was taken.
struct Found {
    uint32_t code = 0;
    uint32_t instruction = 0;  // the x87's last instruction pointer
    uint32_t taken_at = 0;     // the thread's address (Eip)
    uint16_t control_word = 0, status_word = 0;
    int x87_values = 0;
};

// The registration record try/except puts on the stack, and what its except
// block needs: the frame it runs in, and where to note what was found.
struct Registration {
    Registration* next;
    void* handler;
    uint32_t frame;
    Found* found;
};

}  // namespace

extern "C" {
// try_call(fn, words, count, result, found, real): pushes the words
// (words[0] lowest), calls fn and stores its result at result (a real from
// st(0), else eax), all inside a registered handler; 0 when that ran to its
// end, 1 when the except block ran.
int try_call(const void* fn, const uint32_t* words, uint32_t count, uint64_t* result, Found* found, int real);
void except_block();
EXCEPTION_DISPOSITION __cdecl on_exception(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*);
}

__asm__(R"(
    .text
    .globl _try_call
_try_call:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    pushl 24(%ebp)            # found
    push %ebp                 # the frame the except block runs in
    pushl $_on_exception
    pushl %fs:0
    mov %esp, %fs:0           # try
    mov %esp, %ebx
    mov 12(%ebp), %esi
    mov 16(%ebp), %ecx
1:  test %ecx, %ecx
    jz 2f
    dec %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    mov %ebx, %esp            # the block off the stack, whoever removes it
    mov 20(%ebp), %ecx
    cmpl $0, 28(%ebp)
    je 5f
    fstpl (%ecx)              # r := F(...)
    fwait
    jmp 3f
5:  mov %eax, (%ecx)
3:  xor %eax, %eax
    jmp 4f
    .globl _except_block
_except_block:                # esp at the record, ebp the frame's
    fnclex
    mov $1, %eax
4:  popl %fs:0                # end of try
    add $12, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)");

EXCEPTION_DISPOSITION __cdecl on_exception(EXCEPTION_RECORD* record, void* establisher, CONTEXT* c, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    auto* r = static_cast<Registration*>(establisher);
    Found& f = *r->found;
    f.code = record->ExceptionCode;
    f.instruction = c->FloatSave.ErrorOffset;
    f.taken_at = c->Eip;
    f.control_word = static_cast<uint16_t>(c->FloatSave.ControlWord);
    f.status_word = static_cast<uint16_t>(c->FloatSave.StatusWord);
    f.x87_values = outcome::x87_values_of_tag_word(static_cast<uint16_t>(c->FloatSave.TagWord));
    c->Esp = reinterpret_cast<uintptr_t>(r);
    c->Ebp = r->frame;
    c->Eip = reinterpret_cast<uintptr_t>(&except_block);
    return ExceptionContinueExecution;
}

namespace {

uint16_t control_word() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

int x87_values() {
    zv3::Environment environment;
    __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(environment));
    return outcome::x87_values_of_tag_word(environment.tag_word);
}

// The except block's last step: the values the abandoned call left go.
void empty_x87_stack(int values) {
    for (int k = 0; k < values; ++k) __asm__ volatile("fstp %%st(0)" : : : "st");
}

struct Case {
    const char* tag;
    std::vector<uint32_t> words;
    bool real;
    uint32_t code;       // the trap's code; 0: no trap
    bool pending;        // taken after the return, at the host's store
    uint64_t result;     // the ordinary case's result
};

std::vector<uint32_t> reals(std::initializer_list<double> values, int words, int first = 0) {
    std::vector<uint32_t> w(words, 0);
    int k = first;
    for (double d : values) {
        const uint64_t bits = zv3::binary64::bits_of(d);
        w[k] = static_cast<uint32_t>(bits);
        w[k + 1] = static_cast<uint32_t>(bits >> 32);
        k += 2;
    }
    return w;
}

std::vector<uint32_t> with_real(std::vector<uint32_t> w, int k, double d) {
    const uint64_t bits = zv3::binary64::bits_of(d);
    w[k] = static_cast<uint32_t>(bits);
    w[k + 1] = static_cast<uint32_t>(bits >> 32);
    return w;
}

std::vector<uint32_t> with_word(std::vector<uint32_t> w, int k, uint32_t value) {
    w[k] = value;
    return w;
}

const double largest = 1.7976931348623157e308, infinity = __builtin_inf();
const double signalling = zv3::binary64::value_of(0x7FF4000000000000);
const double quiet = zv3::binary64::value_of(0x7FF8000000000000);
constexpr uint32_t invalid = x87_names::trap_code(zv3::flag::invalid),
                   zero_divide = x87_names::trap_code(zv3::flag::zero_divide),
                   overflow = x87_names::trap_code(zv3::flag::overflow);

std::vector<Case> cases() {
    using zv3::binary64::bits_of;
    return {
        // 10 x D0, (D1 - D3) / D5, D0 - (D3 x D5), (D1 / I0) / (D3 / I5), ln D0:
        // each exception of its own steps.
        {names::tenfold, reals({largest}, 5), true, overflow, false, 0},
        {names::tenfold, reals({1.5}, 5), true, 0, false, bits_of(15.0)},
        {"1111II1iiI", reals({5, 0, 0}, 9, 1), true, zero_divide, false, 0},
        {"1111II1iiI", reals({0, 0, 0}, 9, 1), true, invalid, false, 0},
        {"1111II1iiI", reals({infinity, infinity, 1}, 9, 1), true, invalid, false, 0},
        {"1111II1iiI", reals({5, 1, 4}, 9, 1), true, 0, false, bits_of(1.0)},
        // The product fits the register; its final rounding overflows.
        {"i1I1I11Iii", with_real(with_real(reals({1}, 9), 3, -largest), 5, 10), true, overflow, false, 0},
        {"i1I1I11Iii", with_real(with_real(reals({1}, 9), 3, 2), 5, 0.25), true, 0, false, bits_of(0.5)},
        {"I11III1iII", with_word(with_word(reals({10, 4}, 7, 1), 0, 0), 5, 4), true, zero_divide, false, 0},
        {"I11III1iII", with_word(with_word(reals({10, 4}, 7, 1), 0, 2), 5, 4), true, 0, false, bits_of(5.0)},
        {names::natural_log, reals({0}, 2), true, zero_divide, false, 0},
        {names::natural_log, reals({-1}, 2), true, invalid, false, 0},
        {names::natural_log, reals({1}, 2), true, 0, false, bits_of(0.0)},
        // larger-of(D0, D2) with a NaN: an ordered comparison, invalid.
        {"iii1ii1IIi", reals({quiet, 5}, 8), true, invalid, false, 0},
        {"iii1ii1IIi", reals({1, 2}, 8), true, 0, false, bits_of(2.0)},
        // A signalling NaN: into arithmetic (|D0|), and handed back as it is.
        {"I1IIIIIII1", reals({signalling}, 5), true, invalid, false, 0},
        {"iiIiIiiiii", reals({signalling}, 3), true, invalid, true, 0},
        {"iiIiIiiiii", reals({-2.5}, 3), true, 0, false, bits_of(-2.5)},
        // Rounding a value too large for any decimal place: no overflow.
        {names::round_to_places, with_word(reals({1e308}, 6), 2, 9), true, 0, false, bits_of(1e308)},
        {names::round_to_places, with_word(reals({1.005}, 6), 2, 2), true, 0, false, bits_of(1.0)},
        // I0 x 10 touches no x87 register.
        {"i11II1II11", {300000000, 0}, false, 0, false, static_cast<uint32_t>(300000000u * 10u)},
    };
}

// What zv3.dll occupies.
struct Image {
    uintptr_t base = 0, end = 0;
    bool holds(uint32_t address) const { return address >= base && address < end; }
};

Image image_of(HMODULE module) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    return {reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.SizeOfImage};
}

std::string hex(uint32_t v, int digits) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%0*lX", digits, static_cast<unsigned long>(v));
    return s;
}

// Squares the largest binary64 and stores it: an overflow.
void __stdcall overflowing_store() {
    double sink;
    __asm__ volatile("fldl %1\n\tfmul %%st(0), %%st\n\tfstpl %0\n\tfwait" : "=m"(sink) : "m"(largest));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    constexpr uint16_t delphi_default = 0x1332;
    __asm__ volatile("fninit\n\tfldcw %0" : : "m"(delphi_default));
    const uint16_t held = control_word();  // 0x1372 on some processors: the reserved bit 6 reads back set
    Found probe;
    uint64_t unused;
    if (try_call(reinterpret_cast<const void*>(&overflowing_store), nullptr, 0, &unused, &probe, 0) == 0) {
        std::printf("skipped: this x87 never traps an unmasked exception (an emulated x87; a hardware x87 traps)\n");
        return 77;
    }

    std::wstring dll;
    if (argc > 1) {
        dll = argv[1];
    } else {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        dll.assign(path, n);
        dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"zv3.dll";
    }
    const HMODULE library = LoadLibraryW(dll.c_str());
    if (library == nullptr) {
        std::printf("FAIL: cannot load the library (error %lu)\n", GetLastError());
        return 1;
    }
    const Image zv3 = image_of(library);
    int passed = 0, failed = 0;
    for (const Case& c : cases()) {
        const std::string name = std::string(names::prefix) + c.tag;
        const FARPROC fn = GetProcAddress(library, name.c_str());
        std::string heading = c.tag;
        for (uint32_t w : c.words) heading += " " + hex(w, 8);
        std::string fault;
        if (fn == nullptr) {
            fault = "not exported";
        } else {
            Found f;
            uint64_t result = 0;
            const int caught = try_call(reinterpret_cast<const void*>(fn), c.words.data(),
                                        static_cast<uint32_t>(c.words.size()), &result, &f, c.real);
            if (caught) empty_x87_stack(f.x87_values);
            const uint16_t flag = x87_names::flag_of_trap(f.code);
            const bool raised_in_zv3 = zv3.holds(f.instruction), taken_in_zv3 = zv3.holds(f.taken_at);
            if (!caught && c.code != 0) {
                fault = "no trap, want " + hex(c.code, 8);
            } else if (caught && f.code != c.code) {
                fault = "trap " + hex(f.code, 8) + ", want " + (c.code ? hex(c.code, 8) : std::string("none"));
            } else if (caught && !raised_in_zv3) {
                fault = "its instruction " + hex(f.instruction, 8) + " lies outside zv3.dll";
            } else if (caught && taken_in_zv3 == c.pending) {
                fault = std::string("taken ") + (taken_in_zv3 ? "inside the call" : "after the return") + ", want " +
                        (c.pending ? "after the return, at the host's store" : "inside the call");
            } else if (caught && f.control_word != held) {
                fault = "the handler found the control word " + hex(f.control_word, 4) + ", not the host's " +
                        hex(held, 4);
            } else if (caught && ((f.status_word & flag) == 0 || (f.status_word & zv3::status::error_summary) == 0)) {
                fault = "the handler found the status word " + hex(f.status_word, 4) + " without the flag";
            } else if (control_word() != held) {
                fault = "after it the control word is " + hex(control_word(), 4) + ", not the host's " + hex(held, 4);
            } else if (x87_values() != 0) {
                fault = "after it " + std::to_string(x87_values()) + " values are left on the x87 stack";
            } else if (!caught && result != c.result) {
                fault = "result " + hex(static_cast<uint32_t>(result >> 32), 8) + hex(static_cast<uint32_t>(result), 8).substr(2) +
                        ", want " + hex(static_cast<uint32_t>(c.result >> 32), 8) + hex(static_cast<uint32_t>(c.result), 8).substr(2);
            }
            if (fault.empty()) {
                std::printf("ok %s: %s", heading.c_str(),
                            caught ? (std::string(x87_names::trap_prefix) + x87_names::flag(flag) + " (" +
                                      hex(f.code, 8) + ") raised at zv3.dll+" +
                                      hex(static_cast<uint32_t>(f.instruction - zv3.base), 1) + ", taken " +
                                      (c.pending ? "at the host's store after the return" : "inside the call") +
                                      "; the handler found control word " + hex(f.control_word, 4) + " and " +
                                      std::to_string(f.x87_values) + " values on the x87 stack")
                                         .c_str()
                                   : "no trap");
                std::printf("\n");
            }
        }
        if (fault.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", heading.c_str(), fault.c_str());
        }
    }
    std::printf("Delphi-style host: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
