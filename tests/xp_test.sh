#!/usr/bin/env bash
# Every PE file of the install tree, and zv3bench, starts on Windows XP SP3
# (check_xp.py); a program that imports GetTickCount64 is refused.
#   xp_test.sh BUILD_DIR NEEDS_VISTA_EXE
set -u
build=$1
needs_vista=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/root" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
/usr/bin/python3 "$here/check_xp.py" "$work/root" "$build/zv3bench.exe" || exit 1
out=$(/usr/bin/python3 "$here/check_xp.py" "$needs_vista")
if [ $? = 1 ] && grep -q 'imports GetTickCount64 from KERNEL32.DLL' <<<"$out"; then
    echo "ok   a program that imports GetTickCount64 is refused"
else
    echo "FAIL: check_xp.py did not refuse $needs_vista:"
    echo "$out"
    exit 1
fi
