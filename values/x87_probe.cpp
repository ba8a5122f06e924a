#include "values/x87_probe.h"

#include "values/soft_x87.h"

namespace zv3 {

uint16_t served_in_software = 0;

namespace {

using soft::Extended;

enum class Step { load, add, multiply, divide };

struct Probe {
    Step step;
    Extended a, b;  // a load takes the binary64 a.significand
};

constexpr Extended value(uint16_t sign_exponent, uint64_t significand) { return {significand, sign_exponent}; }

const Probe probes[] = {
    {Step::load, value(0, 0x3FF0000000000001ull), {}},                      // 1 + 2^-52: 53 bits
    {Step::load, value(0, 0x000FFFFFFFFFFFFFull), {}},                      // the largest subnormal
    {Step::add, value(0x4000, 0xC000000000000000ull), value(0x3FFE, 0xAAAAAAAAAAAAAAABull)},  // 3 + 2/3
    {Step::add, value(0xC000, 0xC000000000000000ull), value(0xBFFE, 0xD555555555555555ull)},  // -3 - 5/6
    {Step::add, value(0x3FFF, 0x8000000000000000ull), value(0xBFC0, 0xC000000000000000ull)},  // 1 - 3 x 2^-64
    {Step::multiply, value(0x3FFF, 0xFFFFFFFFFFFFFFFFull), value(0xBFFF, 0xFFFFFFFFFFFFFFFDull)},
    {Step::multiply, value(0x401F, 0x8000000080000000ull), value(0x401E, 0xFFFFFFFF00000000ull)},  // 2^64 - 1
    {Step::divide, value(0x3FFF, 0x8000000000000000ull), value(0x4000, 0xC000000000000000ull)},    // 1 / 3
    {Step::divide, value(0xBFFF, 0x8000000000000000ull), value(0x4001, 0xE000000000000000ull)},    // -1 / 7
    {Step::multiply, value(0x43E7, 0x8000000000000000ull), value(0x43E7, 0x8000000000000000ull)},  // 2^1000 squared
    {Step::multiply, value(0x7E7F, 0x8000000000000000ull), value(0x43E7, 0x8000000000000000ull)},  // 2^16000 x 2^1000
    {Step::multiply, value(0x817F, 0x8000000000000008ull), value(0x3E6F, 0x8000000000000000ull)},  // a denormal
};

// The probe on this x87, every exception masked: its result and flags.
Extended run(const Probe& p, uint16_t* flags) {
    Extended r;
    uint16_t status;
    switch (p.step) {
    case Step::load:
        __asm__ volatile("fnclex\n\tfldl %2\n\tfstpt %0\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(p.a.significand));
        break;
    case Step::add:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfadd %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(p.a), "m"(p.b));
        break;
    case Step::multiply:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfmul %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(p.a), "m"(p.b));
        break;
    case Step::divide:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfdiv %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(p.a), "m"(p.b));
        break;
    }
    *flags = status & 0x3F;
    return r;
}

// The same probe in the software x87.
Extended expected(const Probe& p, soft::Unit& unit) {
    switch (p.step) {
    case Step::load: return unit.load(p.a.significand);
    case Step::add: return unit.add(p.a, p.b);
    case Step::multiply: return unit.multiply(p.a, p.b);
    default: return unit.divide(p.a, p.b);
    }
}

bool honoured(uint16_t control_word) {
    for (const Probe& p : probes) {
        __asm__ volatile("fldcw %0" : : "m"(control_word));
        uint16_t flags;
        const Extended got = run(p, &flags);
        soft::Unit unit(soft::setting_of(control_word));
        const Extended want = expected(p, unit);
        // The denormal-operand flag is not compared: qemu-i386 does not raise
        // it for a binary64 load and gets everything else right at
        // precision 53 and 64.
        const uint16_t compared = static_cast<uint16_t>(~soft::denormal);
        if (got.significand != want.significand || got.sign_exponent != want.sign_exponent ||
            (flags & compared) != (unit.flags & compared))
            return false;
    }
    return true;
}

}  // namespace

uint16_t unhonoured_settings() {
    // The caller's whole environment, restored exactly at the end; saving
    // it masks every exception, so no probe traps.
    uint16_t environment[14];
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    uint16_t unhonoured = 0;
    static const unsigned precision_fields[] = {0, 2, 3};  // 24, 53 and 64 bits
    for (unsigned fields : precision_fields) {
        for (unsigned rounding = 0; rounding < 4; ++rounding) {
            const uint16_t setting = static_cast<uint16_t>(rounding << 2 | fields);
            if (!honoured(static_cast<uint16_t>(setting << 8 | 0x7F))) unhonoured |= 1u << setting;
        }
    }
    unhonoured |= ((unhonoured >> 3) & 0x1111) << 1;  // field 01 runs as 11
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    return unhonoured;
}

}  // namespace zv3
