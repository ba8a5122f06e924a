#!/usr/bin/python3
"""Broken copies of zv3.dll, each made from the library's own sources with
one realistic fault, and what zv3verify must say beside each.

  faults.py names                 the names of the faults a DLL is built
                                  with, one a line (for CMake)
  faults.py names-i386-log        the names of those built with the
                                  logarithm's i386 build (the one a
                                  processor without SSE2 runs) in place of
                                  its SSE2 build
  faults.py names-in-software     the names of those built also in a form
                                  that serves every setting in software
                                  (SHOWS soft_x87 or soft_x87_wide)
  faults.py table                 NAME<TAB>ENVIRONMENT<TAB>SHOWS<TAB>PATTERN a
                                  line (for zv3verify_test.sh): PATTERN is an
                                  extended regular expression zv3verify's
                                  output must match; ENVIRONMENT is VAR=VALUE
                                  or -; SHOWS is "anywhere"; or "software"
                                  for a fault that shows only where the
                                  software x87 serves a setting (an x87 that
                                  does not honour every one); or "soft_x87"
                                  for a fault of the software x87 itself,
                                  shown where it serves a setting and, on an
                                  x87 that honours every one, by the form
                                  that serves every setting in software
                                  (faulty/NAME/software/zv3.dll); or
                                  "soft_x87_wide" for one of those that shows
                                  only under precision 53 or 64 (an x87 that
                                  keeps only 64 bits of the 80 leaves those
                                  to the software x87; qemu-i386 leaves it
                                  precision 24 alone); or "hardware" for one
                                  that only a hardware x87 shows (an emulated
                                  one raises no denormal operand for a
                                  binary64 load); or "traps" for one that
                                  only an x87 that traps an unmasked
                                  exception shows (a native check may catch
                                  it too)
  faults.py native                NAME<TAB>CHECK a line: the faults that a
                                  native check (tests/native/tests.cmake
                                  names each and its program) must catch;
                                  those with SHOWS "native" only it is
                                  asked to catch (the DLL's checks cannot:
                                  on an emulated x87, or because every
                                  result stays right), and no DLL is built
                                  with them
  faults.py write NAME SRC OUT FILE...
                                  copies the library's sources (each FILE, a
                                  path relative to SRC, as CMake lists them)
                                  from SRC to OUT with fault NAME put in

Each fault replaces one piece of text that must occur exactly once in its
file, so that a change to the sources that moves it fails the build here
rather than quietly building a good copy.
"""
import os
import sys
from typing import NamedTuple


class Fault(NamedTuple):
    name: str
    file: str
    original: str
    faulty: str
    said: str  # what zv3verify must say
    environment: str = "-"
    shows: str = "anywhere"
    native_check: str = ""  # the native check that catches it, if one does
    i386_log: bool = False  # built with the logarithm's i386 build, which a processor without SSE2 runs


# The six rows of round-to-places, for the patterns of its faults.
ROUND_TO_PLACES = r"(II111iiIiI|i1I1iII1I1|I1iii1i1I1|IiiI11iiIi|I1Iii1i1ii|11I1ii1I11)"

# A logarithm with wrong bits, under any setting.
LOG_WRONG = r"1IIiI1ii11 cw 0x[0-9A-F]{4} D0 = .*got .*, want "

LARGER_OF = "inline Real larger_of(Real a, Real b) { return greater(a, b) ? a : b; }"

FAULTS = [
    # A step written in assembly that does not declare the register it uses.
    Fault("esi", "values/numeric.h", LARGER_OF,
          'inline Real larger_of(Real a, Real b) { __asm__ volatile("xorl %%esi, %%esi" : :); '
          "return greater(a, b) ? a : b; }",
          r"iii1ii1IIi cw 0x[0-9A-F]{4} .*ESI changed from 0x5E515E51 to 0x00000000"),
    Fault("ebp", "values/numeric.h",
          "inline bool store_rounds_to_nearest() {\n    const uint16_t cw",
          'inline bool store_rounds_to_nearest() {\n    __asm__ volatile("xorl %%ebp, %%ebp" : :);\n    const uint16_t cw',
          r"II11111111 cw 0x[0-9A-F]{4} .*EBP changed from 0x5EB95EB9 to 0x00000000"),
    # String instructions run backwards and the flag is left so.
    Fault("direction_flag", "countdown/countdown.h",
          "inline int64_t seconds_left(int32_t start, int32_t minutes, int64_t now) {",
          'inline int64_t seconds_left(int32_t start, int32_t minutes, int64_t now) {\n    __asm__ volatile("std");',
          r"11II1i1II1 cw 0x[0-9A-F]{4} .*the direction flag was left set"),
    # An ordered comparison where a quiet one is due: invalid for a quiet NaN.
    Fault("ordered_range_test", "values/numeric.cpp",
          '"fucomip %%st(1), %%st\\n\\t"         // |t| > largest',
          '"fcomip %%st(1), %%st\\n\\t"          // |t| > largest',
          r"II111iiIiI cw 0x[0-9A-F]{4} D0 = nan.*raised invalid operation, which its rule does not raise here"),
    # floor taken as trunc on the x87 path of round-to-places: a negative t
    # with a fraction comes out one too high.
    Fault("floor_as_trunc", "values/numeric.cpp",
          '        "fsub %%st(1), %%st\\n"              // t - f - 1: one less\n',
          "",
          ROUND_TO_PLACES + r" cw 0x[0-9A-F]{4} D[0-9] = -[0-9].*got .*, want "),
    # round-to-places without its store of t at precision 64 under
    # to-nearest, the one precision where t may have more bits than a
    # binary64: the floor of the unrounded t.
    Fault("t_unrounded_at_precision_64", "values/numeric.cpp",
          "    unsigned steps = wide ? store_t | (directed ? 0 : hand_back) : 0;",
          "    unsigned steps = wide ? (directed ? store_t : hand_back) : 0;",
          ROUND_TO_PLACES + r" cw 0x0[37BF]7F .*(did not raise precision \(inexact\), which its rule raises here|got .*, want )"),
    # round-to-places' result handed back without its store at precision 64
    # under to-nearest: the quotient's 64 bits in st(0).
    Fault("result_unrounded_at_precision_64", "values/numeric.cpp",
          '        "test %[hand_back], %[steps]\\n\\t"',
          '        "test $0, %[steps]\\n\\t"',
          ROUND_TO_PLACES + r" cw 0x037F .*got no binary64 in st\(0\)"),
    # A subnormal result handed back by a binary64 load, which raises
    # denormal operand on a hardware x87.
    Fault("subnormal_by_binary64_load", "frame/block.h",
          "    if (binary64::is_subnormal(bits)) return as_real(Exact{bits});\n",
          "",
          r"cw 0x0[0-9A-F]7F .*raised denormal operand, which its rule does not raise here", shows="hardware"),
    # The in-line hand-back without its test for a register below the
    # smallest normal: a subnormal result loaded as a binary64.
    Fault("tiny_by_binary64_load", "frame/block.h",
          "    const bool tiny = __builtin_isless(__builtin_fabsl(x.x), smallest_normal) && __builtin_islessgreater(x.x, 0.0L);",
          "    const bool tiny = false && smallest_normal > 0;",
          r"cw 0x0[0-9A-F]7F .*raised denormal operand, which its rule does not raise here", shows="hardware"),
    # The hand-back of a result worked out on its bits without its test for
    # a subnormal: one loaded as a binary64 raises denormal operand.
    Fault("exact_subnormal_by_binary64_load", "frame/block.h",
          "if (__builtin_expect(binary64::is_subnormal(x.bits) || binary64::is_signalling(x.bits), 0))",
          "if (__builtin_expect(binary64::is_signalling(x.bits), 0))",
          r"cw 0x0[0-9A-F]7F .*raised denormal operand, which its rule does not raise here", shows="hardware"),
    # The same hand-back by a binary64 load where the x87 does not honour
    # every setting: qemu-i386 rounds the load at precision 24, so a result
    # worked out on its bits comes back rounded to 24 bits (or beyond
    # range).
    Fault("exact_by_binary64_load_where_loads_round", "frame/block.h",
          "if (__builtin_expect(served_in_software != 0, 0)) {\n        r = from_extended_form(x.bits);",
          "if (__builtin_expect(false, 0)) {\n        r = from_extended_form(x.bits);",
          r"cw 0x0[0-9A-F]7F .*(got no binary64 in st\(0\)|got .*, want )", shows="software"),
    # A harmless-looking "- 0" on the way back: +0 - +0 is -0 when rounding
    # down.  Seen in ln 1 and, where the software x87 serves a setting, in
    # the computed exports it hands back the same way (a zero's absolute
    # value, say), whichever comes first among the failures shown; where
    # the x87 honours precision 24, first as ln x rounded to 24 bits there.
    Fault("log_of_one", "frame/block.h",
          '        __asm__("fldl %1" : "=t"(r) : "m"(x.bits));\n    }\n    return r;',
          '        __asm__("fldl %1" : "=t"(r) : "m"(x.bits));\n    }\n    __asm__("fldz\\n\\tfsubrp" : "+t"(r));\n    return r;',
          r"(cw 0x0[0-9A-F]7F D[0-9] = -?[01] \(0x[0-9A-F]{16}\).*got -0 \(0x8000000000000000\), "
          r"want 0 \(0x0000000000000000\)|1IIiI1ii11 cw 0x0[048C]7F D0 = .*got .*, want )"),
    # The x87's logarithm, rounded twice (to the register, then to binary64):
    # one step off next to a midpoint.
    Fault("log_two_roundings", "frame/block.h",
          "inline Loadable natural_log(Binary64 x) { return natural_log(x.value()); }",
          "inline Real natural_log(Binary64 x) {\n    long double r;\n"
          '    __asm__("fldln2\\n\\tfxch\\n\\tfyl2x" : "=t"(r) : "0"(static_cast<long double>(x.value())) : "st(1)");\n'
          "    return r;\n}",
          LOG_WRONG),
    # The rule's exceptions left to the x87's own logarithm, run for its
    # flags alone: right results, but inexact raised for ordinary operands.
    Fault("log_flags_from_fyl2x", "values/numeric.cpp",
          "    if (ln.raises == LogException::invalid) divide_for_exception(0.0L, 0.0L);\n"
          "    if (ln.raises == LogException::zero_divide) divide_for_exception(1.0L, 0.0L);\n",
          "    double operand;\n    std::memcpy(&operand, &x, sizeof operand);\n    long double dropped;\n"
          '    __asm__ volatile("fldln2\\n\\tfldl %1\\n\\tfyl2x" : "=t"(dropped) : "m"(operand));\n'
          "    (void)divide_for_exception;\n",
          r"1IIiI1ii11 cw 0x[0-9A-F]{4} D0 = .*raised precision \(inexact\), which its rule does not raise here"),
    # The logarithm of zero without its division by zero: -inf, but no
    # zero divide raised, so a host that unmasked it takes no trap.
    Fault("log_of_zero_raises_nothing", "values/numeric.cpp",
          "    if (ln.raises == LogException::zero_divide) divide_for_exception(1.0L, 0.0L);\n",
          "",
          r"1IIiI1ii11 cw 0x[0-9A-F]{4} D0 = -?0 .*did not raise zero divide, which its rule raises here"),
    # The flags of a rounding in integer code (the final rounding under a
    # directed setting, and every step the software x87 serves): underflow
    # for every inexact result, for an exact tiny one, the precision flag
    # dropped, and underflow at the smallest normal, judged before rounding.
    Fault("underflow_when_inexact", "values/soft_x87.cpp",
          "if (inexact) *flags |= flag::inexact | (tiny ? flag::underflow : 0);",
          "if (inexact) *flags |= flag::inexact | (tiny || inexact ? flag::underflow : 0);",
          r"cw 0x[0-9A-F]{4} .*raised underflow, which its rule does not raise here"),
    Fault("underflow_when_exact", "values/soft_x87.cpp",
          "if (inexact) *flags |= flag::inexact | (tiny ? flag::underflow : 0);",
          "*flags |= (inexact ? flag::inexact : 0) | (tiny ? flag::underflow : 0);",
          r"cw 0x[0-9A-F]{4} .*raised underflow, which its rule does not raise here"),
    Fault("precision_dropped", "values/soft_x87.cpp",
          "if (inexact) *flags |= flag::inexact | (tiny ? flag::underflow : 0);",
          "if (inexact) *flags |= tiny ? flag::underflow : 0;",
          r"cw 0x[0-9A-F]{4} .*did not raise precision \(inexact\), which its rule raises here"),
    Fault("underflow_at_smallest_normal", "values/soft_x87.cpp",
          "bool tiny = short_by > 0;", "bool tiny = exponent <= f.min_exponent;",
          r"cw 0x[0-9A-F]{4} .*raised underflow, which its rule does not raise here"),
    Fault("tiny_before_rounding", "values/soft_x87.cpp",
          "if (short_by == 1) {  // tiny unless", "if (false) {  // tiny unless",
          r"cw 0x[0-9A-F]{4} .*raised underflow, which its rule does not raise here",
          native_check="software_vs_x87"),
    # >= where > is due: equal operands give the first one.
    Fault("zero_order", "values/numeric.h", LARGER_OF,
          "inline Real larger_of(Real a, Real b) { return a.x >= b.x ? a : b; }",
          r"(iii1ii1IIi|IIiiii11ii|111i11ii11) cw 0x[0-9A-F]{4} D[0-9] = -?0 .*got -?0 \(0x[08]0{15}\), want -?0"),
    # A new text on every call, the old one dropped.
    Fault("block_per_call", "countdown/countdown.cpp",
          "    if (void* block = TlsGetValue(text_slot)) return line_in(block);\n", "",
          r"calls on one thread left [0-9]+ more heap blocks? in use: storage grows with the number of calls"),
    Fault("text_kept_at_thread_end", "countdown/countdown.cpp",
          "        HeapFree(text_heap, 0, block);\n        TlsSetValue(text_slot, nullptr);",
          "        (void)block;\n        TlsSetValue(text_slot, nullptr);",
          r"threads that took a text and ended left [0-9]+ more heap blocks? in use"),
    # The text heap used unguarded by a thread's first call, or by the free
    # at thread end: threads making and freeing texts at once corrupt it.
    Fault("text_alloc_unserialised", "countdown/countdown.cpp",
          "HeapAlloc(heap, 0, 2 * cache_line)",
          "HeapAlloc(heap, HEAP_NO_SERIALIZE, 2 * cache_line)",
          r"8 threads each starting [0-9]+ short threads that take a text and end: .*unguarded"),
    Fault("text_free_unserialised", "countdown/countdown.cpp",
          "        HeapFree(text_heap, 0, block);\n        TlsSetValue(text_slot, nullptr);",
          "        HeapFree(text_heap, HEAP_NO_SERIALIZE, block);\n        TlsSetValue(text_slot, nullptr);",
          r"8 threads each starting [0-9]+ short threads that take a text and end: .*unguarded"),
    Fault("slot_kept", "countdown/countdown.cpp",
          "    if (text_slot != TLS_OUT_OF_INDEXES) TlsFree(text_slot);\n", "",
          r"left [0-9]+ TLS slots? taken: the library keeps its slot after unload"),
    Fault("heap_kept", "countdown/countdown.cpp",
          "    if (text_heap != nullptr) HeapDestroy(text_heap);  // null: no text was ever asked for\n", "",
          r"loads and unloads with 4 live threads left [0-9]+ heaps? behind"),
    # A load with no TLS slot left goes on, and every time text is "".
    Fault("loads_without_slot", "countdown/countdown.cpp",
          "    if (text_slot == TLS_OUT_OF_INDEXES) return false;\n    read_time_separator();",
          "    read_time_separator();",
          r"loaded with no TLS slot left"),
    # The software x87 rounding towards zero where down is due (seen where it
    # serves a setting: precision 24 on an emulated x87).
    Fault("soft_down_as_zero", "values/soft_x87.cpp",
          "case Rounding::down: return negative && (half || below);",
          "case Rounding::down: return false;",
          r"cw 0x047F .*got -?[0-9].*, want -?[0-9]", shows="software"),
    # An overflow rounded by the software x87 without its flag.
    Fault("soft_overflow_unflagged", "values/soft_x87.cpp",
          "*flags |= flag::overflow | flag::inexact;",
          "*flags |= flag::inexact;",
          r"cw 0x0[0-9A-F]7F .*did not raise overflow, which its rule raises here"),
    # The probe's answer dropped: every setting served by this x87, honoured or not.
    Fault("probe_ignored", "frame/dllmain.cpp",
          "zv3::served_in_software = zv3::unhonoured_settings();",
          "zv3::served_in_software = 0;",
          r"cw 0x0[048C]7F .*got .*, want ", shows="software"),
    # The probe without its binary64 load (a load looks exact on every x87):
    # too generous, it finds qemu-i386's precision-24 settings honoured,
    # whose loads round, and the library would serve them on that x87.  A
    # real x87 honours every setting, so only the probe's own check, which
    # runs the tables as such an x87 on either kind of machine, sees it.
    Fault("probe_without_load", "values/x87_probe.cpp",
          "    // A binary64 of 53 significant bits loads exactly: 1 + 2^-52.\n"
          "    t.expect(bits(0x3FF0000000000001ull, 0, load), {}, number(false, 0, top_bit | 0x800));\n",
          "",
          "", shows="native", native_check="x87_probe_native"),
    # The probe's own settings and flags left behind at load.
    Fault("probe_leaves_x87_state", "values/x87_probe.cpp",
          '    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");\n    return unhonoured;',
          "    return unhonoured;",
          r"loading it left the x87 control word 0x13[37]2 as 0x[0-9A-F]{4} and the status word"),
    # The final rounding's flags raised only where the caller masked them,
    # to spare a host a trap: where the rounding is worked out on the bits (a
    # directed setting, or underflow unmasked), a caller who unmasked
    # overflow, underflow or precision gets neither the flag nor the trap.
    Fault("rounding_flags_only_masked", "values/numeric.cpp",
          "    raise_rounding_flags(unit.flags & flag::overflow, unit.flags & flag::underflow, unit.flags & flag::inexact);",
          "    const uint16_t masked = unit.flags & control_word();\n"
          "    raise_rounding_flags(masked & flag::overflow, masked & flag::underflow, masked & flag::inexact);",
          r"cw 0x0[4-9A-F][0-9A-F]{2} .*with every exception masked it raises .*, but with (overflow|underflow|precision \(inexact\)) unmasked it did not trap",
          shows="traps", native_check="checks_traps"),
    # The final rounding left to one store whatever the underflow mask: an
    # exact subnormal result traps where underflow is unmasked.
    Fault("store_with_underflow_unmasked", "values/numeric.h",
          "return rounding_of(cw) == Rounding::to_nearest && (cw & flag::underflow) != 0;",
          "return rounding_of(cw) == Rounding::to_nearest;",
          r"cw 0x[0-9A-F]{4} .*x87 underflow \(0xC0000093\) raised by .*, but no unmasked flag is raised with every "
          r"exception masked",
          shows="traps", native_check="checks_traps"),
    # ln 0's zero divide raised only where the caller masked it, to spare a
    # host the trap: the flag where it is masked, nothing where it is not.
    Fault("log_zero_divide_only_masked", "values/numeric.cpp",
          "    if (ln.raises == LogException::zero_divide) divide_for_exception(1.0L, 0.0L);",
          "    if (ln.raises == LogException::zero_divide && (control_word() & flag::zero_divide))\n"
          "        divide_for_exception(1.0L, 0.0L);",
          r"1IIiI1ii11 cw 0x[0-9A-F]{4} D0 = -?0 .*with every exception masked it raises zero divide, but with zero "
          r"divide unmasked it did not trap",
          shows="traps", native_check="checks_traps"),
    # round-to-places without the wait after its last step, the division
    # (below precision 64 nothing follows it in the call): a trap that the
    # division raised comes after the call has returned.
    Fault("division_trap_after_return", "values/numeric.cpp",
          '        "fwait\\n"                           // a trap it raised taken here\n',
          "",
          ROUND_TO_PLACES + r" cw 0x[0-9A-F]{4} .*x87 precision \(inexact\) \(0xC000008F\).*, but a step of the "
          r"export itself must take it, inside the call",
          shows="traps", native_check="checks_traps"),
    # The absolute value taken as |x| x 1: exact at precision 53 and 64, but
    # rounded to 24 bits under precision 24 (where an emulated x87 leaves the
    # x87 path unused).
    Fault("fabs_times_one", "frame/block.h",
          '    __asm__("fabs" : "=t"(r) : "0"(x.value()));',
          '    __asm__("fabs\\n\\tfld1\\n\\tfmulp" : "=t"(r) : "0"(x.value()));',
          "", shows="native", native_check="software_vs_x87"),
    # The separator written as ':' whatever the regional settings say; seen
    # where they say "." (Finnish settings, which Wine takes from LC_ALL).
    Fault("separator_ignored", "countdown/countdown.cpp",
          "    if (separator != L'\\0') *out++ = separator;",
          "    *out++ = L':';",
          r"iIIiiiI1i1 .*I0 = .*got \"[0-9]+:[0-9]+:[0-9]+\", want \"[0-9]+\.[0-9]+\.[0-9]+\"",
          "LC_ALL=fi_FI.UTF-8"),
    # The software x87's 128-bit steps, each off where an operand's bits go
    # 64 or more places: the smaller operand of a sum, shifted 64 to 127
    # bits, lands one place too low and its last bit is lost without a
    # trace (seen under precision 24 too, where a lone bit 127 places down
    # is all there is of it).
    Fault("soft_long_shift_right", "values/soft_x87.cpp",
          "m.low = m.high >> (n - 64);", "m.low = m.high >> (n - 64) >> 1;",
          r"cw 0x0[0-9A-F]7F .*(got .*, want |did not raise precision \(inexact\), which its rule raises here)",
          shows="soft_x87"),
    # The software x87's choice between two NaN operands: the smaller
    # significand taken, the signalling one over the quiet one, and the
    # invalid flag of a signalling operand dropped.  No export shows them:
    # a NaN a row loads is quiet in the register (its invalid raised at the
    # load), and zv3verify accepts the payload of either NaN operand, as
    # IEEE 754 does (an x87's own choice depends on the instruction's form).
    Fault("soft_nan_smaller_significand", "values/soft_x87.cpp",
          "else if (b.significand > a.significand ||", "else if (b.significand < a.significand ||",
          "", shows="native", native_check="soft_x87_mpfr"),
    Fault("soft_nan_signalling_over_quiet", "values/soft_x87.cpp",
          "if (a_quiet != b_quiet) *r = a_quiet ? a : b;", "if (a_quiet != b_quiet) *r = a_quiet ? b : a;",
          "", shows="native", native_check="soft_x87_mpfr"),
    Fault("soft_nan_invalid_dropped", "values/soft_x87.cpp",
          "    if (is_signalling(va) || is_signalling(vb)) *flags |= flag::invalid;\n    *r = a;",
          "    *r = a;",
          "", shows="native", native_check="soft_x87_mpfr"),
    # An overflow of the register's range always to infinity, where the
    # direction leaves the largest finite value; and the denormal-operand
    # flag of a sum's extended denormal dropped.  No row leaves 2^-2200 ..
    # 2^2200, so only the unit's own check reaches them.
    Fault("soft_overflow_always_infinite", "values/soft_x87.cpp",
          "if (overflows_to_infinity(rounding, negative)) {", "if (overflows_to_infinity(rounding, negative) || true) {",
          "", shows="native", native_check="soft_x87_mpfr"),
    Fault("soft_add_denormal_dropped", "values/soft_x87.cpp",
          "    y.negative ^= negate_b;\n    if (x.denormal || y.denormal) flags |= flag::denormal;\n",
          "    y.negative ^= negate_b;\n",
          "", shows="native", native_check="soft_x87_mpfr"),
    # Operands of the software x87's unit that no export hands it (every
    # operand of a row is a binary64 loaded, or an integer): an unnormal
    # taken as a number, and the borrow of a difference whose subtrahend
    # lies 128 places and more below left out (2^63 + 1 units beside 2^64).
    Fault("soft_unnormal_as_number", "values/soft_x87.cpp",
          "    } else if (!(x.significand & integer_bit)) {\n        v.kind = Value::unsupported;  // an unnormal\n    } else {",
          "    } else {",
          "", shows="native", native_check="soft_x87_mpfr"),
    Fault("soft_sticky_borrow_dropped", "values/soft_x87.cpp",
          "const uint64_t borrow = m.low < s.low || (m.low == s.low && borrow_in) ? 1 : 0;",
          "const uint64_t borrow = m.low < s.low ? 1 : 0;",
          "", shows="native", native_check="soft_x87_mpfr"),
    # A product's middle partial sums carried into the upper half no more
    # (the 128-bit product of the software x87 and of the logarithm).
    Fault("soft_product_carry", "values/bits.h",
          "(p10 >> 32) + (middle >> 32)", "(p10 >> 32)",
          r"cw 0x0[0-9A-F]7F .*got .*, want ", shows="soft_x87"),
    # A binary64 subnormal widened to the 80-bit format one binade too
    # high (the software x87's load of it doubles it; the x87 path's
    # hand-back never meets one, a logarithm being no subnormal).
    Fault("subnormal_widened_twice", "values/bits.h",
          "(binary64::min_subnormal_exponent + 63 - n + bias)", "(binary64::min_subnormal_exponent + 64 - n + bias)",
          r"cw 0x0[0-9A-F]7F .*got .*, want ", shows="soft_x87", native_check="soft_x87_mpfr"),
    # A difference that cancels the whole upper half, normalized one bit
    # too far: 2^64 - (2^32 - 1)(2^32 + 1) is 0, not 1.
    Fault("soft_long_shift_left", "values/soft_x87.cpp",
          "m.high = m.low << (n - 64);", "m.high = m.low << (n - 64) << 1;",
          r"cw 0x0[37BF]7F .*got .*, want ", shows="soft_x87_wide"),
    # A 64-bit significand of all ones rounded up: the carry out of 64 bits
    # left as a significand of 0.
    Fault("soft_carry_out_of_64", "values/soft_x87.cpp",
          "if (r.kept == 0 || (f.precision < 64 && r.kept == top << 1))",
          "if (f.precision < 64 && r.kept == top << 1)",
          r"cw 0x0[37BF]7F .*got .*, want ", shows="soft_x87_wide"),
    # A shift of exactly 128 bits taken by the branch for fewer: its shift
    # by 64 is one by 0 in i686 code, and the operand lands 64 bits too
    # high, which decides a 64-bit sum's rounding next to a binary64
    # midpoint.
    Fault("soft_wide_shift_bound", "values/soft_x87.cpp",
          "if (n >= 128) {", "if (n > 128) {",
          r"cw 0x0[37BF]7F .*got .*, want ", shows="soft_x87_wide"),
]

FAULTS += [
    # The logarithm's accurate phase skipped: the fast sum's rounding
    # returned even where the rounding test cannot vouch for it, wrong on
    # the operands whose fast result alone is wrong
    # (natural_log_fast_wrong_operands.h).
    Fault("log_fast_only", "values/natural_log.cpp",
          "return __builtin_expect(fast.certain, 1) ? fast.bits : natural_log_accurate(x);",
          "return static_cast<void>(x), fast.bits;",
          LOG_WRONG, native_check="natural_log_mpfr"),
    # A word of the logarithm's first-step table wrong by 2^-61 (the row of
    # mantissas from 1 + 1/128, read by both phases): a result check sees
    # it, not only the table's own sync test.
    Fault("log_table_word", "values/natural_log_table.h",
          "0x54412C584DFC2680", "0x54C12C584DFC2680",
          LOG_WRONG, native_check="natural_log_mpfr"),
    # The reserved precision field 01 read as 53 bits: the probe then finds
    # its four settings unhonoured (the x87 runs them at 64), and the
    # software x87 serves them at 53.
    Fault("precision_field_01_as_53", "values/x87_setting.h",
          "return field == 0 ? single_precision : field == 2 ? double_precision : extended_precision;",
          "return field == 0 ? single_precision : field == 3 ? extended_precision : double_precision;",
          r"cw 0x0[159D]7F .*(got .*, want |raise)"),
    # Zero no longer let through the software x87's floor unchanged:
    # floor(-0) = -1, seen in round-to-places of -0.5 at 0 places rounding
    # down (t = -0) where the software x87 serves the setting (the x87
    # path takes its floor on the x87).
    Fault("floor_of_minus_zero", "values/soft_x87.cpp",
          "if (exponent >= binary64::fraction_bits || (bits << 1) == 0) return bits;",
          "if (exponent >= binary64::fraction_bits) return bits;",
          r"cw 0x0[0-9A-F]7F .*got -1 \(0xBFF0000000000000\), want -0 \(0x8000000000000000\)", shows="soft_x87"),
]

# The accurate phase's own steps, wrong on operands that reach it: a
# carry of its multiple of ln 2 dropped (the published hard cases of large
# binades), a carry of its 192-bit sum dropped, and the rounding test's
# verdict inverted, which keeps the fast result exactly where it is
# uncertain (the operands whose fast result alone is wrong).
FAULTS += [
    Fault("log_ln2_multiple_carry_dropped", "values/natural_log.cpp",
          "        carry = high >> 32;\n", "        carry = 0;\n",
          LOG_WRONG, native_check="natural_log_mpfr"),
    Fault("log_accurate_carry_dropped", "values/natural_log.cpp",
          "carry = (s < a.w[k]) | (r.w[k] < s);", "carry = r.w[k] < s;",
          LOG_WRONG, native_check="natural_log_mpfr"),
    Fault("log_test_inverted", "values/natural_log.cpp",
          "return {sign | bits, distance > margin};", "return {sign | bits, distance <= margin};",
          LOG_WRONG, native_check="natural_log_mpfr", i386_log=True),
    Fault("log_test_inverted_sse2", "values/natural_log.cpp",
          "const bool certain = _mm_movemask_pd(", "const bool certain = !_mm_movemask_pd(",
          LOG_WRONG, native_check="natural_log_mpfr"),
    # The fast sum's low half joined to its high half as an unsigned word:
    # a borrow of the low half (z^2/2 taken from it, or a negative z^3 P)
    # dropped, 2^32 units of 2^-84 too many wherever the low half ends
    # below zero.
    Fault("log_low_half_borrow_dropped", "values/natural_log.cpp",
          "sum_high += sum_low >> 32;", "sum_high += static_cast<uint32_t>(sum_low >> 32);",
          LOG_WRONG, native_check="natural_log_mpfr", i386_log=True),
    # The same in the SSE2 build: the low sum's upper word joined without
    # its sign.
    Fault("log_low_half_borrow_dropped_sse2", "values/natural_log.cpp",
          "_mm_unpacklo_epi32(low_upper, _mm_srai_epi32(low_upper, 31))", "_mm_unpacklo_epi32(low_upper, _mm_setzero_si128())",
          LOG_WRONG, native_check="natural_log_mpfr"),
]

# Faults of the logarithm that change a phase's sum only within what its
# bound leaves room for, or where no operand from outside can reach it:
# natural_log_mpfr, which holds each phase to its error bound, must catch
# them; zv3verify cannot.
FAULTS += [
    # The rounding test's margin narrowed by a bit: a result changes only
    # where the fast sum errs by more than half its bound and ln x lies
    # within that of a midpoint; the largest error seen is 0.6 of the
    # bound, and no operand is known there.
    Fault("log_margin_narrowed", "values/natural_log.cpp",
          "((bound << 21) << zeros) + midpoint_slack;", "((bound << 20) << zeros) + midpoint_slack;",
          "", shows="native", native_check="natural_log_mpfr"),
    # A wrong low word of ln 2 (the one only the accurate phase reads):
    # 2^-120 |e'| more, below 2^-119 |ln x|, where no binary64 operand's
    # logarithm lies that near a midpoint (the published worst case), so no
    # result changes.
    # The rounding test without the unit its ones' complement of a negative
    # sum costs: a negative sum one unit of 2^-84 nearer a midpoint than
    # its bound is kept, where no operand is known.
    Fault("log_ones_complement_unit", "values/natural_log.cpp",
          "const uint64_t bound = s.error_bound + (ones & 1);", "const uint64_t bound = s.error_bound;",
          "", shows="native", native_check="natural_log_mpfr"),
    Fault("log_ln2_low_word", "values/natural_log_table.h",
          "0x6AF40F343267298B}", "0x7AF40F343267298B}",
          "", shows="native", native_check="natural_log_mpfr"),
    # The accurate phase's series a term short: z^18/18 left out, below
    # 2^-123 |ln x|, the same room, so no result changes.
    Fault("log_series_term_short", "values/natural_log.cpp",
          "U128 series = {table::series[15][0], table::series[15][1]};\n    for (int k = 14;",
          "U128 series = {table::series[14][0], table::series[14][1]};\n    for (int k = 13;",
          "", shows="native", native_check="natural_log_mpfr"),
    # A carry of the accurate phase's cube dropped: 2^-63 of its sum, which
    # changes ln x only on an operand that reaches the accurate phase and
    # whose cube carries there, about 1 in 256 of those; the few hundred
    # such operands a search of 2^39 finds next to 1 hold none known.
    Fault("log_cube_carry_dropped", "values/natural_log.cpp",
          "Fixed192 cube{{high.high + (low.high + high.low < low.high), low.high + high.low, low.low}};",
          "Fixed192 cube{{high.high, low.high + high.low, low.low}};",
          "", shows="native", native_check="natural_log_mpfr"),
]


def write(name: str, src: str, out: str, sources: list) -> None:
    fault = next((f for f in FAULTS if f.name == name), None)
    if fault is None:
        sys.exit(f"faults.py: no fault named {name}")
    if fault.file not in sources:
        sys.exit(f"faults.py: {name}: {fault.file} is not among the library's sources")
    for path in sources:
        with open(os.path.join(src, path), encoding="utf-8") as f:
            text = f.read()
        if path == fault.file:
            count = text.count(fault.original)
            if count != 1:
                sys.exit(f"faults.py: {name}: the text to replace occurs {count} times in {path}, not once")
            text = text.replace(fault.original, fault.faulty)
        target = os.path.join(out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)


def main(argv: list) -> None:
    if argv[1:] == ["names"]:
        print("\n".join(f.name for f in FAULTS if f.shows != "native"))
    elif argv[1:] == ["names-i386-log"]:
        print("\n".join(f.name for f in FAULTS if f.i386_log))
    elif argv[1:] == ["names-in-software"]:
        print("\n".join(f.name for f in FAULTS if f.shows in ("soft_x87", "soft_x87_wide")))
    elif argv[1:] == ["table"]:
        for f in FAULTS:
            if f.shows != "native":
                print(f"{f.name}\t{f.environment}\t{f.shows}\t{f.said}")
    elif argv[1:] == ["native"]:
        for f in FAULTS:
            if f.native_check:
                print(f"{f.name}\t{f.native_check}")
    elif len(argv) > 5 and argv[1] == "write":
        write(argv[2], argv[3], argv[4], argv[5:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
