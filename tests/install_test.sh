#!/usr/bin/env bash
# cmake --install and the CPack zip give bin/, include/ and lib/.
#   install_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
want="bin/zv3.dll include/zv3.h lib/libzv3.dll.a lib/zv3.def"

cmake --install "$build" --prefix "$work/root" >/dev/null
got=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$got" = "$want " ] || { echo "install layout: got '$got', want '$want '"; exit 1; }
cmp "$build/zv3.dll" "$work/root/bin/zv3.dll"

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/*.zip)
listing=$(/usr/bin/python3 -c 'import sys, zipfile; print(" ".join(sorted(n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
[ "$listing" = "$want" ] || { echo "zip layout: got '$listing', want '$want'"; exit 1; }
echo "install and package: 2 passed, 0 failed ($(basename "$zip"))"
