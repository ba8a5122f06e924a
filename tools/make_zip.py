#!/usr/bin/python3
"""Makes the release zip from an install tree, the same bytes for the same
files wherever and whenever it runs (sorted entries, fixed times and modes).

usage: make_zip.py INSTALL_TREE README TOP_FOLDER OUT.zip

The zip holds one folder, TOP_FOLDER/, with the install tree, the README,
and SHA256SUMS: the SHA-256 of every other file, in sha256sum's format.
"""
import hashlib
import os
import sys
import zipfile

FIXED_TIME = (1980, 1, 1, 0, 0, 0)


def files_of(tree, readme):
    files = {}
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, tree).replace(os.sep, "/")] = path
    files["README.md"] = readme
    return files


def add(archive, name, data, executable=False):
    info = zipfile.ZipInfo(name, FIXED_TIME)
    info.create_system = 3  # the modes below are Unix modes
    info.external_attr = (0o100755 if executable else 0o100644) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data, compresslevel=9)


def main(tree, readme, top, out):
    files = files_of(tree, readme)
    contents = {name: open(path, "rb").read() for name, path in files.items()}
    sums = "".join("%s  %s\n" % (hashlib.sha256(contents[name]).hexdigest(), name) for name in sorted(contents))
    contents["SHA256SUMS"] = sums.encode()
    with zipfile.ZipFile(out, "w") as archive:
        for name in sorted(contents):
            add(archive, "%s/%s" % (top, name), contents[name], name.endswith((".exe", ".dll")))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
