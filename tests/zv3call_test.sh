#!/usr/bin/env bash
# zv3call from the command line: results, errors and exit codes.
#   zv3call_test.sh BUILD_DIR
set -u
build=$1
run="$(dirname "$0")/wine-run.sh"
passed=0 failed=0

# expect CODE PATTERN ARGS...: zv3call ARGS exits with CODE and prints PATTERN.
expect() {
    local code=$1 pattern=$2
    shift 2
    local out rc
    out=$("$run" "$build/zv3call.exe" "$@" 2>&1)
    rc=$?
    out=${out//$'\r'/}
    if [ "$rc" = "$code" ] && grep -qE -- "$pattern" <<<"$out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: zv3call $* (exit $rc, wanted $code and /$pattern/):"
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
expect 0 'x87 flags raised: overflow, inexact' II11111111 d:1.7976931348623157e308
expect 0 'x87 flags raised: none' iiIiIiiiii d:1
expect 0 'Vorbask_A07E3B6D_8_1Iii111iIi +0  caller   real' --list
expect 2 'no export named nope' nope d:1
expect 2 'no export named Vorbask_A07E3B6D_8_IIIIIIIIII' Vorbask_A07E3B6D_8_IIIIIIIIII
expect 2 'malformed argument d:1\.5x' II111iiIiI d:1.5x
expect 2 'i:3000000000: out of range for a 32-bit integer' II111iiIiI d:1 i:3000000000
expect 2 'i:99999999999: out of range for a 32-bit integer' II111iiIiI i:99999999999
expect 2 'd:1e999: out of range for a binary64' II111iiIiI d:1e999
expect 2 'w:4294967296: out of range for a 32-bit word' iiIiIiiiii w:4294967296
expect 2 'malformed argument q:1' II111iiIiI q:1
expect 2 'malformed argument w:-1' II111iiIiI w:-1
expect 2 'fill 2 words, but iI11IIi1Ii takes 1' iI11IIi1Ii i:1 i:2
expect 2 'fill 2 words, but 1Iii111iIi takes 0' 1Iii111iIi d:0.1
expect 2 'no export named' 
expect 2 'unknown option --fast' --fast iiIiIiiiii
expect 2 'malformed control word --cw=xyz' --cw=xyz iiIiIiiiii
expect 2 'did you mean II111iiIiI\?' ii111iiIiI d:1.005 i:2           # tags are case-sensitive
expect 2 'did you mean II111iiIiI\?' vorbask_a07e3b6d_8_ii111iiIiI
expect 0 'x87 control word 037F' II111iiIiI d:1.005 i:2 --precision=64  # options anywhere
expect 0 'result: 1 \(0x3FF0000000000000\)' II111iiIiI --cw=027F d:1.005 i:2
expect 0 'Exit codes: 0 the call came back sound' -h
expect 0 'd:REAL +a binary64' --help
expect 3 'cannot load no-such\.dll: .+ \(error 126\)' --dll=no-such.dll iiIiIiiiii d:1

echo "zv3call: $passed passed, $failed failed"
[ "$failed" = 0 ]
