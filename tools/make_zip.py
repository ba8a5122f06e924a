#!/usr/bin/python3
"""Makes the release zip from an install tree, the same bytes for the same
files and date wherever and whenever it runs (sorted entries, fixed modes,
every file dated at the source revision's date).

usage: make_zip.py --date EPOCH INSTALL_TREE TOP_FOLDER OUT.zip FILE...

The zip holds one folder, TOP_FOLDER/, with the install tree, each FILE
(README.md, LICENSE, CHANGELOG.md) at its top, and SHA256SUMS: the SHA-256
of every other file, in sha256sum's format.  The files meant for reading
(the top files, SHA256SUMS and examples/) have Windows line ends, so that
Notepad shows their lines.  EPOCH is a time in seconds since 1970 (the
source revision's SOURCE_DATE_EPOCH); the zip keeps it to two seconds, in
UTC.  OUT.zip.sha256, beside the zip, holds the zip's own SHA-256 in the
same format, for sha256sum -c OUT.zip.sha256 in the zip's folder.
"""
import hashlib
import os
import sys
import time
import zipfile

EARLIEST = 315532800  # 1980-01-01, the first date a zip entry can hold


def files_of(tree, top_files):
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, tree).replace(os.sep, "/")] = path
    for path in top_files:
        files[os.path.basename(path)] = path
    return files


def for_reading(name, top_files):
    return name in top_files or name == "SHA256SUMS" or name.startswith("examples/")


def windows_line_ends(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def add(archive, name, data, date, executable=False):
    info = zipfile.ZipInfo(name, date)
    info.create_system = 3  # the modes below are Unix modes
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def main(epoch, tree, top, out, *top_files):
    date = time.gmtime(max(int(epoch), EARLIEST))[:6]
    files = files_of(tree, top_files)
    top_names = {os.path.basename(path) for path in top_files}
    contents = {}
    for name, path in files.items():
        data = open(path, "rb").read()
        contents[name] = windows_line_ends(data) if for_reading(name, top_names) else data
    sums = "".join("%s  %s\n" % (hashlib.sha256(contents[name]).hexdigest(), name) for name in sorted(contents))
    contents["SHA256SUMS"] = windows_line_ends(sums.encode())
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(contents):
            add(archive, "%s/%s" % (top, name), contents[name], date, name.endswith((".exe", ".dll")))
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(out + ".sha256", "w", encoding="ascii", newline="\n") as f:
        f.write("%s  %s\n" % (digest, os.path.basename(out)))


if __name__ == "__main__":
    if len(sys.argv) < 7 or sys.argv[1] != "--date":
        sys.exit(__doc__)
    main(*sys.argv[2:])
