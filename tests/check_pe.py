#!/usr/bin/python3
"""Static checks of the built zv3.dll: a 32-bit x86 DLL that exports exactly
the names of the export table, imports exactly the KERNEL32 functions the
library calls and nothing else, carries no C runtime (no TLS directory, no
.CRT, .tls or .eh_frame section), carries the 1.0.0.0 version resource whose one string table holds exactly
FileVersion and ProductVersion, opts in to ASLR and DEP, says it runs no structured exception handler
(NO_SEH, and nothing in the code writes the handler chain at fs:[0]), has
no section both writable and executable, asks for no newer Windows than XP
(subsystem and OS version 5.1 at most), and is stripped to at most 52 KiB
(44 until the logarithm was compiled for speed, 3 KB more, and 48 until its
fast phase had an SSE2 build, 4 KB more; see docs/performance.md, "Size").

usage: check_pe.py zv3.dll [objdump]
"""
import os
import re
import subprocess
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from export_table import read_table  # noqa: E402


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings[table.LangID.decode()] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
    return strings


# An instruction that writes fs:[0], the head of the thread's SEH chain
# (AT&T syntax: the destination comes last).
SEH_CHAIN_WRITE = re.compile(r",\s*%fs:(0x0)?\s*$|,\s*%fs:\(")


def writes_seh_chain(dll, objdump):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", dll], check=True, capture_output=True,
                          text=True).stdout
    return [line.strip() for line in text.splitlines() if SEH_CHAIN_WRITE.search(line)]


# What the library's own code calls: its text heap, the per-thread text
# slot and the regional time separator.
KERNEL32_IMPORTS = sorted([
    "GetLocaleInfoW", "HeapAlloc", "HeapCreate", "HeapDestroy", "HeapFree",
    "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
])


def main(dll, objdump="i686-w64-mingw32-objdump"):
    pe = pefile.PE(dll)
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    check(pe.FILE_HEADER.Machine == 0x14C, "machine is i386")
    check(pe.FILE_HEADER.Characteristics & 0x2000, "image is a DLL")
    check(pe.OPTIONAL_HEADER.Magic == 0x10B, "PE32 optional header")
    size = os.path.getsize(dll)
    check(size <= 52 * 1024, "at most 52 KiB (%d bytes)" % size)
    check(pe.FILE_HEADER.PointerToSymbolTable == 0, "stripped: no symbol table")
    dll_chars = pe.OPTIONAL_HEADER.DllCharacteristics
    check(dll_chars & 0x40, "ASLR (DYNAMIC_BASE)")
    check(dll_chars & 0x100, "DEP (NX_COMPAT)")
    check(pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size > 0, "relocations present for ASLR")
    check(dll_chars & 0x400, "NO_SEH: no structured exception handler")
    writes = writes_seh_chain(dll, objdump)
    check(not writes, "no write to the SEH chain at fs:[0] %s" % writes[:3])
    writable_code = [s.Name.rstrip(b"\0").decode() for s in pe.sections
                     if s.Characteristics & 0x80000000 and s.Characteristics & 0x20000000]
    check(not writable_code, "no section both writable and executable %s" % writable_code)

    exports = pe.DIRECTORY_ENTRY_EXPORT
    check(exports.name == b"zv3.dll", "export directory names zv3.dll (%r)" % exports.name)
    exported = {s.name.decode() for s in exports.symbols if s.name}
    rows = read_table()
    expected = {e.name for e in rows}
    check(len(expected) == len(rows), "the export table's %d rows name %d exports" % (len(rows), len(expected)))
    check(exported == expected, "exported names are exactly the table's (extra %s, missing %s)"
          % (sorted(exported - expected)[:5], sorted(expected - exported)[:5]))
    check(all(s.name for s in exports.symbols), "no export by ordinal only")

    imported = {e.dll.decode().lower(): sorted(i.name.decode() if i.name else "#%d" % i.ordinal
                                               for i in e.imports)
                for e in pe.DIRECTORY_ENTRY_IMPORT}
    check(list(imported) == ["kernel32.dll"], "imports from KERNEL32.dll alone (%s)" % sorted(imported))
    functions = imported.get("kernel32.dll", [])
    check(functions == KERNEL32_IMPORTS, "imports exactly %s (extra %s, missing %s)" % (
        ", ".join(KERNEL32_IMPORTS), sorted(set(functions) - set(KERNEL32_IMPORTS)),
        sorted(set(KERNEL32_IMPORTS) - set(functions))))
    check(pe.OPTIONAL_HEADER.DATA_DIRECTORY[9].Size == 0, "no TLS directory")
    runtime_sections = [s.Name.rstrip(b"\0").decode() for s in pe.sections
                        if s.Name.rstrip(b"\0") in (b".CRT", b".tls", b".eh_frame")]
    check(not runtime_sections, "no C runtime sections %s" % runtime_sections)
    oh = pe.OPTIONAL_HEADER
    subsystem = (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion)
    os_version = (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion)
    check(subsystem <= (5, 1) and os_version <= (5, 1),
          "loads on Windows XP and later (subsystem %d.%d, OS %d.%d)" % (subsystem + os_version))

    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x10000, 0), "fixed file version 1.0.0.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x10000, 0), "fixed product version 1.0.0.0")
    strings = version_strings(pe)
    check(list(strings) == ["040904E4"] or list(strings) == ["040904e4"],
          "one string table, 040904E4 (%s)" % list(strings))
    table_entries = next(iter(strings.values()), {})
    want = {"FileVersion": "1.0.0.0", "ProductVersion": "1.0.0.0"}
    check(table_entries == want, "string table: %s (%s)" % (want, table_entries))

    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
