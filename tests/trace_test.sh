#!/usr/bin/env bash
# zv3trace.dll in front of zv3.dll, as a user sets it up: the library
# renamed zv3-traced.dll, the shim copied in as zv3.dll.  Calls give what
# they give without it; its trace replays clean beside the library and
# fails beside a broken copy; a host that crashes or is terminated leaves
# every call it made in the trace; zv3verify beside the shim checks the
# library it forwards to.  Each way it can go wrong says so where a user
# looks: a trace that cannot be opened, a filter with words that are not
# exports, the shim tracing itself, a missing traced library; a replay
# judges the recorded separator, an older traced library, conflicting
# records, cut, truncated, BOM and UTF-16 traces, files that are no trace
# and an unknown format as documented; a run after one that ended inside a
# line starts a line of its own; the traced library is taken by its full
# path only, long ones included; the header names any word of
# ZV3TRACE_EXPORTS that is no export, whatever its length; the replay reads
# only what the shim writes.  The shim is a DLL of KERNEL32 alone with no C
# runtime or TLS directory.
#   trace_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/trace_setup.sh"

direct=$work/direct traced=$work/traced
direct_folder "$direct" zv3call.exe zv3verify.exe
traced_folder "$traced" zv3call.exe zv3verify.exe trace_host.exe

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
if [ -n "$trace" ] && grep -q '^t=[0-9]* II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20$' "$traced"/zv3trace-*.txt \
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
if [ $? = 1 ] && grep -q 'FAIL line [0-9]*: Vorbask_A07E3B6D_8_iii1ii1IIi cw 0x027F .*got 0 (0x0000000000000000), want -0 .*the trace recorded -0' <<<"$out" \
   && grep -q 'does NOT behave as specified' <<<"$out"; then
    ok
else
    bad "replay beside a broken copy:"; echo "$out"
fi

# A host that crashes, and one that ends itself with TerminateProcess, after
# 52 calls: the trace holds every call, and replays clean.
for how in crash terminate; do
    rm -f "$traced"/zv3trace-*.txt
    "$run" "$traced/trace_host.exe" 52 "$how" >/dev/null 2>&1
    code=$?
    trace=$(ls "$traced"/zv3trace-*.txt 2>/dev/null | head -n1)
    calls=$(grep -c '^t=' "$trace" 2>/dev/null)
    out=$("$run" "$direct/zv3verify.exe" --replay "$trace" "$direct/zv3.dll" 2>&1)
    if [ "$code" != 0 ] && [ "$calls" = 52 ] && grep -q '^52 passed, 0 failed' <<<"$out" \
       && grep -q 'trace:     52 calls' <<<"$out"; then
        ok
    else
        bad "a host that ends with $how after 52 calls (exit $code) left $calls calls:"; echo "$out" | tail -5
    fi
done

# zv3verify beside the shim says so and checks the library the shim
# forwards to; nothing is traced.
rm -f "$traced"/zv3trace-*.txt
out=$("$run" "$traced/zv3verify.exe" --quick 2>&1)
if [ $? = 0 ] && grep -q 'zv3\.dll is zv3trace\.dll, the shim that records calls; it forwards to .*zv3-traced\.dll, which is checked instead' <<<"$out" \
   && grep -q '^file: .*zv3-traced\.dll' <<<"$out" && grep -qE '^[1-9][0-9]* passed, 0 failed' <<<"$out" \
   && ! ls "$traced"/zv3trace-*.txt >/dev/null 2>&1; then
    ok
else
    bad "zv3verify beside the shim:"; echo "$out" | tail -20
fi

# A trace cut by ZV3TRACE_MAX_MB replays clean and says it was cut; a later
# run with a larger limit adds its calls after the cut.
trace=$work/cut.txt
ZV3TRACE_MAX_MB=1 ZV3TRACE_FILE=$trace "$run" "$traced/trace_host.exe" 9000 exit >/dev/null 2>&1
size=$(stat -c %s "$trace")
if [ "$size" -le $((1024 * 1024)) ] && tail -n1 "$trace" | grep -q "^# cut: this run's lines reached ZV3TRACE_MAX_MB" \
   && grep -q "^# limit: 1 MB for this run's lines" "$trace"; then
    ok
else
    bad "the trace was not cut at 1 MB ($size bytes)"; tail -n2 "$trace"
fi
out=$("$run" "$direct/zv3verify.exe" --replay "$trace" 2>&1)
if [ $? = 0 ] && grep -qE '^[1-9][0-9]* passed, 0 failed' <<<"$out" && grep -q '(the trace was cut)' <<<"$out"; then
    ok
else
    bad "replay of a cut trace:"; echo "$out" | tail -20
fi
before=$(grep -c '^t=' "$trace")
ZV3TRACE_MAX_MB=2 ZV3TRACE_FILE=$trace "$run" "$traced/trace_host.exe" 5 exit >/dev/null 2>&1
if [ "$(grep -c '^t=' "$trace")" = $((before + 5)) ] && tail -n1 "$trace" | grep -q '^t=.* II111iiIiI '; then
    ok
else
    bad "a cut trace did not grow again"; tail -n3 "$trace"
fi

# A trace recorded with the separator "." (Finnish settings) replays clean
# where it is ":", saying how the time texts were judged; a time text that
# differs from what the rules give with the recorded separator is a finding
# about the traced library (exit 4).
rm -f "$traced"/zv3trace-*.txt
LC_ALL=fi_FI.UTF-8 "$run" "$traced/zv3call.exe" iIIiiiI1i1 i:3725 >/dev/null 2>&1
cat "$traced"/zv3trace-*.txt > "$work/separator.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/separator.txt" 2>&1)
if [ $? = 0 ] && grep -q 'text="1\.2\.5"' "$work/separator.txt" && grep -q '^1 passed, 0 failed' <<<"$out" \
   && grep -q 'separator: "\." (recorded in the trace); this machine.s is ":"' <<<"$out"; then
    ok
else
    bad "replay of a trace with the separator \".\":"; echo "$out" | tail -8
fi
sed 's/text="1\.2\.5"/text="1.2.6"/' "$work/separator.txt" > "$work/separator-other.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/separator-other.txt" 2>&1)
if [ $? = 4 ] && grep -q 'this DLL keeps the rules and gives "1\.2\.5" with the recorded separator .*the trace recorded "1\.2\.6"' <<<"$out"; then
    ok
else
    bad "replay of a time text that differs with the recorded separator:"; echo "$out" | tail -8
fi

# A trace of an older library whose ln 1 is -0 rounding down, replayed
# beside today's: a finding about the traced library (exit 4), not a
# failure of this DLL; two records of one call with different results are
# each judged and named as a conflict.
rm -f "$traced"/zv3trace-*.txt
ZV3TRACE_DLL="$build/faulty/log_of_one/zv3.dll" "$run" "$traced/zv3call.exe" 1IIiI1ii11 d:1 --rounding down >/dev/null 2>&1
cat "$traced"/zv3trace-*.txt > "$work/older.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/older.txt" 2>&1)
if [ $? = 4 ] && grep -q 'FAIL line [0-9]*: Vorbask_A07E3B6D_8_1IIiI1ii11 cw 0x067F .*this DLL keeps the rules and gives 0 .*the trace recorded -0 .*the traced library gave something else' <<<"$out" \
   && grep -q 'keeps the rules for every call replayed, but the trace recorded other results for 1 export' <<<"$out" \
   && ! grep -q 'does NOT behave' <<<"$out"; then
    ok
else
    bad "replay of an older library's trace:"; echo "$out" | tail -8
fi
{ cat "$work/older.txt"; grep '^t=' "$work/older.txt" | sed 's/real=8000000000000000 (-0)/real=0000000000000000 (0)/'; } > "$work/conflict.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/conflict.txt" 2>&1)
if [ $? = 4 ] && grep -q '2 different outcomes were recorded for this one call (at lines [0-9]* and [0-9]*)' <<<"$out" \
   && grep -q '^0 passed, 1 failed' <<<"$out" && grep -q 'line [0-9]* of the trace recorded -0 .*(1 of the outcomes differ)' <<<"$out"; then
    ok
else
    bad "replay of two records of one call that differ:"; echo "$out" | tail -8
fi

# Lines that cannot be read are named and skipped, the rest replayed (exit
# 5): a malformed line, a trace cut inside its last line.  A byte-order
# mark and UTF-16 are read; a format this zv3verify does not know is
# refused (exit 2).
{ head -n 16 "$work/calls.txt"; echo "t=1 II111iiIiI cw=027F w=00000000 real=0000000000000000 flags=00"; } > "$work/bad.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/bad.txt" 2>&1)
if [ $? = 5 ] && grep -q 'line 17: 1 words, but II111iiIiI takes 6' <<<"$out" && grep -q '1 line of the trace could not be read and was skipped' <<<"$out" \
   && grep -qE '^[1-9][0-9]* passed, 0 failed' <<<"$out"; then
    ok
else
    bad "malformed line:"; echo "$out" | tail -8
fi
head -c -30 "$work/calls.txt" > "$work/truncated.txt"
last=$(wc -l < "$work/calls.txt")
out=$("$run" "$direct/zv3verify.exe" --replay "$work/truncated.txt" 2>&1)
if [ $? = 5 ] && grep -q "line $last: truncated: the trace ends inside this line" <<<"$out"; then
    ok
else
    bad "truncated trace:"; echo "$out" | tail -8
fi
{ printf '\xEF\xBB\xBF'; cat "$work/calls.txt"; } > "$work/bom.txt"
iconv -f UTF-8 -t UTF-16 "$work/calls.txt" > "$work/utf16.txt"
iconv -f UTF-8 -t UTF-16LE "$work/calls.txt" > "$work/utf16le.txt"
iconv -f UTF-8 -t UTF-16BE "$work/calls.txt" > "$work/utf16be.txt"
for encoded in bom utf16 utf16le utf16be; do
    out=$("$run" "$direct/zv3verify.exe" --replay "$work/$encoded.txt" 2>&1)
    if [ $? = 0 ] && grep -q 'trace:     10 calls, 10 distinct' <<<"$out" && grep -q 'encoding:  .*\(byte-order mark\|UTF-16\)' <<<"$out"; then
        ok
    else
        bad "trace with $encoded:"; echo "$out" | tail -8
    fi
done
# A file that is no trace is called that; a trace whose first run lost its
# start is told apart.
echo hello > "$work/hello.txt"
{ grep '^t=' "$work/calls.txt" | head -n 1; cat "$work/calls.txt"; } > "$work/headless.txt"
while IFS='|' read -r file said; do
    out=$("$run" "$direct/zv3verify.exe" --replay "$work/$file" 2>&1)
    if [ $? = 2 ] && grep -q "$said" <<<"$out"; then ok; else bad "replay of $file:"; echo "$out" | tail -3; fi
done <<'TABLE'
hello.txt|hello\.txt is not a zv3trace file: it has no '# zv3trace format' line\. Nothing was replayed\.
headless.txt|headless\.txt line 1: a call before any "# zv3trace format N" line: the start of this run's trace is missing
TABLE
sed 's/^# zv3trace format 3$/# zv3trace format 99/' "$work/calls.txt" > "$work/format99.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/format99.txt" 2>&1)
if [ $? = 2 ] && grep -q 'format99\.txt line 1: trace format "99"; this zv3verify reads formats 1 to 3' <<<"$out"; then
    ok
else
    bad "unknown format:"; echo "$out" | tail -4
fi

# A trace of format 2 (no traps) still replays; a trap in it is no line of
# that format, and a call recorded under a setting where the rules trap
# is skipped, since format 2 recorded something else in the trap's place.
sed 's/^# zv3trace format 3$/# zv3trace format 2/' "$work/calls.txt" > "$work/format2.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/format2.txt" "$direct/zv3.dll" 2>&1)
if [ $? = 0 ] && grep -q '^10 passed, 0 failed' <<<"$out" && grep -q 'format 2, traced ' <<<"$out"; then
    ok
else
    bad "replay of a trace of format 2:"; echo "$out" | tail -4
fi
{ head -n 8 "$work/format2.txt"
  echo 't=1 1IIiI1ii11 cw=1372 w=00000000,00000000 trap=C000008E at=+00002051 flags=04'
  echo 't=1 iiIiIiiiii cw=1372 w=00000001,7FF00000,00000000 real=0000000000000000 (0) flags=01'
  echo 't=1 1IIiI1ii11 cw=027F w=00000000,3FF00000 real=0000000000000000 (0) flags=00'; } > "$work/format2-traps.txt"
out=$("$run" "$direct/zv3verify.exe" --replay "$work/format2-traps.txt" "$direct/zv3.dll" 2>&1)
if [ $? = 5 ] && grep -q 'line 9: a trap result, but 1IIiI1ii11 returns real' <<<"$out" \
   && grep -q 'SKIP .*recorded in trace format 2, which writes no traps: under this setting the rules take x87 invalid operation (0xC0000090)' <<<"$out" \
   && grep -q '^1 passed, 0 failed, 1 skipped' <<<"$out"; then
    ok
else
    bad "replay of traps in a trace of format 2:"; echo "$out" | tail -6
fi

# A trace that cannot be opened: the host goes on as without the shim, and
# zv3trace-error.txt beside the shim names the path and Windows' reason.
for target in "$work/no such folder/t.txt" "$work"; do
    rm -f "$traced/zv3trace-error.txt"
    out=$(ZV3TRACE_FILE="$target" "$run" "$traced/zv3call.exe" II111iiIiI d:1.005 i:2 2>&1)
    if [ $? = 0 ] && grep -q 'result: 1 ' <<<"$out" \
       && grep -q "^zv3trace: cannot open the trace .* that ZV3TRACE_FILE names: .*(error [0-9]*); calls go on to the traced library but are not recorded" "$traced/zv3trace-error.txt"; then
        ok
    else
        bad "a trace that cannot be opened ($target):"; echo "$out"; cat "$traced/zv3trace-error.txt"
    fi
done

# ZV3TRACE_EXPORTS: tags and full names, separated by commas, semicolons
# or spaces; the header shows what it records and names what is no export.
rm -f "$traced"/zv3trace-*.txt
ZV3TRACE_EXPORTS="II111iiIiI; Vorbask_A07E3B6D_8_iIIiiiI1i1,ii111iiIiI nothing" \
    "$run" "$traced/zv3call.exe" II111iiIiI d:1.005 i:2 >/dev/null 2>&1
ZV3TRACE_EXPORTS="iIIiiiI1i1 II11111111" "$run" "$traced/zv3call.exe" iiIiIiiiii w:1 w:0 >/dev/null 2>&1
if grep -q '^# exports: II111iiIiI iIIiiiI1i1 (from ZV3TRACE_EXPORTS; not exports, ignored: ii111iiIiI nothing; tags are case-sensitive)$' "$traced"/zv3trace-*.txt \
   && [ "$(cat "$traced"/zv3trace-*.txt | grep -c '^t=')" = 1 ] && grep -q '^t=.* II111iiIiI ' "$traced"/zv3trace-*.txt; then
    ok
else
    bad "ZV3TRACE_EXPORTS:"; cat "$traced"/zv3trace-*.txt
fi

# A filter that names no export records nothing: the shim says so in
# zv3trace-error.txt, with the tag nearest each word, and a replay of the
# empty trace says why it is empty.
rm -f "$traced"/zv3trace-*.txt
ZV3TRACE_EXPORTS="ii111iiIiI,zzz" "$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 >/dev/null 2>&1
if grep -q '^zv3trace: ZV3TRACE_EXPORTS names no export, so no call is recorded: ii111iiIiI (nearest: II111iiIiI) zzz (no tag is near)\. Tags are case-sensitive' "$traced/zv3trace-error.txt" \
   && grep -q '^# exports: none ' "$traced"/zv3trace-[0-9]*.txt \
   && "$run" "$direct/zv3verify.exe" --replay "$(ls "$traced"/zv3trace-[0-9]*.txt)" 2>&1 |
      grep -q 'holds no calls: its "# exports: none" line says that ZV3TRACE_EXPORTS named no export'; then
    ok
else
    bad "ZV3TRACE_EXPORTS that names no export:"; cat "$traced"/zv3trace-*.txt
fi

# The shim refuses to trace itself, named by ZV3TRACE_DLL or copied in as
# zv3-traced.dll: it does not load, and says why.
rm -f "$traced/zv3trace-error.txt"
out=$(ZV3TRACE_DLL=zv3.dll "$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 2>&1)
if [ $? = 3 ] && grep -q 'is this shim (zv3trace\.dll) itself, not zv3\.dll: it would call itself without end' "$traced/zv3trace-error.txt"; then
    ok
else
    bad "the shim tracing itself:"; echo "$out"; cat "$traced/zv3trace-error.txt"
fi
mkdir "$work/copied"
cp "$build/trace/zv3.dll" "$work/copied/zv3.dll"
cp "$build/trace/zv3.dll" "$work/copied/zv3-traced.dll"
cp "$build/zv3call.exe" "$work/copied/"
out=$("$run" "$work/copied/zv3call.exe" II111iiIiI d:1 i:0 2>&1)
if [ $? = 3 ] && grep -q 'zv3-traced\.dll is a copy of this shim (zv3trace\.dll), not zv3\.dll' "$work/copied/zv3trace-error.txt"; then
    ok
else
    bad "the shim tracing a copy of itself:"; echo "$out"; cat "$work/copied/zv3trace-error.txt"
fi

# A traced library named by a relative ZV3TRACE_DLL is recorded by the full
# path the loader found it at.
cp "$build/zv3.dll" "$traced/zv3-real.dll"
rm -f "$traced"/zv3trace-*.txt
(cd "$traced" && ZV3TRACE_DLL=zv3-real.dll "$run" ./zv3call.exe II111iiIiI d:1 i:0 >/dev/null 2>&1)
if grep -q '^# traced: [A-Z]:\\.*\\zv3-real\.dll, ' "$traced"/zv3trace-*.txt; then
    ok
else
    bad "a relative ZV3TRACE_DLL:"; grep '^# traced' "$traced"/zv3trace-*.txt
fi

# Without the traced library, with one that lacks an export, or loaded by
# zv3call itself with nothing beside it to trace, the shim does not load
# and writes no trace; the host's own error shows, and zv3trace-error.txt
# beside the shim says when, in which process and program, and why, with
# the step of the package README that fixes it.  The next run that loads
# removes it.
mkdir "$work/alone"
cp "$build/trace/zv3.dll" "$work/alone/zv3trace.dll"
rm -f "$traced/zv3-traced.dll" "$traced"/zv3trace-*.txt
while IFS='|' read -r folder dll said; do
    out=$(ZV3TRACE_DLL=$dll "$run" "$traced/zv3call.exe" ${folder:+--dll "$folder/zv3trace.dll"} II111iiIiI d:1 i:0 2>&1)
    code=$?
    errors=${folder:-$traced}/zv3trace-error.txt
    if [ "$code" = 3 ] && grep -q 'cannot load .*zv3\(trace\)\?\.dll' <<<"$out" \
       && ! ls "$traced"/zv3trace-[0-9]*.txt "$work"/alone/zv3trace-[0-9]*.txt >/dev/null 2>&1 \
       && grep -q '^zv3trace: [0-9-]* [0-9:]* UTC, process [0-9]*, .*zv3call\.exe:' "$errors" \
       && grep -q "$said"'.*(step 1 of "Record what your program calls" in the package README)' "$errors"; then
        ok
    else
        bad "the shim refusing to load ($said):"; echo "$out"; cat "$errors"; ls "$traced" "$work/alone"
    fi
done <<TABLE
||cannot load the traced library .*zv3-traced\.dll: .*(error 126)\. Put your program.s zv3\.dll beside the shim as zv3-traced\.dll
|$build/broken/missing/zv3.dll|the traced library .* does not export Vorbask_A07E3B6D_8_[1Ii]*: it is not the zv3\.dll your program calls, so the shim does not load\.
$work/alone||cannot load the traced library .*alone.zv3-traced\.dll
TABLE
cp "$build/zv3.dll" "$traced/zv3-traced.dll"
"$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 >/dev/null 2>&1
if [ ! -e "$traced/zv3trace-error.txt" ]; then ok; else bad "a good run left the old zv3trace-error.txt"; fi

# A run that ended inside a line (killed, or its volume full): the next
# run's header starts a line of its own, and the replay names the broken
# line as cut short and replays both runs' calls.
{ cat "$work/calls.txt"; printf 't=1 II111iiIiI cw=027F w=E147AE14,3FF01'; } > "$work/broken.txt"
ZV3TRACE_FILE=$work/broken.txt "$run" "$traced/zv3call.exe" II111iiIiI d:1.005 i:2 >/dev/null 2>&1
broken=$(($(wc -l < "$work/calls.txt") + 1))
runs=$(grep -c '^# zv3trace format 3$' "$work/calls.txt")
out=$("$run" "$direct/zv3verify.exe" --replay "$work/broken.txt" "$direct/zv3.dll" 2>&1)
if [ $? = 5 ] && [ "$(grep -c '^# zv3trace format 3$' "$work/broken.txt")" = $((runs + 1)) ] \
   && sed -n "$((broken + 1))p" "$work/broken.txt" | grep -q '^# zv3trace format 3$' \
   && grep -q "line $broken: cut short: the run that wrote it ended inside this line (" <<<"$out" \
   && grep -q 'trace:     11 calls, 10 distinct' <<<"$out"; then
    ok
else
    bad "a run after one that ended inside a line:"; tail -n 12 "$work/broken.txt"; echo "$out" | tail -5
fi

# The traced library by its full path only, also in a folder whose path is
# longer than MAX_PATH: beside the shim, or a bare ZV3TRACE_DLL in the
# shim's own folder; never one of the current folder or PATH.
long=$work/long
for i in 1 2 3 4 5 6 7 8 9 10 11 12; do long=$long/folder_with_a_rather_long_name_$i; done
mkdir -p "$long" "$work/current"
cp "$build/trace/zv3.dll" "$build/zv3call.exe" "$long/"
cp "$build/zv3.dll" "$long/zv3-traced.dll"
cp "$build/zv3.dll" "$work/current/zv3-traced.dll"
cp "$build/zv3.dll" "$work/current/elsewhere.dll"
long_windows="Z:${long//\//\\}"
(cd "$work/current" && "$run" "$long/zv3call.exe" II111iiIiI d:1 i:0 >/dev/null 2>&1)
if [ ${#long} -gt 300 ] && grep -qF "# traced: $long_windows\\zv3-traced.dll, " "$long"/zv3trace-*.txt; then
    ok
else
    bad "a traced library in a folder of ${#long} characters:"; grep '^# traced' "$long"/zv3trace-*.txt
fi
rm -f "$long/zv3-traced.dll" "$long"/zv3trace-*.txt
while IFS='|' read -r dll said; do
    out=$(cd "$work/current" && ZV3TRACE_DLL=$dll "$run" "$long/zv3call.exe" II111iiIiI d:1 i:0 2>&1)
    if [ $? = 3 ] && grep -qF "zv3trace: cannot load the traced library $long_windows\\$said: " "$long/zv3trace-error.txt" \
       && ! ls "$long"/zv3trace-[0-9]*.txt >/dev/null 2>&1; then
        ok
    else
        bad "no traced library beside a shim in a long folder (ZV3TRACE_DLL=$dll):"; echo "$out"; cat "$long/zv3trace-error.txt"
    fi
done <<'TABLE'
|zv3-traced.dll
elsewhere.dll|elsewhere.dll
TABLE

# The header names the words of ZV3TRACE_EXPORTS that are no exports, each
# as it was given, whatever its length (a word is named by its first 127
# characters).
letters=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ
words=$letters$letters$letters$letters$letters$letters
for length in 1 2 3 4 5 6 7 8 9 10 11 12 13 15 16 17 31 32 33 63 64 65 126 127 128 300; do
    word=${words:0:$length}
    shown=${word:0:127}
    rm -f "$traced"/zv3trace-*.txt
    ZV3TRACE_EXPORTS="II111iiIiI $word" "$run" "$traced/zv3call.exe" II111iiIiI d:1 i:0 >/dev/null 2>&1
    header=$(grep '^# exports: ' "$traced"/zv3trace-*.txt)
    if [ "$header" = "# exports: II111iiIiI (from ZV3TRACE_EXPORTS; not exports, ignored: $shown; tags are case-sensitive)" ]; then
        ok
    else
        bad "ZV3TRACE_EXPORTS with a word of $length characters: $header"
    fi
done

# The replay reads exactly what the shim writes: any other way of writing
# a call line is an unreadable line (exit 5), named, and the rest replay.
good='t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20'
while IFS='|' read -r line said; do
    { head -n 8 "$work/calls.txt"; echo "$good"; echo "$line"; } > "$work/strict.txt"
    out=$("$run" "$direct/zv3verify.exe" --replay "$work/strict.txt" "$direct/zv3.dll" 2>&1)
    if [ $? = 5 ] && grep -qF "line 10: $said" <<<"$out" && grep -q '^1 passed, 0 failed' <<<"$out"; then
        ok
    else
        bad "a call line written otherwise ($line):"; echo "$out" | tail -4
    fi
done <<'TABLE'
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=80|flags=80: the x87 has no such flag (the shim writes at most 3F)
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (2e0) flags=20|the decimal (2e0) is not the result's: real=3FF0000000000000 is (1e0)
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 flags=20|no decimal after the result real=3FF0000000000000
t=garbage II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20|the thread is not a decimal number of 32 bits: t=garbage
t=007 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20|the thread is not a decimal number of 32 bits: t=007
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000, real=3FF0000000000000 (1e0) flags=20|malformed words: w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000,
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3ff0000000000000 (1e0) flags=20|malformed result: real=3ff0000000000000
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20 |more after the flags:
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000 (1e0) flags=20 x|more after the flags: x
t=7 II111iiIiI cw=027F w=E147AE14,3FF0147A,00000002,00000000,00000000,00000000 real=3FF0000000000000  (1e0) flags=20|no decimal after the result real=3FF0000000000000
t=7 iIIiiiI1i1 cw=027F w=00000E8D text="1:\u0030:5" flags=00|not as zv3trace.dll writes this call: t=7 iIIiiiI1i1 cw=027F w=00000E8D text="1:\u0030:5" flags=00 where it writes t=7 iIIiiiI1i1 cw=027F w=00000E8D text="1:0:5" flags=00
TABLE

# The shim itself: one export for each row of the export table under the
# module name zv3.dll, KERNEL32 alone, no TLS directory, no C runtime
# sections.
exports=$(/usr/bin/python3 "$(dirname "$0")/../tools/export_table.py" count)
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
if [ "$out" = "zv3.dll $exports ['KERNEL32.DLL'] 0 []" ]; then ok; else bad "the shim's PE file: $out"; fi

echo "zv3trace: $passed passed, $failed failed"
[ "$failed" = 0 ]
