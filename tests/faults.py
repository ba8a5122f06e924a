#!/usr/bin/python3
"""Broken copies of zv3.dll, each made from the library's own sources with
one realistic fault, and what zv3verify must say beside each.

  faults.py names                 the faults' names, one a line (for CMake)
  faults.py table                 NAME<TAB>ENVIRONMENT<TAB>PATTERN a line (for
                                  zv3verify_test.sh): PATTERN is an extended
                                  regular expression zv3verify's output must
                                  match; ENVIRONMENT is VAR=VALUE or -
  faults.py write NAME SRC OUT    copies the library's sources from SRC to OUT
                                  with fault NAME put in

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


LARGER_OF = "inline Real larger_of(Real a, Real b) { return a.x > b.x ? a : b; }"

FAULTS = [
    # A step written in assembly that does not declare the register it uses.
    Fault("esi", "values/numeric.h", LARGER_OF,
          'inline Real larger_of(Real a, Real b) { __asm__ volatile("xorl %%esi, %%esi" : :); '
          "return a.x > b.x ? a : b; }",
          r"iii1ii1IIi cw 0x[0-9A-F]{4} .*ESI changed from 0x5E515E51 to 0x00000000"),
    Fault("ebp", "values/numeric.h",
          "inline unsigned rounding_control() {\n    uint16_t cw;",
          'inline unsigned rounding_control() {\n    __asm__ volatile("xorl %%ebp, %%ebp" : :);\n    uint16_t cw;',
          r"II11111111 cw 0x[0-9A-F]{4} .*EBP changed from 0x5EB95EB9 to 0x00000000"),
    # String instructions run backwards and the flag is left so.
    Fault("direction_flag", "countdown/countdown.h",
          "inline int64_t seconds_left(int32_t start, int32_t minutes, int64_t now) {",
          'inline int64_t seconds_left(int32_t start, int32_t minutes, int64_t now) {\n    __asm__ volatile("std");',
          r"11II1i1II1 cw 0x[0-9A-F]{4} .*the direction flag was left set"),
    # An ordered comparison where a quiet one is due: invalid for a quiet NaN.
    Fault("ordered_range_test", "values/numeric.cpp",
          "if (__builtin_isgreater(__builtin_fabsl(t.x), largest_binary64)) return x;",
          "if (__builtin_fabsl(t.x) > largest_binary64) return x;",
          r"II111iiIiI cw 0x[0-9A-F]{4} D0 = nan.*raised invalid operation, which its rule does not raise here"),
    # A harmless-looking "- 0": +0 - +0 is -0 when rounding down.
    Fault("log_of_one", "values/numeric.h",
          '"fyl2x"\n            : "=t"(r)\n            : "0"(x.x)\n            : "st(1)");\n    return r;',
          '"fyl2x"\n            : "=t"(r)\n            : "0"(x.x)\n            : "st(1)");\n'
          "    return Real(r) - Real(0.0L);",
          r"1IIiI1ii11 cw 0x0[0-9A-F]7F D0 = 1 \(0x3FF0000000000000\).*got -0 \(0x8000000000000000\), "
          r"want 0 \(0x0000000000000000\)"),
    # The flags of the final rounding worked out on the register's bits
    # (under a directed rounding): underflow for every inexact result, for
    # an exact tiny one, and the precision flag dropped.
    Fault("underflow_when_inexact", "values/numeric.cpp",
          "const bool underflow = tiny && inexact && !rounds_up_to_normal;",
          "const bool underflow = inexact || rounds_up_to_normal;",
          r"cw 0x[0-9A-F][4-9A-F]7F .*raised underflow, which its rule does not raise here"),
    Fault("underflow_when_exact", "values/numeric.cpp",
          "const bool underflow = tiny && inexact && !rounds_up_to_normal;",
          "const bool underflow = tiny && !rounds_up_to_normal;",
          r"cw 0x[0-9A-F][4-9A-F]7F .*raised underflow, which its rule does not raise here"),
    Fault("precision_dropped", "values/numeric.cpp",
          "    else if (inexact) store_to_binary64(inexact_only);",
          "    else if (inexact && !inexact) store_to_binary64(inexact_only);",
          r"cw 0x[0-9A-F][4-9A-F]7F .*did not raise precision \(inexact\), which its rule raises here"),
    Fault("underflow_at_smallest_normal", "values/numeric.cpp",
          "const bool tiny = exponent < -1022;", "const bool tiny = exponent <= -1022;",
          r"cw 0x[0-9A-F][4-9A-F]7F .*raised underflow, which its rule does not raise here"),
    Fault("tiny_before_rounding", "values/numeric.cpp",
          "const bool rounds_up_to_normal =\n",
          "const bool rounds_up_to_normal = false &&\n",
          r"cw 0x[0-9A-F][4-9A-F]7F .*raised underflow, which its rule does not raise here"),
    # >= where > is due: equal operands give the first one.
    Fault("zero_order", "values/numeric.h", LARGER_OF,
          "inline Real larger_of(Real a, Real b) { return a.x >= b.x ? a : b; }",
          r"(iii1ii1IIi|IIiiii11ii|111i11ii11) cw 0x[0-9A-F]{4} D[0-9] = -?0 .*got -?0 \(0x[08]0{15}\), want -?0"),
    # A new text on every call, the old one dropped.
    Fault("block_per_call", "countdown/countdown.cpp",
          "    if (auto* text = static_cast<wchar_t*>(TlsGetValue(text_slot))) return text;\n", "",
          r"calls on one thread left [0-9]+ more heap blocks? in use: storage grows with the number of calls"),
    Fault("text_kept_at_thread_end", "countdown/countdown.cpp",
          "        HeapFree(text_heap, 0, text);\n        TlsSetValue(text_slot, nullptr);",
          "        (void)text;\n        TlsSetValue(text_slot, nullptr);",
          r"threads that took a text and ended left [0-9]+ more heap blocks? in use"),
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
    # The separator written as ':' whatever the regional settings say; seen
    # where they say "." (Finnish settings, which Wine takes from LC_ALL).
    Fault("separator_ignored", "countdown/countdown.cpp",
          "    if (separator != L'\\0') *out++ = separator;",
          "    *out++ = L':';",
          r"iIIiiiI1i1 .*I0 = .*got \"[0-9]+:[0-9]+:[0-9]+\", want \"[0-9]+\.[0-9]+\.[0-9]+\"",
          "LC_ALL=fi_FI.UTF-8"),
]

SOURCES = ["frame/dllmain.cpp", "frame/exports.cpp", "values/numeric.cpp", "countdown/countdown.cpp",
           "frame/block.h", "frame/exports.tbl", "values/numeric.h", "countdown/countdown.h"]


def write(name: str, src: str, out: str) -> None:
    fault = next((f for f in FAULTS if f.name == name), None)
    if fault is None:
        sys.exit(f"faults.py: no fault named {name}")
    for path in SOURCES:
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
        print("\n".join(f.name for f in FAULTS))
    elif argv[1:] == ["table"]:
        for f in FAULTS:
            print(f"{f.name}\t{f.environment}\t{f.said}")
    elif len(argv) == 5 and argv[1] == "write":
        write(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
