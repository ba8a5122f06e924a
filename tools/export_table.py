#!/usr/bin/python3
"""Everything a host needs to know of the exports, made from the one export
table (frame/exports.tbl): the C/C++ header, the module definition file for
import libraries, and the table of exports in the package's README.

  export_table.py def OUT             write the .def file (decorated stdcall names, for dlltool -k)
  export_table.py header OUT          write the host header
  export_table.py readme README.md    rewrite a README's table of exports (package/README.md)
  export_table.py check HEADER README fail if the header or README table differ from the table
  export_table.py count               the number of exports (for the tests that count them)
"""
import os
import re
import sys

PREFIX = "Vorbask_A07E3B6D_8_"
HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "frame", "exports.tbl")
ROW = re.compile(r"^ZV3_EXPORT\(\s*([1Ii]{10})\s*,\s*(\d+)\s*,\s*(stdcall|cdecl)\s*,\s*(\w+)\s*,"
                 r"\s*\(((?:[DIL]\d+ ?)*)\)\s*,\s*(.*)\)\s*$")
C_TYPES = {"real": "double", "int32": "int32_t", "int64": "int64_t", "text": "const wchar_t *"}
README_BEGIN = "<!-- exports: made by tools/export_table.py from frame/exports.tbl -->"
README_END = "<!-- end of exports -->"


class Export:
    def __init__(self, tag, words, convention, result, reads, returns):
        self.tag, self.words, self.convention, self.result = tag, int(words), convention, result
        # The operands the row reads, its argument types: (type, word).
        self.reads = [(operand[0], int(operand[1:])) for operand in reads.split()]
        self.returns = returns.strip()

    @property
    def name(self):
        return PREFIX + self.tag

    @property
    def contract(self):
        """The returns column in the contract's notation: D(0) -> D0."""
        text = self.returns
        for kind, k in self.reads:
            text = text.replace("%s(%d)" % (kind, k), "%s%d" % (kind, k))
        return text

    def parameters(self):
        """The block as a C parameter list: the values the row reads at
        their words, every other word a uint32_t."""
        reads = {k: kind for kind, k in self.reads}
        params, w = [], 0
        while w < self.words:
            kind = reads.get(w)
            if kind == "D":
                params.append("double d%d" % w)
                w += 2
            elif kind == "L":
                params.append("int64_t l%d" % w)
                w += 2
            elif kind == "I":
                params.append("int32_t i%d" % w)
                w += 1
            else:
                params.append("uint32_t w%d" % w)
                w += 1
        return ", ".join(params) or "void"


def read_table():
    exports = []
    for line in open(TABLE):
        m = ROW.match(line.strip())
        if m:
            exports.append(Export(*m.groups()))
        elif line.startswith("ZV3_EXPORT"):
            sys.exit("export_table.py: cannot read row: " + line.strip())
    return exports


def header(exports):
    out = ["""/* zv3.h: the exports of zv3.dll for C and C++ hosts.
 *
 * Made by tools/export_table.py from the library's export table; do not
 * edit.  Each function takes its argument block as the parameters shown:
 * dK is the binary64 in words K and K+1, iK the 32-bit integer in word K,
 * lK the 64-bit integer in words K (low) and K+1 (high), and a wK word is
 * not read.  __stdcall functions remove their block; __cdecl ones leave it
 * to the caller.  A real result is rounded to nearest binary64; a text
 * belongs to the library and is only read (the time text stays unchanged
 * until the same thread calls that function again).
 */
#ifndef ZV3_H
#define ZV3_H

#if !defined(_WIN32) || defined(_WIN64) || !(defined(_M_IX86) || defined(__i386__))
#error "zv3.h: zv3.dll is a 32-bit x86 Windows DLL; build the host for 32-bit x86 Windows (i686-w64-mingw32, or an x86 target in Visual Studio)"
#endif

#include <stddef.h> /* wchar_t */
#include <stdint.h>

#ifndef ZV3_API
#define ZV3_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif
"""]
    for e in exports:
        out.append("/* %d word%s: %s */" % (e.words, "" if e.words == 1 else "s", e.contract))
        out.append("ZV3_API %s __%s %s(%s);" % (C_TYPES[e.result], e.convention, e.name, e.parameters()))
    out.append("""
#ifdef __cplusplus
}
#endif

#endif /* ZV3_H */
""")
    return "\n".join(out)


def module_definition(exports):
    lines = ['LIBRARY "zv3.dll"', "EXPORTS"]
    for e in exports:
        suffix = "@%d" % (4 * e.words) if e.convention == "stdcall" else ""
        lines.append("    %s%s" % (e.name, suffix))
    return "\n".join(lines) + "\n"


def readme_table(exports):
    rows = [README_BEGIN, "", "| name | words | removes | result | returns |", "|---|---|---|---|---|"]
    for e in exports:
        rows.append("| `%s` | %d | %s | %s | `%s` |" % (
            e.name, e.words, "callee" if e.convention == "stdcall" else "caller", e.result, e.contract))
    rows += ["", README_END]
    return "\n".join(rows)


def replace_readme_table(text, table):
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin < 0 or end < 0:
        sys.exit("export_table.py: README has no table markers")
    return text[:begin] + table + text[end + len(README_END):]


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


def main(argv):
    exports = read_table()
    if len(argv) == 3 and argv[1] == "def":
        write(argv[2], module_definition(exports))
    elif len(argv) == 3 and argv[1] == "header":
        write(argv[2], header(exports))
    elif len(argv) == 3 and argv[1] == "readme":
        write(argv[2], replace_readme_table(open(argv[2]).read(), readme_table(exports)))
    elif argv[1:] == ["count"]:
        print(len(exports))
    elif len(argv) == 4 and argv[1] == "check":
        stale = []
        if open(argv[2]).read() != header(exports):
            stale.append(argv[2])
        readme = open(argv[3]).read()
        if replace_readme_table(readme, readme_table(exports)) != readme:
            stale.append(argv[3] + " (table of exports)")
        if stale:
            print("out of date with frame/exports.tbl: %s; run tools/export_table.py header/readme" % ", ".join(stale))
            return 1
        print("header and README table match the %d exports of the table" % len(exports))
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
