#!/usr/bin/env bash
# A trap through zv3trace.dll: a host at 0x1332 (as a Delphi program runs)
# that dies on the log of 0 dies the same way through the shim, and the
# trace holds that call with its trap before the host's own handlers see
# it; a signalling NaN handed back under 0x1332 is recorded with its trap
# left pending at the return.  The replay of such a trace passes beside
# the same library and fails, naming the export, beside a copy whose log
# of 0 raises nothing.  Skipped (77) where the x87 never traps.
#   trace_trap_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/trace_setup.sh"

direct=$work/direct traced=$work/traced
direct_folder "$direct" zv3verify.exe zv3call.exe trace_host.exe
traced_folder "$traced" zv3call.exe trace_host.exe

want=$("$run" "$direct/trace_host.exe" 6 trap 2>/dev/null)
want_code=$?
if grep -q '^no trap' <<<"$want"; then
    echo "skipped: this x87 never traps an unmasked exception (an emulated x87; a hardware x87 traps)"
    exit 77
fi
got=$("$run" "$traced/trace_host.exe" 6 trap 2>/dev/null)
got_code=$?
trace=$(ls "$traced"/zv3trace-*.txt 2>/dev/null | head -n1)
if [ "$got_code" = "$want_code" ] && [ "$got_code" != 0 ] && [ "$got" = "$want" ] \
   && [ "$(grep -c '^t=' "$trace")" = 7 ] \
   && grep '^t=' "$trace" | tail -n1 | grep -q '^t=[0-9]* 1IIiI1ii11 cw=13[37]2 w=00000000,00000000 trap=C000008E at=+[0-9A-F]\{8\} flags=04$'; then
    ok
else
    bad "a host that dies on the log of 0 (exit $got_code through the shim, $want_code without):"; cat "$trace"
fi
mv "$trace" "$work/log0.txt"

# A signalling NaN handed back under 0x1332: zv3call takes the trap at
# its first x87 instruction after the call, and says the same through the
# shim (but for the library's file name); the trace holds the call with
# its trap pending, and zv3call's masked call beside it.
want=$("$run" "$direct/zv3call.exe" iiIiIiiiii w:1 w:0x7FF00000 --cw 0x1332 2>&1)
want_code=$?
got=$("$run" "$traced/zv3call.exe" iiIiIiiiii w:1 w:0x7FF00000 --cw 0x1332 2>&1)
got_code=$?
got=${got//zv3-traced.dll+/zv3.dll+}
trace=$(ls "$traced"/zv3trace-*.txt 2>/dev/null | head -n1)
if [ "$got" = "$want" ] && [ "$got_code" = "$want_code" ] \
   && grep -q '^t=[0-9]* iiIiIiiiii cw=13[37]2 w=00000001,7FF00000,00000000 real=none pending=C0000090 at=+[0-9A-F]\{8\} flags=01$' "$trace"; then
    ok
else
    bad "a signalling NaN handed back under 0x1332:"; diff <(echo "$want") <(echo "$got"); cat "$trace"
fi
cat "$work/log0.txt" "$trace" > "$work/traps.txt"

out=$("$run" "$direct/zv3verify.exe" --replay "$work/traps.txt" 2>&1)
if [ $? = 0 ] && grep -q '^9 passed, 0 failed' <<<"$out" && grep -q 'trace:     9 calls, .*, 2 traps' <<<"$out"; then
    ok
else
    bad "replay of the traps beside the library:"; echo "$out" | tail -8
fi
out=$("$run" "$direct/zv3verify.exe" --replay "$work/traps.txt" "$build/faulty/log_of_zero_raises_nothing/zv3.dll" 2>&1)
if [ $? = 1 ] && grep -q 'FAIL line 15: Vorbask_A07E3B6D_8_1IIiI1ii11 cw 0x13[37]F D0 = 0 .*did not raise zero divide, which its rule raises here; the trace recorded x87 zero divide (0xC000008E), raised at +0x[0-9A-F]\{8\} in the traced library, taken inside the call' <<<"$out" \
   && grep -q '^8 passed, 1 failed' <<<"$out"; then
    ok
else
    bad "replay of the traps beside a copy whose log of 0 raises nothing:"; echo "$out" | tail -8
fi
# The trace against the rules: a recorded trap where this DLL takes none is
# a finding about the traced library (exit 4); so is a trap recorded as
# pending where this DLL takes it inside.
while IFS='|' read -r from to said; do
    sed "s/$from/$to/" "$work/traps.txt" > "$work/other.txt"
    out=$("$run" "$direct/zv3verify.exe" --replay "$work/other.txt" 2>&1)
    if [ $? = 4 ] && grep -q "$said" <<<"$out"; then ok; else bad "replay of a trace with $to:"; echo "$out" | tail -5; fi
done <<'TABLE'
real=3FF62E42FEFA39EF (1.3862943611198906e0) flags=00|trap=C0000091 at=+00001000 flags=08|this DLL keeps the rules and gives no trap; the trace recorded x87 overflow (0xC0000091), raised at +0x00001000
trap=C000008E at=|real=FFF0000000000000 (-inf) pending=C000008E at=|keeps the rules and gives x87 zero divide (0xC000008E) raised by .*taken inside the call.*; the trace recorded x87 zero divide (0xC000008E), raised at .*left pending at the return
TABLE

echo "zv3trace traps: $passed passed, $failed failed"
[ "$failed" = 0 ]
