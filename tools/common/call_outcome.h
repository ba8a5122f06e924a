// A call's x87 trap as a host's exception handler finds it, for every
// program that calls or records zv3.dll's exports: header-only and
// freestanding (zv3trace.dll links no C runtime).  How a host-side program
// obtains one for a call, with what the same call gives with every
// exception masked beside it, is host::call_outcome
// (tools/hostcall/hostcall.h); the names of flags, traps and settings are
// common/x87_names.h's.
//
// An unmasked x87 exception does not stop the instruction that raises it:
// that instruction sets the flag (and the status word's error summary),
// and the trap is taken at the next waiting x87 instruction.  The x87
// remembers the raising instruction's address (its last instruction
// pointer, which a handler finds in CONTEXT.FloatSave.ErrorOffset); the
// exception's own address (ExceptionRecord.ExceptionAddress) is the
// raising instruction's too (measured so under Wine 8); the thread's own address in the context (Eip) is the waiting
// instruction's.  So a trap is either taken inside the call, at a
// later x87 instruction of the export, or left pending at the return (the
// export's last x87 instruction raised it: a binary64 load of a signalling
// NaN handed back unchanged) and taken at the caller's next waiting x87
// instruction.
#pragma once

#include <cstdint>

#include "common/x87_names.h"

namespace outcome {

// An export's result type, as the export table names it: a real in st(0),
// an integer in eax or edx:eax, a text's pointer in eax.
enum class Result : uint8_t { real, int32, int64, text };

struct Trap {
    uint32_t code = 0;         // the exception code (x87_names::trap_codes); 0: the call did not trap
    uint32_t instruction = 0;  // the address of the x87 instruction that raised it
    uint32_t module = 0;       // the base of the module that holds that instruction; 0: none
    uint32_t taken_at = 0;     // the waiting instruction where the trap was taken (the context's Eip)
    bool inside = false;       // taken before the call returned; false: left pending at the return
    uint16_t control_word = 0; // the x87 control and status words as the handler found them
    uint16_t status_word = 0;
    uint8_t x87_values = 0;    // values on the x87 stack when the trap was taken
    uint8_t length = 0;        // bytes of the raising instruction in `bytes` (0: unreadable)
    uint8_t bytes[12] = {};

    bool trapped() const { return code != 0; }
    // The raising instruction's offset in its module (zv3.dll for the
    // library's own steps).
    uint32_t offset() const { return instruction - module; }
};

// The length of the x87 instruction at p (an escape byte D8-DF and its
// ModRM byte, then a SIB byte and a displacement as the ModRM byte says,
// in 32-bit code); 0 when p holds no x87 instruction.
constexpr int x87_instruction_length(const uint8_t* p) {
    if (p[0] < 0xD8 || p[0] > 0xDF) return 0;
    const unsigned modrm = p[1], mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 2;
    int length = 2;
    if (rm == 4) {
        ++length;
        if (mod == 0 && (p[2] & 7) == 5) length += 4;
    }
    if (mod == 0 && rm == 5) length += 4;
    if (mod == 1) length += 1;
    if (mod == 2) length += 4;
    return length;
}

// The mnemonic of the x87 instruction at p, as Intel writes it, with the
// size of a memory operand: "fmul m64", "fdivp", "fld m80"; "x87
// instruction" for a form not named here, "" for no x87 instruction.
constexpr const char* x87_mnemonic(const uint8_t* p) {
    if (p[0] < 0xD8 || p[0] > 0xDF) return "";
    const unsigned escape = p[0] - 0xD8u, modrm = p[1], reg = (modrm >> 3) & 7;
    constexpr const char* memory[8][8] = {
        {"fadd m32", "fmul m32", "fcom m32", "fcomp m32", "fsub m32", "fsubr m32", "fdiv m32", "fdivr m32"},
        {"fld m32", "", "fst m32", "fstp m32", "fldenv", "fldcw", "fnstenv", "fnstcw"},
        {"fiadd m32", "fimul m32", "ficom m32", "ficomp m32", "fisub m32", "fisubr m32", "fidiv m32", "fidivr m32"},
        {"fild m32", "fisttp m32", "fist m32", "fistp m32", "", "fld m80", "", "fstp m80"},
        {"fadd m64", "fmul m64", "fcom m64", "fcomp m64", "fsub m64", "fsubr m64", "fdiv m64", "fdivr m64"},
        {"fld m64", "fisttp m64", "fst m64", "fstp m64", "frstor", "", "fnsave", "fnstsw"},
        {"fiadd m16", "fimul m16", "ficom m16", "ficomp m16", "fisub m16", "fisubr m16", "fidiv m16", "fidivr m16"},
        {"fild m16", "fisttp m16", "fist m16", "fistp m16", "fbld", "fild m64", "fbstp", "fistp m64"},
    };
    // The register forms: D8 and DC (st(0) and st(i) either way round), DE
    // (the popping forms), D9 (the fixed ones from E0), DD and DF.
    constexpr const char* on_registers[8] = {"fadd", "fmul", "fcom", "fcomp", "fsub", "fsubr", "fdiv", "fdivr"};
    constexpr const char* on_registers_dc[8] = {"fadd", "fmul", "fcom", "fcomp", "fsubr", "fsub", "fdivr", "fdiv"};
    constexpr const char* popping[8] = {"faddp", "fmulp", "", "fcompp", "fsubrp", "fsubp", "fdivrp", "fdivp"};
    constexpr const char* d9_fixed[32] = {
        "fchs", "fabs", "", "", "ftst", "fxam", "", "",
        "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", "",
        "f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp",
        "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos",
    };
    const char* name = "";
    if (modrm < 0xC0) {
        name = memory[escape][reg];
    } else if (escape == 0) {
        name = on_registers[reg];
    } else if (escape == 4) {
        name = on_registers_dc[reg];
    } else if (escape == 6) {
        name = popping[reg];
    } else if (escape == 1) {
        name = modrm < 0xC8 ? "fld" : modrm < 0xD0 ? "fxch" : modrm == 0xD0 ? "fnop" : modrm >= 0xE0 ? d9_fixed[modrm - 0xE0] : "";
    } else if (escape == 5) {
        const char* dd[8] = {"ffree", "", "fst", "fstp", "fucom", "fucomp", "", ""};
        name = dd[reg];
    } else if (escape == 3) {
        name = modrm == 0xE2 ? "fnclex" : modrm == 0xE3 ? "fninit" : reg == 5 ? "fucomi" : reg == 6 ? "fcomi" : "";
    } else if (escape == 7) {
        name = modrm == 0xE0 ? "fnstsw ax" : reg == 5 ? "fucomip" : reg == 6 ? "fcomip" : "";
    } else if (escape == 2 && modrm == 0xE9) {
        name = "fucompp";
    }
    return *name ? name : "x87 instruction";
}

// The number of values on the x87 stack, from the full tag word of an
// x87 state image (zv3::tag_of: two bits a register, 11 for an empty one).
constexpr int x87_values_of_tag_word(uint16_t tag_word) {
    int values = 0;
    for (unsigned r = 0; r < 8; ++r) values += zv3::tag_of(tag_word, r) != zv3::empty_tag;
    return values;
}

}  // namespace outcome
