#!/usr/bin/env bash
# zv3trace.dll in front of zv3.dll, as a user sets it up: the library
# renamed zv3-traced.dll, the shim copied in as zv3.dll.  Calls give what
# they give without it, zv3verify passes beside it, its trace replays clean
# beside the library and fails beside a broken copy; a cut trace, a
# malformed line and a missing traced library behave as documented; the
# shim is a DLL of KERNEL32 alone with no C runtime or TLS directory.
#   trace_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
run="$(dirname "$0")/wine-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

direct=$work/direct traced=$work/traced
mkdir "$direct" "$traced"
cp "$build/zv3.dll" "$build/zv3call.exe" "$build/zv3verify.exe" "$direct/"
cp "$build/zv3.dll" "$traced/zv3-traced.dll"
cp "$build/trace/zv3.dll" "$traced/zv3.dll"
cp "$build/zv3call.exe" "$build/zv3verify.exe" "$traced/"

# The same calls, direct and through the shim: the same output, word for
# word (result bits, stack, x87 flags).
for call in "II111iiIiI d:1.005 i:2" "II11111111 d:1.7976931348623157e308" "iii1ii1IIi d:0 d:-0" \
            "1IIiI1ii11 d:-1 --rounding down" "iIIiiiI1i1 i:-1" "11II1i1II1 l:1000 i:1000 w:0 w:0 i:5" \
            "1iiIII1i1I" "iiIiIiiiii w:1 w:0x7FF00000" "1Iii111iIi --precision 64" "i11II1II11 i:300000000"; do
    # shellcheck disable=SC2086
    want=$("$run" "$direct/zv3call.exe" $call 2>&1)
    # shellcheck disable=SC2086
    got=$("$run" "$traced/zv3call.exe" $call 2>&1)
    if [ "$got" = "$want" ]; then ok; else bad "zv3call $call through the shim:"; diff <(echo "$want") <(echo "$got"); fi
done
trace=$(ls "$traced"/zv3trace-*.txt 2>/dev/null | head -n1)
if [ -n "$trace" ] && grep -q '^t=[0-9]* II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1) flags=20$' "$traced"/zv3trace-*.txt \
   && grep -q '^# traced: .*zv3-traced\.dll, [0-9]* bytes, SHA-256 [0-9a-f]\{64\}, version 1\.0\.0\.0$' "$trace"; then
    ok
else
    bad "no trace line or header for the calls:"; cat "$traced"/zv3trace-*.txt
fi

# The trace of those calls replays clean beside the library, and beside a
# copy whose larger-of gives the first of two equal operands it fails,
# naming the export.
cat "$traced"/zv3trace-*.txt > "$work/calls.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/calls.txt" "$direct/zv3.dll" 2>&1)
if [ $? = 0 ] && grep -qE '^10 passed, 0 failed' <<<"$out" && grep -q 'trace:     10 calls, 10 distinct' <<<"$out"; then
    ok
else
    bad "replay beside the library:"; echo "$out"
fi
out=$("$run" "$direct/zv3verify.exe" --replay "$work/calls.txt" "$build/faulty/zero_order/zv3.dll" 2>&1)
if [ $? = 1 ] && grep -q 'FAIL line [0-9]*: Vorbask_A07E3B6D_8_iii1ii1IIi cw 0x027F .*the DLL gave 0 (0x0000000000000000) .*the trace recorded -0' <<<"$out"; then
    ok
else
    bad "replay beside a broken copy:"; echo "$out"
fi

# zv3verify beside the shim passes; the trace, cut at 1 MB, replays clean.
rm -f "$traced"/zv3trace-*.txt
out=$(ZV3TRACE_MAX_MB=1 "$run" "$traced/zv3verify.exe" --quick 2>&1)
if [ $? = 0 ] && grep -qE '^[1-9][0-9]* passed, 0 failed' <<<"$out"; then ok; else bad "zv3verify beside the shim:"; echo "$out" | tail -20; fi
trace=$(ls "$traced"/zv3trace-*.txt | head -n1)
size=$(stat -c %s "$trace")
if [ "$size" -le $((1024 * 1024)) ] && grep -q '^# cut: the trace reached ZV3TRACE_MAX_MB' "$trace"; then
    ok
else
    bad "the trace was not cut at 1 MB ($size bytes)"
fi
out=$("$run" "$direct/zv3verify.exe" --replay "$trace" 2>&1)
if [ $? = 0 ] && grep -qE '^[1-9][0-9]* passed, 0 failed' <<<"$out" && grep -q '(the trace was cut)' <<<"$out"; then
    ok
else
    bad "replay of zv3verify's trace:"; echo "$out" | tail -20
fi

# A malformed line is named, exit 2.
{ head -n 7 "$work/calls.txt"; echo "t=1 II111iiIiI cw=027F w=00000000 real=0000000000000000 flags=00"; } > "$work/bad.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/bad.txt" 2>&1)
if [ $? = 2 ] && grep -q 'bad\.txt line 8: 1 words, but II111iiIiI takes 6' <<<"$out"; then ok; else bad "malformed trace:"; echo "$out"; fi

# Without the traced library, or with one that lacks an export, the shim
# does not load, and the host's own error shows; the reason is in the trace.
rm "$traced/zv3-traced.dll" "$traced"/zv3trace-*.txt
out=$("$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 2>&1)
if [ $? = 3 ] && grep -q 'cannot load .*zv3\.dll' <<<"$out" \
   && grep -q '^# error: cannot load the traced library .*zv3-traced\.dll' "$traced"/zv3trace-*.txt; then
    ok
else
    bad "the shim without its traced library:"; echo "$out"; cat "$traced"/zv3trace-*.txt
fi
out=$(ZV3TRACE_DLL="$build/broken/missing/zv3.dll" ZV3TRACE_FILE="$work/missing.txt" \
      "$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 2>&1)
if [ $? = 3 ] && grep -q '^# error: the traced library does not export Vorbask_A07E3B6D_8_' "$work/missing.txt"; then
    ok
else
    bad "the shim with a traced library that lacks exports:"; echo "$out"; cat "$work/missing.txt"
fi

# The shim itself: 102 exports under the module name zv3.dll, KERNEL32
# alone, no TLS directory, no C runtime sections.
out=$(/usr/bin/python3 - "$build/trace/zv3.dll" <<'PY'
import sys
import pefile
pe = pefile.PE(sys.argv[1])
exports = pe.DIRECTORY_ENTRY_EXPORT
dlls = sorted(e.dll.decode().upper() for e in pe.DIRECTORY_ENTRY_IMPORT)
sections = [s.Name.rstrip(b"\0").decode() for s in pe.sections]
print(exports.name.decode(), len(exports.symbols), dlls, pe.OPTIONAL_HEADER.DATA_DIRECTORY[9].Size,
      [s for s in sections if s in (".CRT", ".tls", ".eh_frame")])
PY
)
if [ "$out" = "zv3.dll 102 ['KERNEL32.DLL'] 0 []" ]; then ok; else bad "the shim's PE file: $out"; fi

echo "zv3trace: $passed passed, $failed failed"
[ "$failed" = 0 ]
