#!/usr/bin/env bash
# zv3call and zv3bench from the command line: results, errors and exit codes.
#   command_line_test.sh BUILD_DIR
set -u
build=$1
run="$(dirname "$0")/wine-run.sh"
passed=0 failed=0

# expect CODE PATTERN ARGS...: the program ARGS exits with CODE and prints PATTERN.
program=$build/zv3call.exe
expect() {
    local code=$1 pattern=$2
    shift 2
    local out rc
    out=$("$run" "$program" "$@" 2>&1)
    rc=$?
    out=${out//$'\r'/}
    if [ "$rc" = "$code" ] && grep -qE -- "$pattern" <<<"$out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $(basename "$program") $* (exit $rc, wanted $code and /$pattern/):"
        sed 's/^/    /' <<<"$out"
    fi
}

# expect_absent PATTERN ARGS...: the program ARGS prints no line matching PATTERN.
expect_absent() {
    local pattern=$1
    shift
    local out
    out=$("$run" "$program" "$@" 2>&1)
    out=${out//$'\r'/}
    if ! grep -qE -- "$pattern" <<<"$out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $(basename "$program") $* (printed /$pattern/):"
        sed 's/^/    /' <<<"$out"
    fi
}

expect 0 'result: 1 \(0x3FF0000000000000\)' II111iiIiI d:1.005 i:2
expect 0 'stack: balanced \(callee removed 24 bytes\)' Vorbask_A07E3B6D_8_II111iiIiI d:1.005 i:2
expect 0 'result: 0\.13 \(0x3FC0A3D70A3D70A4\)' II111iiIiI d:0.125 i:2
expect 0 'result: -2 \(0xFFFFFFFFFFFFFFFE\)' iIiI1I1i11 w:0xFFFFFFFE w:0xFFFFFFFF
expect 0 'result: 5000000000 ' iIiI1I1i11 l:5000000000
expect 0 'result: -1294967296 ' i11II1II11 i:300000000
expect 0 'result: "23:59:59"' iIIiiiI1i1 i:-1
expect 0 'stack: balanced \(caller removed 4 bytes\)' iIIiiiI1i1 i:-1
expect 0 'result: "Paused\.\.\. Remaining Time :"' 1iiIII1i1I
expect 0 'result: 0 \(0x0000000000000000\)' iiIiIiiiii          # missing words are zero
expect 0 'x87 control word 037F' --precision=64 iiIiIiiiii d:1
expect 0 'x87 control word 027F' --precision=53 iiIiIiiiii d:1
expect 0 'result: -2\.3025850929940455 \(0xC0026BB1BBB55515\)' --cw=067F 1Iii111iIi   # rounding down
expect 0 'x87 control word 067F' --cw=067F 1Iii111iIi
expect 0 'x87 flags raised: overflow, precision \(inexact\)' II11111111 d:1.7976931348623157e308
expect 0 'x87 flags raised: none' iiIiIiiiii d:1
expect 0 'Vorbask_A07E3B6D_8_1Iii111iIi +0  caller   real   natural_log\(0\.1\)' --list
expect 0 'Vorbask_A07E3B6D_8_II111iiIiI +6  callee   real   round_to_places\(D0, I2\)' --list
expect 0 'returns: seconds_left\(start_time\(I2\), minutes\(I5\), current_time\(L0\)\)' 11II1i1II1 l:1000 i:1000
expect 3 'no export named nope \(tags are case-sensitive; try --list\)' nope d:1   # no tag is close
expect 3 'no export named Vorbask_A07E3B6D_8_IIIIIIIIII' Vorbask_A07E3B6D_8_IIIIIIIIII
expect 2 'malformed argument d:1\.5x' II111iiIiI d:1.5x
expect 2 'i:3000000000: out of range for a 32-bit integer' II111iiIiI d:1 i:3000000000
expect 2 'i:99999999999: out of range for a 32-bit integer' II111iiIiI i:99999999999
expect 2 'd:1e999: beyond the binary64 range .*write d:inf' II111iiIiI d:1e999
expect 2 'd:1e-400: below the binary64 range, it would round to 0 .*write d:0' iiIiIiiiii d:1e-400
expect 2 'd:-0x1p-2000: below the binary64 range' iiIiIiiiii d:-0x1p-2000
expect 0 'D0 = 5e-324 \(0x0000000000000001\)' iiIiIiiiii d:3e-324    # rounds to the smallest subnormal
expect 0 'D0 = 1\.7976931348623157e\+308 \(0x7FEFFFFFFFFFFFFF\)' iiIiIiiiii d:1.7976931348623158e308
# A NaN is shown as it is written: quiet or signalling, and its payload.
expect 0 'D0 = snan:0x4000000000000 \(0x7FF4000000000000\)' iiIiIiiiii d:snan
expect 0 'D0 = -snan:0x5 \(0xFFF0000000000005\)' iiIiIiiiii d:-snan:0x5
expect 0 'x87 flags raised: invalid operation' iiIiIiiiii d:-snan:0x5
expect 0 'D0 = nan:0x123 \(0x7FF8000000000123\)' iiIiIiiiii d:nan:0x123
expect 0 'D0 = -nan \(0xFFF8000000000000\)' iiIiIiiiii d:-nan
expect 2 "d:snan:0: a NaN's payload is 1 to 0x7FFFFFFFFFFFF" iiIiIiiiii d:snan:0
expect 0 'I0 = 16 \(0x00000010\)' i11II1II11 i:0x10
expect 0 'I0 = -16 \(0xFFFFFFF0\)' i11II1II11 i:-0x10
expect 0 'I0 = -2 \(0xFFFFFFFE\)' i11II1II11 i:0xFFFFFFFE
expect 0 'I0 = 10 \(0x0000000A\)' i11II1II11 i:010                 # decimal, not octal
expect 2 'i:0x100000000: out of range for a 32-bit integer' i11II1II11 i:0x100000000
expect 0 'L0 = -1 \(0xFFFFFFFFFFFFFFFF\)' iIiI1I1i11 l:0xFFFFFFFFFFFFFFFF
expect 2 'w:4294967296: out of range for a 32-bit word' iiIiIiiiii w:4294967296
expect 2 'malformed argument q:1' II111iiIiI q:1
expect 2 'malformed argument w:-1' II111iiIiI w:-1
expect 2 'fill 2 words, but iI11IIi1Ii takes 1' iI11IIi1Ii i:1 i:2
expect 2 'fill 2 words, but 1Iii111iIi takes 0' 1Iii111iIi d:0.1
expect 2 'usage: zv3call'
expect 2 'unknown option --fast' --fast iiIiIiiiii
expect 3 'the closest is II111iiIiI;' ii111iiIiI d:1.005 i:2            # tags are case-sensitive
expect 3 'the closest is II111iiIiI;' vorbask_a07e3b6d_8_ii111iiIiI
expect 3 'the closest is iiII1iiiIi;' Vorbask_A07E3B6D_8_iiIIiiiiIi   # the nearest by letters
expect 3 'the closest is I1IIIIIII1;' IIIIIIIIII
expect 0 'x87 control word 047F' --precision=24 --rounding=down iiIiIiiiii d:1
expect 0 'x87 control word 0E7F' --rounding=zero iiIiIiiiii d:1
expect 0 'x87 control word 037F' II111iiIiI d:1.005 i:2 --precision=64  # options anywhere
expect 0 'result: 1 \(0x3FF0000000000000\)' II111iiIiI --cw=027F d:1.005 i:2
expect 0 'Exit codes: 0 the call came back sound' -h
expect 0 'd:REAL +a binary64' --help
expect 0 'usage: zv3call' '/?'
expect 0 'usage: zv3call' -?
expect 0 'usage: zv3call' /help
expect 0 '^zv3call 1\.0\.0\.0 \(source revision ([0-9a-f]{12}|unknown)\)$' --version
expect 0 '^zv3call 1\.0\.0\.0 ' /version
# Which word each value fills, and a value in a word the export ignores.
expect 0 'w2  = 0x000003E8  I2 = 1000' 11II1i1II1 l:1000 i:1000 i:5
expect 0 'warning: w3 holds 0x00000005, but 11II1i1II1 ignores w3' 11II1i1II1 l:1000 i:1000 i:5
expect 0 'w5  = 0x00000005  I5 = 5' 11II1i1II1 l:1000 i:1000 w:0 w:0 i:5
expect 0 'result: 300 ' 11II1i1II1 l:1000 i:1000 w:0 w:0 i:5
# Options with their value as the next argument; decorated names.
expect 0 'x87 control word 007F' --precision 24 iiIiIiiiii d:1
expect 0 'x87 control word 0A7F' --rounding up iiIiIiiiii d:1
expect 0 'result: 1 \(0x3FF0000000000000\)' Vorbask_A07E3B6D_8_II111iiIiI@24 d:1.005 i:2
expect 0 'result: 1 \(0x3FF0000000000000\)' _Vorbask_A07E3B6D_8_II111iiIiI@24 d:1.005 i:2
expect 3 'II111iiIiI takes 24 bytes, so its name ends @24' Vorbask_A07E3B6D_8_II111iiIiI@20
# The options, read one way (tools/program/options.h): each once, --cw not
# with what it sets, numbers strictly, a value never an option, /name as
# --name, and nothing that looks like an option taken for an operand.
while IFS='|' read -r code said args; do
    # shellcheck disable=SC2086
    expect "$code" "$said" $args
done <<'TABLE'
2|^zv3call: --cw given twice \(--cw=027F and --cw=037F\); give it once$|--cw=027F --cw=037F iiIiIiiiii
2|^zv3call: --precision given twice \(--precision 24 and /precision:64\)|--precision 24 iiIiIiiiii /precision:64
2|^zv3call: --cw=027F and --precision=24 conflict: --cw gives the whole control word|--precision=24 --cw=027F iiIiIiiiii
2|^zv3call: --cw 067F and --rounding=up conflict|--rounding=up --cw 067F iiIiIiiiii
2|^zv3call: --cw needs a hexadecimal number from 0 to FFFF, not 'xyz'$|--cw=xyz iiIiIiiiii
2|not '10000'$|--cw=10000 iiIiIiiiii
2|not '-1'$|--cw=-1 iiIiIiiiii
2|not '\+27F'$|--cw=+27F iiIiIiiiii
2|not '027Fh'$|--cw=027Fh iiIiIiiiii
2|not '0x'$|--cw=0x iiIiIiiiii
2|not 'FFFFFFFFFFFFFFFFFFFF'$|--cw=FFFFFFFFFFFFFFFFFFFF iiIiIiiiii
2|^zv3call: --cw needs a control word in hex \(--cw=027F\), not an empty value|--cw= 027F iiIiIiiiii
2|^zv3call: --dll needs a path, not an empty value|--dll= iiIiIiiiii
2|^zv3call: --dll needs a path \(try --help\)$|--dll --cw=027F iiIiIiiiii
2|^zv3call: --dll needs a path \(try --help\)$|--dll /cw:027F iiIiIiiiii
2|^zv3call: --precision needs 24, 53 or 64 \(try --help\)$|iiIiIiiiii --precision
2|^zv3call: --precision needs 24, 53 or 64, not '32'$|--precision=32 iiIiIiiiii
2|^zv3call: --rounding needs nearest, down, up or zero, not 'sideways'$|--rounding=sideways iiIiIiiiii
2|^zv3call: --list takes no value, not --list=1$|--list=1
2|^zv3call: unknown option /fast \(try --help\)$|/fast iiIiIiiiii
2|^zv3call: unknown option -x \(try --help\)$|-x iiIiIiiiii
2|^zv3call: unknown option --precision24|--precision24 iiIiIiiiii
0|x87 control word 067F|--cw=0x067F iiIiIiiiii d:1
0|x87 control word 037F|/precision:64 iiIiIiiiii d:1
0|x87 control word 0A7F|/rounding=up iiIiIiiiii d:1
0|^Vorbask_A07E3B6D_8_1IIiI1ii11 |/list 1IIiI1ii11
0|usage: zv3call|--cw=1 --cw=2 --help
0|^zv3call 1\.0\.0\.0 |--fast /version
TABLE
# /option:VALUE with a path as its value; a path that starts with / stays a path.
absolute=$(cd "$build" && pwd)
expect 0 'result: 1 \(0x3FF0000000000000\)' "/dll:$absolute" iiIiIiiiii d:1
expect 0 'result: 1 \(0x3FF0000000000000\)' "/dll=Z:${absolute//\//\\}\\zv3.dll" iiIiIiiiii d:1
# A value of 30,000 characters is cut in the message, its ends kept.
long=$(printf 'A%.0s' $(seq 30000))
expect 2 "^zv3call: --cw needs a hexadecimal number from 0 to FFFF, not 'A{100,}\[\.\.\. 29[0-9]{3} characters left out \.\.\.\]A{100,}'$" --cw="$long" iiIiIiiiii
out=$("$run" "$program" --cw="$long" iiIiIiiiii 2>&1 | wc -L)
if [ "$out" -le 400 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: a long value gave a line of $out characters"; fi
# --list NAME lists that export alone.
expect 0 '^Vorbask_A07E3B6D_8_1IIiI1ii11 +2  caller   real   natural_log\(D0\)$' --list 1IIiI1ii11
out=$("$run" "$program" --list 1IIiI1ii11 2>&1 | tr -d '\r' | wc -l)
if [ "$out" = 2 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: --list TAG printed $out lines, want 2"; fi
expect 3 'cannot load no-such\.dll: .+ \(error 126\)' --dll=no-such.dll iiIiIiiiii d:1
# A folder means the zv3.dll in it, as zv3verify takes it.
expect 0 'result: 1 \(0x3FF0000000000000\)' --dll="$build" iiIiIiiiii d:1
expect 0 'result: 1 \(0x3FF0000000000000\)' --dll="$build/" iiIiIiiiii d:1
work=$(mktemp -d)
echo "not a DLL" > "$work/text.dll"
expect 3 'cannot load .*text\.dll: Bad EXE format for .*text\.dll\. \(error 193\)' --dll="$work/text.dll" iiIiIiiiii
rm -rf "$work"
expect 1 'exception: .* \(0x[0-9A-F]{8}\) inside the export; the call was abandoned' \
    --dll="$build/broken/crash/zv3.dll" i11II1II11 i:3
# A text pointer to nothing is shown as such, not followed.
expect 0 'result: "<unreadable>"' --dll="$build/broken/crash/zv3.dll" iIIiiiI1i1 i:3

# A setting this x87 cannot honour is noted, and the library serves its
# computed exports there in software (8388608.25 x 1 rounds to 8388608 at
# precision 24, and 8388608 + 0.5 is a tie that stays there); where it can,
# the results are those of a hardware x87: exact at precision 24, and a
# trap under 0x1332.
if "$run" "$build/zv3call.exe" --cw=007F 1Iii111iIi 2>&1 | grep -q '^note: this x87 does not honour'; then
    expect 0 'note: control word 1332 unmasks exceptions, but this x87 never traps' --cw=1332 II11111111 d:1e308
    expect 0 'note: this x87 does not honour precision 24, to nearest \(an emulated x87\); zv3\.dll serves its computed exports in software there' \
        --precision=24 II111iiIiI d:1.005 i:2
    expect 0 'result: 8388608 \(0x4160000000000000\)' --precision=24 II111iiIiI d:8388608.25 i:0
else
    expect 0 'result: -2\.3025850929940455 \(0xC0026BB1BBB55515\)' --cw=007F 1Iii111iIi
    # A trap is the call's outcome, with what the same call gives masked
    # beside it: the code, the instruction in zv3.dll that raised it, and
    # where it was taken; never a register the call did not produce, nor a
    # control word the call did not leave.
    while IFS='|' read -r cw pattern args; do
        # shellcheck disable=SC2086
        expect 4 "$pattern" --cw="$cw" $args
        # shellcheck disable=SC2086
        expect_absent 'changed to|result: missing|values left' --cw="$cw" $args
    done <<'TRAPS'
1332|^trap: x87 overflow \(0xC0000091\) raised by [a-z0-9 ]+ \(D[89A-F]( [0-9A-F]{2})+\) at zv3\.dll\+0x[0-9A-F]+, taken inside the call$|II11111111 d:1e308
1332|^with every exception masked \(x87 control word 133F\), the same call gives:$|II11111111 d:1e308
1332|^result: inf \(0x7FF0000000000000\)$|II11111111 d:1e308
1332|^x87 flags raised: overflow, precision \(inexact\)$|II11111111 d:1e308
1332|^trap: x87 zero divide \(0xC000008E\) raised by fdiv.* at zv3\.dll\+0x[0-9A-F]+, taken inside the call$|1111II1iiI w:0 d:5 d:0 d:0
1332|^result: inf \(0x7FF0000000000000\)$|1111II1iiI w:0 d:5 d:0 d:0
026F|^trap: x87 underflow \(0xC0000093\) .*taken inside the call$|iIiIIi1iI1 d:5e-324 d:1e-300
026F|^result: 0 \(0x0000000000000000\)$|iIiIIi1iI1 d:5e-324 d:1e-300
1332|^trap: x87 invalid operation \(0xC0000090\) raised by fld m64 \(DD [0-9A-F ]+\) at zv3\.dll\+0x[0-9A-F]+, left pending at the return|iiIiIiiiii d:snan
1332|^result: nan:0x4000000000000 \(0x7FFC000000000000\)$|iiIiIiiiii d:snan
1332|^trap: x87 invalid operation \(0xC0000090\) .*taken inside the call$|1IIiI1ii11 d:-1
TRAPS
    expect 0 '^x87 flags raised: precision \(inexact\)$' --cw=1332 1111II1iiI w:0 d:5 d:1 d:3
    expect_absent '^trap' --cw=1332 1111II1iiI w:0 d:5 d:1 d:3
    expect 0 'call trapped, and with every exception masked it came back sound' --help
fi

program=$build/zv3bench.exe
expect 0 'usage: zv3bench' --help
expect 0 'usage: zv3bench' '/?'
expect 0 '^zv3bench 1\.0\.0\.0 \(source revision ([0-9a-f]{12}|unknown)\)$' --version
expect 2 '--calls needs a whole number from 1 to 1000000000, not .abc.' --calls abc
expect 2 '--calls needs a whole number' --calls=0
expect 2 'unknown option --fast' --fast
expect 2 "^zv3bench: --cw needs a hexadecimal number from 0 to FFFF, not 'xyz'$" --cw=xyz
expect 2 '^zv3bench: --cw given twice \(--cw=027F and --cw=037F\)' --cw=027F --cw=037F
expect 2 '^zv3bench: --calls given twice' --calls 5 --calls=6
expect 2 '^zv3bench: --loads=3 and --cw=037F conflict: --loads times loading alone' --loads=3 --cw=037F
expect 2 '^zv3bench: unexpected argument extra \(try --help\)$' extra
expect 2 '^zv3bench: one --dll at a time, except with --loads$' --dll=a.dll --dll=b.dll
expect 0 'direct calls under x87 control word 067F: 100 calls a round, 3 repetitions' --calls=100 --repeats=3 --cw=067F
# A trap under zv3bench's control word is reported, and that function is
# not timed: with inexact unmasked, (1.5 / 1000) x 1.5 traps, and so does
# the old x87 sequence of the logarithm.
if "$run" "$program" --calls=1 --repeats=1 2>&1 | grep -q '^note: this x87 is emulated'; then
    expect 0 'direct calls under x87 control word 025F' --calls=1000 --repeats=1 --cw=025F
else
    expect 1 'iIiIIi1iI1 +4 stdcall real +trap: x87 precision \(inexact\) \(0xC000008F\) raised by f[a-z]+ .* at zv3\.dll\+0x[0-9A-F]+, taken inside the call; not timed$' --calls=1000 --cw=025F
    expect 1 'old fldln2; fldl; fyl2x +trap: x87 precision \(inexact\) \(0xC000008F\) raised by fyl2x \(D9 F1\) at zv3bench\.exe\+0x[0-9A-F]+, left pending at the return .* on ' --calls=1000 --cw=025F
    expect 1 '^[0-9]+ functions trapped under control word 025F and were not timed$' --calls=1000 --cw=025F
fi
expect 0 'cycles of each, interleaved' --loads=3

# The project's own scripts refuse what they do not know before doing anything.
scripts() {
    local code=$1 pattern=$2 out rc
    shift 2
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" = "$code" ] && grep -qE -- "$pattern" <<<"$out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $* (exit $rc, wanted $code and /$pattern/):"
        sed 's/^/    /' <<<"$out"
    fi
}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scripts 2 'unknown option --no-such-option' "$source_dir/build.sh" --no-such-option
scripts 0 'usage: ./build.sh' "$source_dir/build.sh" --help
scripts 0 'usage: ./test.sh \[--long\]' "$source_dir/test.sh" --help
scripts 2 'test.sh: unknown option --bogus' "$source_dir/test.sh" --bogus
scripts 2 'test.sh: -R needs a value' "$source_dir/test.sh" -R

echo "command line: $passed passed, $failed failed"
[ "$failed" = 0 ]
