#!/usr/bin/python3
"""Whether PE files start on Windows XP SP3: each imports only functions
listed in xp_imports.txt (beside this file), and asks for no subsystem or
OS version above 5.1.  Every import is listed, so that what a file would
need from a later Windows is named.

usage: check_xp.py FILE_OR_FOLDER...   (a folder: every .dll and .exe in it
                                        and below)
Exit codes: 0 every file starts on XP; 1 one does not; 2 a usage error.
"""
import os
import sys

import pefile

XP_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xp_imports.txt")


def read_xp_list():
    functions, dll = {}, None
    with open(XP_LIST, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                dll = line.strip("[]").upper()
                functions[dll] = set()
            else:
                functions[dll].add(line)
    return functions


def pe_files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in sorted(os.walk(path)):
                for name in sorted(names):
                    if name.lower().endswith((".dll", ".exe")):
                        yield os.path.join(root, name)
        else:
            yield path


def check(path, xp):
    """The reasons path does not start on XP."""
    pe = pefile.PE(path)
    reasons = []
    oh = pe.OPTIONAL_HEADER
    for what, version in (("subsystem", (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion)),
                          ("OS", (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion))):
        if version > (5, 1):
            reasons.append("%s version %d.%d (XP is 5.1)" % ((what,) + version))
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode().upper()
        for imported in entry.imports:
            name = imported.name.decode() if imported.name else "#%d" % imported.ordinal
            if name not in xp.get(dll, ()):
                reasons.append("imports %s from %s, which is not in %s" % (name, dll, os.path.basename(XP_LIST)))
    return reasons


def main(paths):
    if not paths:
        sys.exit(__doc__)
    xp = read_xp_list()
    files = list(pe_files(paths))
    if not files:
        print("check_xp: no .dll or .exe in %s" % " ".join(paths))
        return 2
    failed = 0
    for path in files:
        reasons = check(path, xp)
        failed += bool(reasons)
        print("%s %s%s" % ("FAIL" if reasons else "ok  ", path, "".join("\n     " + r for r in reasons)))
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
