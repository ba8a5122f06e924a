#include "values/x87_probe.h"

#include "values/bits.h"

namespace zv3 {

uint16_t served_in_software = 0;

namespace {

// The probes' operands and known results are worked out from each setting
// when the library is compiled, so that a load runs one short loop of x87
// steps and comparisons: an emulator translates the library's code afresh
// at every load, and translating the rules cost more than running them.

// An 80-bit x87 value as fldt reads it and fstpt writes it.  tag holds the
// probe's step in its first operand and the flags it must raise in its
// result.
struct Value {
    uint32_t low, high;  // the significand
    uint16_t sign_exponent, tag;
};
static_assert(sizeof(Value) == 12, "fldt reads a Value's first ten bytes");

struct Probe {
    Value a, b;
};

constexpr uint64_t top_bit = extended::integer_bit;
constexpr uint16_t load = 0, add = 1, multiply = 2, divide = 3;  // the steps
constexpr int probe_count = 12;

constexpr Value bits(uint64_t significand, uint16_t sign_exponent, uint16_t tag = 0) {
    return {static_cast<uint32_t>(significand), static_cast<uint32_t>(significand >> 32), sign_exponent, tag};
}

// sign x significand x 2^(exponent - 63), the significand normalized.
constexpr Value number(bool negative, int exponent, uint64_t significand, uint16_t tag = 0) {
    return bits(significand, static_cast<uint16_t>((negative ? extended::sign_bit : 0) | (exponent + extended::bias)), tag);
}

// The probes of one precision and the results a real x87 gives for them
// under one rounding.
struct Table {
    Probe probe[probe_count];
    Value want[probe_count];
    int size = 0;
    constexpr void expect(const Value& a, const Value& b, const Value& result) {
        probe[size] = {a, b};
        want[size++] = result;
    }
};

// The table of precision p (in bits) under the rounding.
constexpr Table probes(int p, Rounding rounding) {
    using flag::inexact, flag::underflow, flag::overflow;
    const uint64_t unit = uint64_t{1} << (64 - p);  // the last kept bit of a significand
    const uint64_t kept = ~uint64_t{0} << (64 - p);  // the bits a significand keeps
    const bool nearest = rounding == Rounding::to_nearest;
    // Whether the rounding takes an inexact result of this sign away from zero.
    auto away = [&](bool negative) { return rounding == (negative ? Rounding::down : Rounding::up); };
    Table t{};
    // A binary64 of 53 significant bits loads exactly: 1 + 2^-52.
    t.expect(bits(0x3FF0000000000001ull, 0, load), {}, number(false, 0, top_bit | 0x800));
    for (int sign = 0; sign < 2; ++sign) {
        const bool negative = sign == 1;
        // 1 + 3/4 of a unit: 1 + 1 unit to nearest and away from zero, else 1.
        const bool up = nearest || away(negative);
        t.expect(number(negative, 0, top_bit, add), number(negative, -p, top_bit | top_bit >> 1),
                 number(negative, 0, top_bit | (up ? unit : 0), inexact));
        // (1 + 2^-k)^2 = 1 + 2^(1-k) + 2^-2k with 2^-2k below half a unit.
        const int k = p / 2 + 1;
        t.expect(number(negative, 0, top_bit | top_bit >> k, multiply), number(false, 0, top_bit | top_bit >> k),
                 number(negative, 0, top_bit | top_bit >> (k - 1) | (away(negative) ? unit : 0), inexact));
        // 1/3 = 1.0101...b x 2^-2: the bit after the last kept one is set
        // for an even precision, so to nearest rounds up there.
        const bool third_up = (nearest && p % 2 == 0) || away(negative);
        t.expect(number(negative, 0, top_bit, divide), number(false, 1, top_bit | top_bit >> 1),
                 number(negative, -2, (0xAAAAAAAAAAAAAAAAull & kept) + (third_up ? unit : 0), inexact));
        // (1 + 2^-60) 2^-16000 x 2^-400: an x87 denormal, 2^-16400 and a
        // rest below its last bit, 2^(-16381 - p).
        t.expect(number(negative, -16000, top_bit | 8, multiply), number(false, -400, top_bit),
                 bits(uint64_t{1} << 45 | (away(negative) ? unit : 0), negative ? extended::sign_bit : 0,
                      underflow | inexact));
    }
    // Beyond binary64's range, finite here: 2^1000 squared.
    t.expect(number(false, 1000, top_bit, multiply), number(false, 1000, top_bit), number(false, 2000, top_bit));
    // Beyond the x87's range: 2^16000 x 2^1000 overflows to infinity, or to
    // the largest finite value where rounding goes down or towards zero.
    const bool to_infinity = nearest || away(false);
    t.expect(number(false, 16000, top_bit, multiply), number(false, 1000, top_bit),
             to_infinity ? bits(top_bit, extended::max_biased, overflow | inexact)
                         : number(false, extended::max_exponent, kept, overflow | inexact));
    // (2^32 + 1)(2^32 - 1) = 2^64 - 1: exact at precision 64 only.
    const bool wide = p == 64;
    t.expect(number(false, 32, top_bit | top_bit >> 32, multiply), number(false, 31, ~uint64_t{0} << 32),
             wide ? number(false, 63, ~uint64_t{0})
                  : nearest || away(false) ? number(false, 64, top_bit, inexact) : number(false, 63, kept, inexact));
    return t;
}

// The operands, one set for each precision field (24, 64, 53 and 64 bits:
// the reserved field 01 is probed as the x87 runs it, at 64), and the
// results under each of the sixteen settings, in the order of the control
// word's precision and rounding fields.
struct Operands {
    Probe probe[probe_count];
};

struct Results {
    uint16_t control_word;
    Value want[probe_count];
};

// The control word of a precision field's value (0 to 3, the reserved 1
// among them) and a rounding direction, every exception masked.
constexpr uint16_t masked_at(unsigned field, Rounding rounding) {
    return with_precision_field(masked_control_word(extended_precision, rounding), field);
}

constexpr Operands operands_at(unsigned field) {
    const Table t = probes(precision_of(masked_at(field, Rounding::to_nearest)), Rounding::to_nearest);
    Operands o{};
    for (int i = 0; i < probe_count; ++i) o.probe[i] = t.probe[i];
    return o;
}

constexpr Results results_under(unsigned field, Rounding rounding) {
    const uint16_t control_word = masked_at(field, rounding);
    const Table t = probes(precision_of(control_word), rounding);
    Results r{control_word, {}};
    for (int i = 0; i < probe_count; ++i) r.want[i] = t.want[i];
    return r;
}

constexpr Operands operands[] = {operands_at(0), operands_at(1), operands_at(2), operands_at(3)};

struct ResultsAt {
    Results under[4];
};

constexpr ResultsAt results_at(unsigned field) {
    return {{results_under(field, Rounding::to_nearest), results_under(field, Rounding::down),
             results_under(field, Rounding::up), results_under(field, Rounding::towards_zero)}};
}

constexpr ResultsAt results[] = {results_at(0), results_at(1), results_at(2), results_at(3)};

// One probe under the control word loaded: a binary64 load (of a's
// significand) or a op b, every exception masked; the result and the flags
// it raised.
Value run(const Probe& probe, uint16_t* flags) {
    Value r;
    uint16_t status;
    switch (probe.a.tag) {
    case load:
        __asm__ volatile("fnclex\n\tfldl %2\n\tfstpt %0\n\tfnstsw %1" : "=m"(r), "=m"(status) : "m"(probe.a));
        break;
    case add:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfadd %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(probe.a), "m"(probe.b));
        break;
    case multiply:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfmul %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(probe.a), "m"(probe.b));
        break;
    default:
        __asm__ volatile("fnclex\n\tfldt %3\n\tfldt %2\n\tfdiv %%st(1), %%st\n\tfstpt %0\n\tfstp %%st(0)\n\tfnstsw %1"
                         : "=m"(r), "=m"(status) : "m"(probe.a), "m"(probe.b));
        break;
    }
    // The denormal-operand flag is not compared: qemu-i386 does not raise
    // it for a binary64 load, and gets everything else right at precision
    // 53 and 64.
    *flags = status & (flag::all & ~flag::denormal);
    return r;
}

// Whether every probe gives its known result and flags under the setting.
bool honoured(const Operands& in, const Results& out) {
    __asm__ volatile("fldcw %0" : : "m"(out.control_word));
    for (int i = 0; i < probe_count; ++i) {
        uint16_t flags;
        const Value got = run(in.probe[i], &flags);
        const Value& want = out.want[i];
        if (got.low != want.low || got.high != want.high || got.sign_exponent != want.sign_exponent ||
            flags != want.tag)
            return false;
    }
    return true;
}

}  // namespace

uint16_t unhonoured_settings() {
    // The caller's whole environment, restored exactly at the end; saving
    // it masks every exception, so no probe traps.
    Environment environment;
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    uint16_t unhonoured = 0;
    for (int field = 0; field < 4; ++field)
        for (const Results& setting : results[field].under)
            if (!honoured(operands[field], setting)) unhonoured |= 1u << setting_index(setting.control_word);
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
    return unhonoured;
}

}  // namespace zv3
