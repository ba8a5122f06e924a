// The probe of values/x87_probe.cpp on this machine's own x87.  A 64-bit
// process drives the same x87 unit as a 32-bit one, so the probe's tables
// of known results must match what the processor gives under all twelve
// settings and the four of the reserved precision field 01, results and
// flags, and the probe must leave the caller's control and status words
// as they were.  Where i386 code runs under an emulator, this is where the
// tables meet a real x87.  On its own it measures how this processor runs
// field 01: 1 + 2^-63 kept and 1/3 to 64 bits under each of its settings.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "values/x87_probe.h"
#include "values/x87_setting.h"

int main(int argc, char** argv) {
    // --long is the default check: the probe does the same every time.
    if (argc > 1 && std::strcmp(argv[1], "--long") != 0) {
        std::fprintf(stderr, "usage: x87_probe_native [--long]\n");
        return 2;
    }
    const uint16_t caller_cw = 0x0E7F;  // precision 64, towards zero: not the probe's last setting
    uint16_t cw_before = caller_cw, cw_after, sw_before, sw_after;
    // 1/0 under the caller's setting: the zero-divide flag stands when the probe starts.
    __asm__ volatile("fldcw %0\n\tfldz\n\tfld1\n\tfdiv %%st(1), %%st\n\tfstp %%st(0)\n\tfstp %%st(0)" : : "m"(cw_before));
    __asm__ volatile("fnstsw %0" : "=m"(sw_before));
    if (!(sw_before & zv3::flag::zero_divide)) {
        std::printf("FAIL: 1/0 did not raise zero-divide before the probe\n");
        return 1;
    }
    const uint16_t unhonoured = zv3::unhonoured_settings();
    __asm__ volatile("fnstcw %0\n\tfnstsw %1" : "=m"(cw_after), "=m"(sw_after));
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(caller_cw));
    int failures = 0;
    if (unhonoured != 0) {
        std::printf("FAIL: the probe says this processor's x87 does not honour the settings 0x%04X (bit n: the "
                    "control word's precision and rounding fields equal to n)\n", unhonoured);
        ++failures;
    }
    if (cw_after != cw_before || sw_after != sw_before) {
        std::printf("FAIL: the probe left the control word 0x%04X as 0x%04X and the status word 0x%04X as 0x%04X\n",
                    cw_before, cw_after, sw_before, sw_after);
        ++failures;
    }
    // Field 01 measured on its own: a sum and a quotient whose 64-bit
    // results no narrower precision keeps.
    for (uint16_t cw : zv3::reserved_precision_settings) {
        long double sum = 1.0L, tiny = 0x1p-63L, third = 1.0L, three = 3.0L;
        __asm__ volatile("fldcw %2\n\tfaddp\n\tfldcw %3" : "=t"(sum) : "0"(sum), "m"(cw), "m"(caller_cw), "u"(tiny) : "st(1)");
        // GNU as's fdivp divides st(0) by st(1).
        __asm__ volatile("fldcw %2\n\tfdivp\n\tfldcw %3" : "=t"(third) : "0"(third), "m"(cw), "m"(caller_cw), "u"(three) : "st(1)");
        uint64_t significand;
        std::memcpy(&significand, &third, sizeof significand);
        if (sum == 1.0L || (significand & 0x7FF) == 0) {  // 1/3 in 53 bits or fewer: its last 11 bits 0
            std::printf("FAIL: under control word 0x%04X (precision field 01) 1 + 2^-63 gave %La and 1/3 %La: not run at "
                        "64 bits\n", cw, sum, third);
            ++failures;
        }
    }
    if (failures == 0)
        std::printf("the probe finds all twelve settings and the four of precision field 01 honoured by this processor's x87 and leaves its control "
                    "and status words as they were\n");
    return failures == 0 ? 0 : 1;
}
