#!/usr/bin/env bash
# cmake --install and the zip give bin/, include/ and lib/; a CMake project
# that uses the installed package (find_package, zv3::zv3) builds and runs.
#   install_test.sh BUILD_DIR PACKAGE_NAME     (PACKAGE_NAME: zv3-VERSION-win32)
set -eu
build=$(cd "$1" && pwd)
package=$2
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
want="bin/zv3.dll bin/zv3call.exe bin/zv3trace.dll bin/zv3verify.exe include/zv3.h lib/cmake/zv3/zv3Config.cmake lib/cmake/zv3/zv3ConfigVersion.cmake lib/libzv3.dll.a lib/zv3.def lib/zv3.lib"
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/root" >/dev/null
got=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$got" = "$want " ] || fail "install layout: got '$got', want '$want '"
cmp "$build/zv3.dll" "$work/root/bin/zv3.dll"
passed=$((passed + 1))

# The zip: one folder named for the version, the install tree, the README,
# LICENSE, CHANGELOG.md and SHA256SUMS that check out; beside it its own
# SHA-256, checked with the README's command as written.
cmake --build "$build" --target zip >/dev/null
zip=$build/$package.zip
check_zip=$(grep -oE '^sha256sum -c zv3-[0-9.]+-win32\.zip\.sha256$' "$source/package/README.md")
[ "$check_zip" = "sha256sum -c $package.zip.sha256" ] || fail "the README's zip check is '$check_zip'"
(cd "$build" && $check_zip >/dev/null) || fail "$check_zip"
mkdir "$work/unzipped"
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/unzipped"
[ "$(ls "$work/unzipped")" = "$package" ] || fail "zip top folder: $(ls "$work/unzipped")"
listing=$(cd "$work/unzipped/$package" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$listing" = "CHANGELOG.md LICENSE README.md SHA256SUMS $want " ] || fail "zip layout: got '$listing'"
cmp "$work/unzipped/$package/LICENSE" "$source/LICENSE" || fail "the zip's LICENSE"
grep -q '^MIT License$' "$source/LICENSE" || fail "LICENSE is not the MIT License"
(cd "$work/unzipped/$package" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS in the zip"
passed=$((passed + 1))

# Every relative link of the zip's README resolves inside the zip.
readme=$work/unzipped/$package/README.md
links=$(grep -oE '\]\([^)]+\)' "$readme" | sed 's/^](//; s/)$//; s/#.*//' | grep -vE '^([a-z]+:|$)' || true)
[ -n "$links" ] || fail "no relative link found in the zip's README (the check would check nothing)"
for link in $links; do
    [ -e "$work/unzipped/$package/$link" ] || fail "the zip's README links $link, which is not in the zip"
done
passed=$((passed + 1))

# A consumer of the CMake package, built with MinGW and run through Wine;
# $<TARGET_RUNTIME_DLLS:app> puts zv3.dll beside it.
mkdir "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(consumer C)
find_package(zv3 1.0 CONFIG REQUIRED)
add_executable(app app.c)
target_link_libraries(app PRIVATE zv3::zv3)
add_custom_command(TARGET app POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_RUNTIME_DLLS:app> $<TARGET_FILE_DIR:app>
    COMMAND_EXPAND_LISTS)
CMAKE
cat > "$work/consumer/app.c" <<'C'
#include <stdio.h>
#include "zv3.h"
int main(void) {
    printf("%g %ls\n", Vorbask_A07E3B6D_8_II111iiIiI(1.005, 2, 0, 0, 0), Vorbask_A07E3B6D_8_iIIiiiI1i1(3725));
    return 0;
}
C
# The README's way: zv3_DIR, with a toolchain file that limits package
# searches to its root, as many MinGW toolchain files do.
cp "$source/cmake/mingw-i686.cmake" "$work/toolchain.cmake"
echo 'set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)' >> "$work/toolchain.cmake"
sed -i "s|\${CMAKE_CURRENT_LIST_DIR}/../tests/wine-run.sh|$source/tests/wine-run.sh|" "$work/toolchain.cmake"
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -Dzv3_DIR="$work/root/lib/cmake/zv3" >/dev/null || fail "configuring the consumer with zv3_DIR"
cmake --build "$work/consumer/build" >/dev/null || fail "building the consumer"
[ -f "$work/consumer/build/zv3.dll" ] || fail "TARGET_RUNTIME_DLLS did not name zv3.dll"
out=$("$source/tests/wine-run.sh" "$work/consumer/build/app.exe" | tr -d '\r')
[ "$out" = "1 1:2:5" ] || fail "the consumer printed '$out', want '1 1:2:5'"
passed=$((passed + 1))

# Without zv3.dll beside it the host does not start, and the loader says why.
rm "$work/consumer/build/zv3.dll"
if out=$("$source/tests/wine-run.sh" "$work/consumer/build/app.exe" 2>&1); then
    fail "the consumer ran without zv3.dll: '$out'"
fi
grep -q 'zv3.dll.*not found' <<<"$out" || fail "no loader message naming zv3.dll: '$out'"
passed=$((passed + 1))

# The zip README's C example, built and run in the unpacked folder exactly
# as written there (wine in the project's prefix).
example=$work/example
cp -r "$work/unzipped/$package" "$example"
awk '/^```c$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$readme" > "$example/host.c"
commands=$(awk '/^```sh$/ { inside = 1; block = ""; next }
                inside && /^```$/ { inside = 0; if (block ~ /i686-w64-mingw32-gcc/) { printf "%s", block; exit } next }
                inside { block = block $0 "\n" }' "$readme")
grep -q 'wine host.exe' <<<"$commands" || fail "no C example commands in the zip's README"
out=$(cd "$example" && WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win32 \
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;winedevice.exe,plugplay.exe=d" \
      bash -e -c "$commands" 2>/dev/null | tr -d '\r')
[ "$out" = "1 1:2:5" ] || fail "the README's C example printed '$out', want '1 1:2:5'"
passed=$((passed + 1))

# The same host through zv3trace.dll, set up as the README says: the same
# output, and its trace replays clean beside the library.
(cd "$example" && mv zv3.dll zv3-traced.dll && cp bin/zv3trace.dll zv3.dll)
out=$(cd "$example" && WINEPREFIX="$build/wine" WINEDEBUG=-all WINEARCH=win32 \
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;winedevice.exe,plugplay.exe=d" \
      wine host.exe 2>/dev/null | tr -d '\r')
[ "$out" = "1 1:2:5" ] || fail "the C example through zv3trace.dll printed '$out', want '1 1:2:5'"
trace=$(ls "$example"/zv3trace-*.txt 2>/dev/null | head -n1)
[ -n "$trace" ] || fail "no trace beside host.exe"
out=$("$source/tests/wine-run.sh" "$example/bin/zv3verify.exe" --replay "$trace" "$example/zv3-traced.dll" 2>&1 | tr -d '\r')
grep -q '^2 passed, 0 failed$' <<<"$out" || fail "the C example's trace did not replay clean: $out"
passed=$((passed + 1))

# A version of another major number is refused.
sed -i 's/find_package(zv3 1.0 /find_package(zv3 2.0 /' "$work/consumer/CMakeLists.txt"
if cmake -S "$work/consumer" -B "$work/consumer/build2" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -Dzv3_DIR="$work/root/lib/cmake/zv3" >/dev/null 2>&1; then
    fail "find_package(zv3 2.0) accepted a version 1 package"
fi
passed=$((passed + 1))
echo "install and package: $passed passed, 0 failed ($(basename "$zip"))"
