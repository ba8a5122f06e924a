#!/usr/bin/env bash
# Two builds of the same sources in different folders give the same bytes:
# the sources are copied to a folder of their own and built there (the
# library, zv3call, zv3verify, import libraries and zip only), then the install trees
# and the zips are compared file by file with this build's.
#   reproducible_test.sh BUILD_DIR PACKAGE_NAME     (PACKAGE_NAME: zv3-VERSION-win32)
set -eu
build=$(cd "$1" && pwd)
package=$2
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/copy"
(cd "$source" && tar --exclude=./.git --exclude="./build*" -cf - .) | tar -xf - -C "$work/copy"
cmake -S "$work/copy" -B "$work/copy/other-build" -DCMAKE_TOOLCHAIN_FILE="$work/copy/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/copy/other-build" --target zip -j"$(nproc)" >/dev/null
cmake --build "$build" --target zip >/dev/null

cmake --install "$build" --prefix "$work/first" >/dev/null
cmake --install "$work/copy/other-build" --prefix "$work/second" >/dev/null
different=$(diff -rq "$work/first" "$work/second" || true)
[ -z "$different" ] || { echo "FAIL: install trees differ:"; echo "$different"; exit 1; }
cmp "$build/$package.zip" "$work/copy/other-build/$package.zip" \
    || { echo "FAIL: the zips differ"; exit 1; }
echo "reproducible: $(cd "$work/first" && find . -type f | wc -l) installed files and the zip identical" \
     "($(sha256sum < "$build/zv3.dll" | cut -c1-16)... zv3.dll)"
