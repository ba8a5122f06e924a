#!/usr/bin/env bash
# Two builds of the same sources in different folders give the same bytes:
# the sources are copied to a folder of their own without git and built
# there, given this build's source revision and its date (the library,
# zv3call, zv3verify, import libraries and zip only), then the install trees
# and the zips are compared file by file with this build's.
#   reproducible_test.sh BUILD_DIR ZIP_NAME REVISION SOURCE_DATE_EPOCH
set -eu
build=$(cd "$1" && pwd)
zip_name=$2
revision=$3
epoch=$4
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/copy"
(cd "$source" && tar --exclude=./.git --exclude="./build*" -cf - .) | tar -xf - -C "$work/copy"
SOURCE_DATE_EPOCH=$epoch cmake -S "$work/copy" -B "$work/copy/other-build" \
    -DCMAKE_TOOLCHAIN_FILE="$work/copy/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DZV3_REVISION="$revision" >/dev/null
cmake --build "$work/copy/other-build" --target zip -j"$(nproc)" >/dev/null
cmake --build "$build" --target zip >/dev/null

cmake --install "$build" --prefix "$work/first" >/dev/null
cmake --install "$work/copy/other-build" --prefix "$work/second" >/dev/null
different=$(diff -rq "$work/first" "$work/second" || true)
[ -z "$different" ] || { echo "FAIL: install trees differ:"; echo "$different"; exit 1; }
cmp "$build/$zip_name" "$work/copy/other-build/$zip_name" \
    || { echo "FAIL: the zips differ"; exit 1; }
echo "reproducible: $(cd "$work/first" && find . -type f | wc -l) installed files and the zip identical" \
     "($(sha256sum < "$build/zv3.dll" | cut -c1-16)... zv3.dll)"
