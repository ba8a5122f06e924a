// The probe of values/x87_probe.cpp on this machine's own x87.  A 64-bit
// process drives the same x87 unit as a 32-bit one, so the probe's tables
// of known results must match what the processor gives under all twelve
// settings and the four of the reserved precision field 01, results and
// flags, and the probe must leave the caller's control and status words
// as they were.  Where i386 code runs under an emulator, this is where the
// tables meet a real x87.  On its own it measures how this processor runs
// field 01: 1 + 2^-63 kept and 1/3 to 64 bits under each of its settings.
//
// The tables must also tell an x87 that does not honour a setting from one
// that does, on either kind of machine: run on this x87 as qemu-i386 runs
// them (each binary64 load rounded at the setting's precision, in its
// direction: the load, then + 0 under the setting), the probe must find
// exactly the four settings of precision 24 unhonoured.  A probe too
// generous there would let the library serve them on qemu's x87.
//
//   x87_probe_native [--long|--first-failure]
//       --long is the default check (the probe does the same every time);
//       --first-failure stops at the first failure (for the broken copies
//       of tests/faults.py that it must catch).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The probe itself, its tables and their runner, which the check below
// also feeds the operands of an x87 of its own making.
#include "values/x87_probe.cpp"

namespace {

bool stop_at_first_failure = false;
int failures = 0;

void fail(const std::string& what) {
    std::printf("FAIL %s\n", what.c_str());
    ++failures;
    if (stop_at_first_failure) {
        std::printf("stopped at the first failure\n");
        std::exit(1);
    }
}

std::string hex(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%04X", v);
    return s;
}

// The settings the probe finds unhonoured on an x87 that rounds each
// binary64 load at the setting's precision, as qemu-i386 does: each load
// probe run as its exact 80-bit value (the known result) plus zero, which
// this x87 rounds at the setting's precision in its direction.
uint16_t unhonoured_where_loads_round() {
    using namespace zv3;
    uint16_t unhonoured = 0;
    for (int field = 0; field < 4; ++field)
        for (const Results& setting : results[field].under) {
            Operands rounding_loads = operands[field];
            for (int i = 0; i < probe_count; ++i) {
                Probe& p = rounding_loads.probe[i];
                if (p.a.tag != load) continue;
                p.a = setting.want[i];
                p.a.tag = add;
                p.b = Value{};  // +0
            }
            if (!honoured(rounding_loads, setting)) unhonoured |= 1u << setting_index(setting.control_word);
        }
    return unhonoured;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = argc > 1 ? argv[1] : "";
    stop_at_first_failure = option == "--first-failure";
    if (argc > 2 || (argc == 2 && option != "--long" && !stop_at_first_failure)) {
        std::fprintf(stderr, "usage: x87_probe_native [--long|--first-failure]\n");
        return 2;
    }
    // Not the probe's last setting (precision 64, towards zero).
    const uint16_t caller_cw = zv3::masked_control_word(zv3::double_precision, zv3::Rounding::towards_zero);
    uint16_t cw_before = caller_cw, cw_after, sw_before, sw_after;
    // 1/0 under the caller's setting: the zero-divide flag stands when the probe starts.
    __asm__ volatile("fldcw %0\n\tfldz\n\tfld1\n\tfdiv %%st(1), %%st\n\tfstp %%st(0)\n\tfstp %%st(0)" : : "m"(cw_before));
    __asm__ volatile("fnstsw %0" : "=m"(sw_before));
    if (!(sw_before & zv3::flag::zero_divide)) {
        std::printf("FAIL 1/0 did not raise zero-divide before the probe\n");
        return 1;
    }
    const uint16_t unhonoured = zv3::unhonoured_settings();
    __asm__ volatile("fnstcw %0\n\tfnstsw %1" : "=m"(cw_after), "=m"(sw_after));
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(caller_cw));
    if (unhonoured != 0)
        fail("the probe says this processor's x87 does not honour the settings " + hex(unhonoured) +
             " (bit n: the control word's precision and rounding fields equal to n)");
    if (cw_after != cw_before || sw_after != sw_before)
        fail("the probe left the control word " + hex(cw_before) + " as " + hex(cw_after) + " and the status word " +
             hex(sw_before) + " as " + hex(sw_after));
    // Field 01 measured on its own: a sum and a quotient whose 64-bit
    // results no narrower precision keeps.
    for (uint16_t cw : zv3::reserved_precision_settings) {
        long double sum = 1.0L, tiny = 0x1p-63L, third = 1.0L, three = 3.0L;
        __asm__ volatile("fldcw %2\n\tfaddp\n\tfldcw %3" : "=t"(sum) : "0"(sum), "m"(cw), "m"(caller_cw), "u"(tiny) : "st(1)");
        // GNU as's fdivp divides st(0) by st(1).
        __asm__ volatile("fldcw %2\n\tfdivp\n\tfldcw %3" : "=t"(third) : "0"(third), "m"(cw), "m"(caller_cw), "u"(three) : "st(1)");
        uint64_t significand;
        std::memcpy(&significand, &third, sizeof significand);
        const uint64_t below_53 = (uint64_t{1} << zv3::extended::below_binary64) - 1;
        if (sum == 1.0L || (significand & below_53) == 0) {  // 1/3 in 53 bits or fewer: its last 11 bits 0
            char s[200];
            std::snprintf(s, sizeof s, "under control word 0x%04X (precision field 01) 1 + 2^-63 gave %La and 1/3 %La: "
                          "not run at 64 bits", cw, sum, third);
            fail(s);
        }
    }
    // An x87 whose binary64 loads round: the four settings of precision 24
    // unhonoured, and only those.
    uint16_t precision_24 = 0;
    for (const zv3::Results& setting : zv3::results[0].under) precision_24 |= 1u << zv3::setting_index(setting.control_word);
    const uint16_t where_loads_round = unhonoured_where_loads_round();
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(caller_cw));
    if (where_loads_round != precision_24)
        fail("on an x87 that rounds binary64 loads at the setting's precision (as qemu-i386 does) the probe finds "
             "the settings " + hex(where_loads_round) + " unhonoured, not those of precision 24 (" + hex(precision_24) +
             ")");
    if (failures == 0)
        std::printf("the probe finds all twelve settings and the four of precision field 01 honoured by this "
                    "processor's x87, leaves its control and status words as they were, and finds the four of "
                    "precision 24 unhonoured (only those) where binary64 loads round as on qemu-i386\n");
    return failures == 0 ? 0 : 1;
}
