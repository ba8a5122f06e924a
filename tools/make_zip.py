#!/usr/bin/python3
"""Makes the release zip from an install tree, the same bytes for the same
files wherever and whenever it runs (sorted entries, fixed times and modes).

usage: make_zip.py INSTALL_TREE TOP_FOLDER OUT.zip FILE...

The zip holds one folder, TOP_FOLDER/, with the install tree, each FILE
(README.md, LICENSE, CHANGELOG.md) at its top, and SHA256SUMS: the SHA-256
of every other file, in sha256sum's format.  OUT.zip.sha256, beside the
zip, holds the zip's own SHA-256 in the same format, for
sha256sum -c OUT.zip.sha256 in the zip's folder.
"""
import hashlib
import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def files_of(tree, top_files):
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, tree).replace(os.sep, "/")] = path
    for path in top_files:
        files[os.path.basename(path)] = path
    return files


def add(archive, name, data, executable=False):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.create_system = 3  # the modes below are Unix modes
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def main(tree, top, out, *top_files):
    files = files_of(tree, top_files)
    contents = {name: open(path, "rb").read() for name, path in files.items()}
    sums = "".join("%s  %s\n" % (hashlib.sha256(contents[name]).hexdigest(), name) for name in sorted(contents))
    contents["SHA256SUMS"] = sums.encode()
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(contents):
            add(archive, "%s/%s" % (top, name), contents[name], name.endswith((".exe", ".dll")))
    with open(out, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(out + ".sha256", "w", encoding="ascii", newline="\n") as f:
        f.write("%s  %s\n" % (digest, os.path.basename(out)))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
