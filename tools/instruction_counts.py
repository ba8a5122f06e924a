#!/usr/bin/python3
"""Instruction counts of every export of a built zv3.dll, from its
disassembly: the instructions from the export's entry up to its return (or
the jump it ends with), what it calls, and how many binary64 stores it makes
(the rounding of a computed real).  Prints a Markdown table.

usage: instruction_counts.py build/zv3.dll [objdump]
"""
import re
import subprocess
import sys

import pefile

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")


def disassemble(dll, objdump, start, stop):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", "--start-address=%#x" % start,
                          "--stop-address=%#x" % stop, dll], check=True, capture_output=True, text=True).stdout
    body = []
    for line in out.splitlines():
        m = INSTRUCTION.match(line)
        if not m:
            continue
        mnemonic, operands = m.group(2), m.group(3)
        body.append((mnemonic, operands))
        if mnemonic.startswith("ret") or (mnemonic == "jmp" and not body[:-1]):
            break
    return body


def main(dll, objdump="i686-w64-mingw32-objdump"):
    pe = pefile.PE(dll)
    base = pe.OPTIONAL_HEADER.ImageBase
    exports = sorted((s.address, s.name.decode()) for s in pe.DIRECTORY_ENTRY_EXPORT.symbols)
    print("| export | instructions | straight-line | binary64 stores | calls |")
    print("|---|---|---|---|---|")
    for i, (rva, name) in enumerate(exports):
        stop = exports[i + 1][0] if i + 1 < len(exports) else rva + 512
        body = disassemble(dll, objdump, base + rva, base + stop)
        jumps = [m for m, _ in body[:-1] if m.startswith("j")]
        calls = [ops.split("<")[-1].rstrip(">") if "<" in ops else ops for m, ops in body if m == "call"]
        if body and body[-1][0] == "jmp":
            calls.append("tail jump")
        stores = sum(1 for m, _ in body if m in ("fstpl", "fstl"))
        print("| `%s` | %d | %s | %d | %s |" % (name, len(body), "no" if jumps else "yes", stores,
                                                ", ".join(calls) or "none"))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(*sys.argv[1:])
