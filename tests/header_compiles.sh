#!/usr/bin/env bash
# zv3.h compiles without warnings as C and as C++, with MinGW GCC and with
# clang in MSVC mode, and stops a 64-bit build with its own #error.
#   header_compiles.sh HEADER MINGW_GCC CLANG
set -u
header=$1 gcc=$2 clang=$3
passed=0 failed=0
try() {  # try WHAT COMMAND...: the command must succeed with no output
    local what=$1 out
    shift
    if out=$("$@" 2>&1) && [ -z "$out" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n%s\n' "$what" "$out"
    fi
}
for lang in c c++; do
    try "MinGW GCC, $lang" "$gcc" -x "$lang" -fsyntax-only -Wall -Wextra -pedantic "$header"
    try "clang MSVC mode, $lang" "$clang" --target=i686-pc-windows-msvc -x "$lang" -fsyntax-only -Wall -Wextra "$header"
done
out=$("$clang" --target=x86_64-pc-windows-msvc -x c -fsyntax-only "$header" 2>&1)
if grep -q 'zv3.dll is a 32-bit x86 Windows DLL' <<<"$out"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    printf 'FAIL: a 64-bit build did not stop with the #error:\n%s\n' "$out"
fi
echo "header: $passed passed, $failed failed"
[ "$failed" = 0 ]
