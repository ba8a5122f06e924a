#include "values/x87_probe.h"

namespace zv3 {

uint16_t served_in_software = 0;

namespace {

// An 80-bit x87 value as fstpt writes it.
struct Extended {
    uint64_t significand;
    uint16_t sign_exponent;
};

constexpr uint64_t top_bit = uint64_t{1} << 63;
constexpr uint16_t invalid = 0x01, zero_divide = 0x04, overflow = 0x08, underflow = 0x10, inexact = 0x20;

// sign x significand x 2^(exponent - 63), the significand normalized.
Extended number(bool negative, int exponent, uint64_t significand) {
    return {significand, static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent + 16383))};
}

enum class Step { load, add, multiply, divide };

// One probe: a binary64 load (of a.significand) or a op b on the x87,
// every exception masked; the result and the flags it raised.
Extended run(Step step, const Extended& a, const Extended& b, uint16_t* flags) {
    Extended r;
    uint16_t status;
    switch (step) {
    case Step::load:
        __asm__ volatile("fnclex\n\tfldl %2\n\tfstpt %0\n\tfnstsw %1" : "=m"(r), "=m"(status) : "m"(a.significand));
        break;
    case Step::add:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfadd %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(a), "m"(b));
        break;
    case Step::multiply:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfmul %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(a), "m"(b));
        break;
    case Step::divide:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfdiv %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(a), "m"(b));
        break;
    }
    // The denormal-operand flag is not compared: qemu-i386 does not raise
    // it for a binary64 load, and gets everything else right at precision
    // 53 and 64.
    *flags = status & (inexact | underflow | overflow | zero_divide | invalid);
    return r;
}

// Whether the x87 gives each probe's known result and flags under the
// control word: p is its precision, and away (for a negative and a
// positive result) says where it rounds an inexact result away from zero.
bool honoured(uint16_t cw) {
    __asm__ volatile("fldcw %0" : : "m"(cw));
    const unsigned field = (cw >> 8) & 3, rounding = (cw >> 10) & 3;
    const int p = field == 0 ? 24 : field == 2 ? 53 : 64;
    const uint64_t unit = uint64_t{1} << (64 - p);  // the last kept bit of a significand
    const uint64_t kept = ~uint64_t{0} << (64 - p);  // the bits a significand keeps
    auto away = [&](bool negative) { return rounding == (negative ? 1u : 2u); };
    bool all = true;
    auto expect = [&](Step step, const Extended& a, const Extended& b, const Extended& want, uint16_t want_flags) {
        uint16_t flags;
        const Extended got = run(step, a, b, &flags);
        all &= got.significand == want.significand && got.sign_exponent == want.sign_exponent && flags == want_flags;
    };
    const Extended none{};
    // A binary64 of 53 significant bits loads exactly: 1 + 2^-52.
    expect(Step::load, {0x3FF0000000000001ull, 0}, none, number(false, 0, top_bit | 0x800), 0);
    static const bool signs[] = {false, true};
    for (bool negative : signs) {
        // 1 + 3/4 of a unit: 1 + 1 unit to nearest and away from zero, else 1.
        const bool up = rounding == 0 || away(negative);
        expect(Step::add, number(negative, 0, top_bit), number(negative, -p, top_bit | top_bit >> 1),
               number(negative, 0, top_bit | (up ? unit : 0)), inexact);
        // (1 + 2^-k)^2 = 1 + 2^(1-k) + 2^-2k with 2^-2k below half a unit.
        const int k = p / 2 + 1;
        expect(Step::multiply, number(negative, 0, top_bit | top_bit >> k), number(false, 0, top_bit | top_bit >> k),
               number(negative, 0, top_bit | top_bit >> (k - 1) | (away(negative) ? unit : 0)), inexact);
        // 1/3 = 1.0101...b x 2^-2: the bit after the last kept one is set
        // for an even precision, so to nearest rounds up there.
        const bool third_up = (rounding == 0 && p % 2 == 0) || away(negative);
        expect(Step::divide, number(negative, 0, top_bit), number(false, 1, top_bit | top_bit >> 1),
               number(negative, -2, (0xAAAAAAAAAAAAAAAAull & kept) + (third_up ? unit : 0)), inexact);
        // (1 + 2^-60) 2^-16000 x 2^-400: an x87 denormal, 2^-16400 and a
        // rest below its last bit, 2^(-16381 - p).
        expect(Step::multiply, number(negative, -16000, top_bit | 8), number(false, -400, top_bit),
               {uint64_t{1} << 45 | (away(negative) ? unit : 0), static_cast<uint16_t>(negative ? 0x8000 : 0)},
               underflow | inexact);
    }
    // Beyond binary64's range, finite here: 2^1000 squared.
    expect(Step::multiply, number(false, 1000, top_bit), number(false, 1000, top_bit), number(false, 2000, top_bit), 0);
    // Beyond the x87's range: 2^16000 x 2^1000 overflows to infinity, or to
    // the largest finite value where rounding goes down or towards zero.
    const bool to_infinity = rounding == 0 || rounding == 2;
    expect(Step::multiply, number(false, 16000, top_bit), number(false, 1000, top_bit),
           to_infinity ? Extended{top_bit, 0x7FFF} : number(false, 16383, kept), overflow | inexact);
    // (2^32 + 1)(2^32 - 1) = 2^64 - 1: exact at precision 64 only.
    const bool wide = p == 64;
    expect(Step::multiply, number(false, 32, top_bit | top_bit >> 32), number(false, 31, ~uint64_t{0} << 32),
           wide ? number(false, 63, ~uint64_t{0})
                : rounding == 0 || rounding == 2 ? number(false, 64, top_bit) : number(false, 63, kept),
           wide ? 0 : inexact);
    return all;
}

}  // namespace

uint16_t unhonoured_settings() {
    // The caller's whole environment, restored exactly at the end; saving
    // it masks every exception, so no probe traps.
    uint16_t environment[14];
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    uint16_t unhonoured = 0;
    static const unsigned precision_fields[] = {0, 2, 3};  // 24, 53 and 64 bits
    for (unsigned field : precision_fields) {
        for (unsigned rounding = 0; rounding < 4; ++rounding) {
            const unsigned setting = rounding << 2 | field;
            if (!honoured(static_cast<uint16_t>(setting << 8 | 0x7F))) unhonoured |= 1u << setting;
        }
    }
    unhonoured |= ((unhonoured >> 3) & 0x1111) << 1;  // field 01 runs as 11
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    return unhonoured;
}

}  // namespace zv3
