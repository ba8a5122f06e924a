#!/usr/bin/env bash
# zv3trace.dll and its replay at scale: 8 threads x 100,000 calls and 16 x
# 50,000 at once give every call once, each thread's in order; six default
# runs of one program (600 MB) replay in well under 1 GiB; 100,000
# conflicting records of one call are one finding, in seconds; a line of
# 19 MB and a trace with CR line ends are one unreadable line each, said
# in a few lines; running out of memory is exit 8.
#   trace_scale_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/trace_setup.sh"

traced=$work/traced
traced_folder "$traced" trace_host.exe zv3verify.exe

# Every call once, and each thread's calls in the order it made them (its
# operands grow: the block's high word, then its low word, as hex).
for shape in "8 100000" "16 50000"; do
    read -r threads calls <<<"$shape"
    trace=$work/threads.txt
    rm -f "$trace"
    ZV3TRACE_FILE=$trace "$run" "$traced/trace_host.exe" "$calls" exit "$threads" >/dev/null 2>&1
    summary=$(grep '^t=' "$trace" | awk -v calls="$calls" '
        { split($4, w, /[=,]/); key = w[3] w[2]; n[$1]++; if (key <= last[$1]) disorder++; last[$1] = key; lines++ }
        END { for (t in n) { threads++; if (n[t] != calls) wrong++ }
              printf "%d lines, %d threads, %d short, %d out of order\n", lines, threads, wrong, disorder }')
    unique=$(grep '^t=' "$trace" | sort -u | wc -l)
    if [ "$summary" = "$((threads * calls)) lines, $threads threads, 0 short, 0 out of order" ] \
       && [ "$unique" = $((threads * calls)) ] && ! grep -q '^# cut:' "$trace"; then
        ok
    else
        bad "$threads threads x $calls calls: $summary, $unique distinct"; grep '^# cut' "$trace"
    fi
done

# Six default runs of one program, each cut at 100 MB: the replay reads
# them as a stream, keeping each distinct record once.
trace=$work/six.txt
for n in 1 2 3 4 5 6; do
    ZV3TRACE_FILE=$trace "$run" "$traced/trace_host.exe" 1000000 exit >/dev/null 2>&1
done
size=$(stat -c %s "$trace")
/usr/bin/time -f '%M' -o "$work/memory.txt" "$run" "$traced/zv3verify.exe" --replay "$trace" "$traced/zv3-traced.dll" \
    > "$work/six-out.txt" 2>&1
code=$?
kb=$(tail -n1 "$work/memory.txt")
if [ "$code" = 0 ] && [ "$size" -gt 600000000 ] && [ "$kb" -lt $((1024 * 1024)) ] \
   && [ "$(grep -c '^# cut: this run.s lines reached ZV3TRACE_MAX_MB' "$trace")" = 6 ] \
   && grep -qE '^[1-9][0-9]{5} passed, 0 failed' "$work/six-out.txt"; then
    ok
    echo "six default runs: $size bytes replayed in $((kb / 1024)) MB"
else
    bad "six default runs ($size bytes): exit $code, $kb KB"; tail -n5 "$work/six-out.txt"
fi
rm -f "$trace"

# 100,000 records of one call, each with another result: one finding that
# says how many and where the first few are.
{
    head -n 8 "$work/threads.txt"
    awk 'BEGIN { for (i = 0; i < 100000; i++) printf "t=1 iI11IIi1Ii cw=027F w=00000005 int32=%08X (%d) flags=00\n", i, i }'
} > "$work/conflicts.txt"
start=$(date +%s)
out=$("$run" "$traced/zv3verify.exe" --replay "$work/conflicts.txt" "$traced/zv3-traced.dll" 2>&1)
code=$?
seconds=$(($(date +%s) - start))
if [ "$code" = 4 ] && [ "$seconds" -lt 60 ] && [ "$(grep -c FAIL <<<"$out")" = 1 ] \
   && grep -q 'FAIL line 9: Vorbask_A07E3B6D_8_iI11IIi1Ii .*this DLL keeps the rules and gives 5 .*; line 9 of the trace recorded 0 .*(99999 of the outcomes differ); 100000 different outcomes were recorded for this one call (the first at lines 9, 10, 11, 12 and 13)' <<<"$out"; then
    ok
else
    bad "100,000 conflicting records (exit $code, $seconds s):"; echo "$out" | tail -5 | cut -c1-600
fi

# A line of 19 MB of spaces, and a trace with CR line ends (one line of
# 3 MB): each one unreadable line, named, in a few short lines.
{ head -n 12 "$work/threads.txt"; head -c 19000000 /dev/zero | tr '\0' ' '; echo; } > "$work/long.txt"
{ head -n 12 "$work/threads.txt"; sed -n '13,30000p' "$work/threads.txt" | tr '\n' '\r'; } > "$work/cr.txt"
while IFS='|' read -r file said; do
    "$run" "$traced/zv3verify.exe" --replay "$work/$file" "$traced/zv3-traced.dll" > "$work/out.txt" 2>&1
    code=$?
    out_size=$(stat -c %s "$work/out.txt")
    if [ "$code" = 5 ] && [ "$out_size" -lt 20000 ] && grep -q "$said" "$work/out.txt"; then
        ok
    else
        bad "replay of $file (exit $code, $out_size bytes said):"; head -c 2000 "$work/out.txt"
    fi
done <<'TABLE'
long.txt|line 13: a line of 19000001 bytes, longer than any the shim writes (131072 at most), beginning " \{80\}"
cr.txt|line 13: a line of [0-9]* bytes, longer than any the shim writes (131072 at most), beginning "t=[0-9]* II111iiIiI cw=027F w=0000000
TABLE

# More distinct records than a 32-bit process can hold (40 million, fed
# through a pipe): running out of memory is said as such, exit 8.
mkfifo "$work/endless.txt"
{ head -n 8 "$work/threads.txt"
  awk 'BEGIN { for (i = 0; i < 40000000; i++) printf "t=1 iI11IIi1Ii cw=027F w=%08X int32=%08X (%d) flags=00\n", i, i, i }'
} > "$work/endless.txt" 2>/dev/null &
writer=$!
out=$("$run" "$traced/zv3verify.exe" --replay "$work/endless.txt" "$traced/zv3-traced.dll" 2>&1)
code=$?
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
if [ "$code" = 8 ] && grep -q '^zv3verify: out of memory: the trace.s distinct records .* there is no verdict' <<<"$out"; then
    ok
else
    bad "a trace of more distinct records than memory holds (exit $code):"; echo "$out" | tail -3
fi

echo "zv3trace at scale: $passed passed, $failed failed"
[ "$failed" = 0 ]
