#!/usr/bin/env bash
# cmake --install and the zip give bin/, include/, lib/ and examples/; the
# zip's text files have Windows line ends and its files the source
# revision's date; the package README's examples are the files of
# examples/, and they build and run from the unpacked zip.
#   install_test.sh BUILD_DIR PACKAGE_NAME ZIP_NAME SOURCE_DATE_EPOCH
#   (PACKAGE_NAME: zv3-VERSION-win32, ZIP_NAME: zv3-VERSION-REVISION-win32.zip)
set -eu
build=$(cd "$1" && pwd)
package=$2
zip_name=$3
epoch=$4
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
want="bin/zv3.dll bin/zv3call.exe bin/zv3trace.dll bin/zv3verify.exe examples/CMakeLists.txt examples/host.c examples/mingw-i686.cmake include/zv3.h lib/cmake/zv3/zv3Config.cmake lib/cmake/zv3/zv3ConfigVersion.cmake lib/libzv3.dll.a lib/zv3.def lib/zv3.lib"
fail() { echo "FAIL: $*"; exit 1; }
wine_here() {
    WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win32 \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;winedevice.exe,plugplay.exe=d" "$@"
}

cmake --install "$build" --prefix "$work/root" >/dev/null
got=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$got" = "$want " ] || fail "install layout: got '$got', want '$want '"
cmp "$build/zv3.dll" "$work/root/bin/zv3.dll"
passed=$((passed + 1))

# The zip: named for the version and the source revision, one folder named
# for the version, the install tree, the README, LICENSE, CHANGELOG.md and
# SHA256SUMS that check out; beside it its own SHA-256, checked with the
# README's command as written.
cmake --build "$build" --target zip >/dev/null
zip=$build/$zip_name
revision=${zip_name#zv3-*-}
revision=${revision%-win32.zip}
if git -C "$source" rev-parse HEAD >/dev/null 2>&1; then
    head=$(git -C "$source" log -1 --format=%h --abbrev=12)
    [ "$revision" = "$head" ] || fail "the zip's name carries revision '$revision', git's HEAD is $head"
fi
check_zip=$(grep -oE '^sha256sum -c zv3-[0-9.]+-\*-win32\.zip\.sha256$' "$source/package/README.md")
[ -n "$check_zip" ] || fail "no sha256sum command for the zip in the README"
mkdir "$work/download"
cp "$zip" "$zip.sha256" "$work/download/"
(cd "$work/download" && $check_zip >/dev/null) || fail "$check_zip"
mkdir "$work/unzipped"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unzipped"
[ "$(ls "$work/unzipped")" = "$package" ] || fail "zip top folder: $(ls "$work/unzipped")"
unzipped=$work/unzipped/$package
listing=$(cd "$unzipped" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listing" = "CHANGELOG.md LICENSE README.md SHA256SUMS $want " ] || fail "zip layout: got '$listing'"
cmp <(tr -d '\r' < "$unzipped/LICENSE") "$source/LICENSE" || fail "the zip's LICENSE"
grep -q '^MIT License$' "$source/LICENSE" || fail "LICENSE is not the MIT License"
(cd "$unzipped" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS in the zip"
passed=$((passed + 1))

# Its text files have Windows line ends throughout; every file carries the
# source revision's date (to two seconds, in UTC); the tools say the same
# revision.
for file in README.md LICENSE CHANGELOG.md SHA256SUMS examples/host.c examples/CMakeLists.txt; do
    /usr/bin/python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(not (b"\r\n" in d and d.count(b"\n") == d.count(b"\r\n")))' \
        "$unzipped/$file" || fail "$file in the zip does not have Windows line ends throughout"
done
/usr/bin/python3 - "$zip" "$epoch" <<'PY' || fail "the zip's file dates are not the source revision's date"
import sys, time, zipfile
want = time.gmtime(max(int(sys.argv[2]), 315532800))[:6]
want = want[:5] + (want[5] // 2 * 2,)
dates = {info.date_time for info in zipfile.ZipFile(sys.argv[1]).infolist()}
sys.exit(dates != {want})
PY
[ "$epoch" -gt 315532800 ] || fail "no source date: SOURCE_DATE_EPOCH $epoch"
out=$("$source/tests/wine-run.sh" "$unzipped/bin/zv3call.exe" --version | tr -d '\r')
[ "$out" = "zv3call 1.0.0.0 (source revision $revision)" ] || fail "zv3call --version says '$out'"
passed=$((passed + 1))

# Every release in CHANGELOG.md is dated.
undated=$(grep -E '^## ' "$source/CHANGELOG.md" | grep -vE '^## [0-9.]+ \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$' || true)
[ -z "$undated" ] || fail "CHANGELOG.md entries without a date: $undated"
passed=$((passed + 1))

# Every relative link of the zip's README resolves inside the zip.
readme=$work/README.md
tr -d '\r' < "$unzipped/README.md" > "$readme"
links=$(grep -oE '\]\([^)]+\)' "$readme" | sed 's/^](//; s/)$//; s/#.*//' | grep -vE '^([a-z]+:|$)' || true)
[ -n "$links" ] || fail "no relative link found in the zip's README (the check would check nothing)"
for link in $links; do
    [ -e "$unzipped/$link" ] || fail "the zip's README links $link, which is not in the zip"
done
passed=$((passed + 1))

# The README's C host and CMake project are the files of examples/.
block() { awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; next } inside && /^```$/ { exit } inside' "$readme"; }
cmp <(block c) <(tr -d '\r' < "$unzipped/examples/host.c") || fail "the README's C example is not examples/host.c"
cmp <(block cmake) <(tr -d '\r' < "$unzipped/examples/CMakeLists.txt") \
    || fail "the README's CMake project is not examples/CMakeLists.txt"
passed=$((passed + 1))

# examples/ built from the unpacked zip with the CMake package and the
# package's toolchain file (which limits package searches to its root, as
# many MinGW toolchain files do), and run through Wine: as the package
# README's commands are written, in the package's folder (the package it
# sits in), and with zv3_DIR naming the install tree.
toolchain=$unzipped/examples/mingw-i686.cmake
for how in in-package zv3_DIR; do
    if [ "$how" = in-package ]; then
        commands=$(tr -d '\r' < "$unzipped/README.md" | grep -E '^cmake (-S examples|--build build)$|^cmake -S examples ')
        [ "$(wc -l <<<"$commands")" = 2 ] || fail "the package README's commands for examples/ are not two: '$commands'"
        # shellcheck disable=SC2001
        commands=$(sed -E "s# build( |\$)# '$work/examples-$how'\1#g" <<<"$commands")
        (cd "$unzipped" && eval "$commands") >/dev/null || fail "the package README's commands: $commands"
    else
        cmake -S "$unzipped/examples" -B "$work/examples-$how" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -Dzv3_DIR="$work/root/lib/cmake/zv3" >/dev/null || fail "configuring examples/ ($how)"
        cmake --build "$work/examples-$how" >/dev/null || fail "building examples/ ($how)"
    fi
    [ -f "$work/examples-$how/zv3.dll" ] || fail "TARGET_RUNTIME_DLLS did not name zv3.dll ($how)"
    out=$("$source/tests/wine-run.sh" "$work/examples-$how/app.exe" | tr -d '\r')
    [ "$out" = "1 1:2:5" ] || fail "examples/ ($how) printed '$out', want '1 1:2:5'"
done
passed=$((passed + 1))

# Without zv3.dll beside it the host does not start, and the loader says why.
rm "$work/examples-zv3_DIR/zv3.dll"
if out=$("$source/tests/wine-run.sh" "$work/examples-zv3_DIR/app.exe" 2>&1); then
    fail "the example ran without zv3.dll: '$out'"
fi
grep -q 'zv3.dll.*not found' <<<"$out" || fail "no loader message naming zv3.dll: '$out'"
passed=$((passed + 1))

# The zip README's C example, built and run in the unpacked folder exactly
# as written there (wine in the project's prefix).
example=$work/example
cp -r "$unzipped" "$example"
commands=$(awk '/^```sh$/ { inside = 1; block = ""; next }
                inside && /^```$/ { inside = 0; if (block ~ /i686-w64-mingw32-gcc/) { printf "%s", block; exit } next }
                inside { block = block $0 "\n" }' "$readme")
grep -q 'wine host.exe' <<<"$commands" || fail "no C example commands in the zip's README"
out=$(cd "$example" && wine_here bash -e -c "$commands" 2>/dev/null | tr -d '\r')
[ "$out" = "1 1:2:5" ] || fail "the README's C example printed '$out', want '1 1:2:5'"
passed=$((passed + 1))

# The same host through zv3trace.dll, set up as the README says: the same
# output, and its trace replays clean beside the library.
(cd "$example" && mv zv3.dll zv3-traced.dll && cp bin/zv3trace.dll zv3.dll)
out=$(cd "$example" && wine_here wine host.exe 2>/dev/null | tr -d '\r')
[ "$out" = "1 1:2:5" ] || fail "the C example through zv3trace.dll printed '$out', want '1 1:2:5'"
trace=$(ls "$example"/zv3trace-*.txt 2>/dev/null | head -n1)
[ -n "$trace" ] || fail "no trace beside host.exe"
out=$("$source/tests/wine-run.sh" "$example/bin/zv3verify.exe" --replay "$trace" "$example/zv3-traced.dll" 2>&1 | tr -d '\r')
grep -q '^2 passed, 0 failed$' <<<"$out" || fail "the C example's trace did not replay clean: $out"
passed=$((passed + 1))

# A version of another major number is refused.
sed -i 's/find_package(zv3 1.0 /find_package(zv3 2.0 /' "$example/examples/CMakeLists.txt"
if cmake -S "$example/examples" -B "$work/examples-2.0" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    >/dev/null 2>&1; then
    fail "find_package(zv3 2.0) accepted a version 1 package"
fi
passed=$((passed + 1))
echo "install and package: $passed passed, 0 failed ($(basename "$zip"))"
