#!/usr/bin/env bash
# zv3verify against the built zv3.dll, the installed tree, and DLLs it must
# reject: its results, messages and exit codes.
#   zv3verify_test.sh BUILD_DIR          everything but the traps
#   zv3verify_test.sh BUILD_DIR traps    an x87 trap inside an export is that
#                                        export's failure (exit 77, skipped,
#                                        where this x87 never traps)
#   zv3verify_test.sh BUILD_DIR faults   the library with one fault put in
#                                        (tests/faults.py), beside zv3verify:
#                                        the full run and --quick fail and
#                                        name the fault; a good library
#                                        passes with the separator ".", and
#                                        its form that serves every setting
#                                        in software passes where the x87
#                                        honours every setting
set -u
build=$(cd "$1" && pwd)
part=${2:-}
run="$(dirname "$0")/wine-run.sh"
exports=$(/usr/bin/python3 "$(dirname "$0")/../tools/export_table.py" count)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# expect CODE PATTERN... -- ARGS...: zv3verify ARGS exits with CODE and its
# output matches every PATTERN (extended regular expressions, one line each).
expect() {
    local code=$1 patterns=() out rc p missing=""
    shift
    while [ "$1" != -- ]; do patterns+=("$1"); shift; done
    shift
    out=$(env ${environment:-} "$run" "$verify" "$@" 2>&1)
    rc=$?
    out=${out//$'\r'/}
    for p in "${patterns[@]}"; do grep -qE -- "$p" <<<"$out" || missing+=" /$p/"; done
    if [ "$rc" = "$code" ] && [ -z "$missing" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: zv3verify $* (exit $rc, wanted $code; not found:${missing:- none}):"
        sed 's/^/    /' <<<"$out" | tail -40
    fi
}

last_line_passed='^[1-9][0-9]* passed, 0 failed(, [1-9][0-9]* skipped)?$'
last_line_failed='^[0-9]+ passed, [1-9][0-9]* failed(, [1-9][0-9]* skipped)?$'
verify=$build/zv3verify.exe
# What this x87 honours and whether it traps, as zv3verify's heading says
# (beside a DLL whose first export crashes, a run of a few lines).
x87=$("$run" "$verify" --quick "$build/broken/crash/zv3.dll" 2>&1)

if [ "$part" = traps ]; then
    if ! grep -q 'unmasked exceptions trap' <<<"$x87"; then
        echo "skipped: this x87 never traps an unmasked exception (an emulated x87; a hardware x87 traps)"
        exit 77
    fi
    # Its 10 x D0 / 0 raises zero divide (invalid for D0 = 0) in its last
    # x87 instruction: the trap escapes into the caller, which zv3verify
    # names.
    expect 1 'FAIL Vorbask_A07E3B6D_8_iiII1iiiIi cw 0x[0-9A-F]{4} D0 = [^:]*: x87 (invalid operation \(0xC0000090\)|zero divide \(0xC000008E\)) raised by f[a-z]+ \(D[89A-F]( [0-9A-F]{2})+\) at zv3\.dll\+0x[0-9A-F]+, left pending at the return .*but a step of the export itself must take it, inside the call' \
        -- --quick "$build/broken/crash/zv3.dll"
    echo "zv3verify traps: $passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
fi

if [ "$part" = faults ]; then
    # A fault of the software x87 shows only where it serves a setting: one
    # this x87 leaves to it, or every setting in the form of the library
    # that serves them all in software.  One of the denormal-operand flag
    # shows only on a hardware x87.
    software_serves=yes
    grep -q 'honours 12 of the 12' <<<"$x87" && software_serves=no
    hardware=no
    grep -q 'unmasked exceptions trap' <<<"$x87" && hardware=yes
    wide=no  # a setting of precision 53 or 64 left to the software x87
    grep -qE 'not honoured: precision (53|64)' <<<"$x87" && wide=yes
    while IFS=$'\t' read -r fault environment shows said; do
        [ "$environment" = - ] && environment=
        dll=$build/faulty/$fault/zv3.dll
        # A fault of the software x87 itself, where this x87 leaves it no
        # setting: the form of the copy that serves every setting in software.
        if [[ $shows = soft_x87* ]] && [ "$software_serves" = no ]; then
            dll=$build/faulty/$fault/software/zv3.dll
        elif [ "$shows" = soft_x87_wide ] && [ "$wide" = no ]; then
            echo "not run: $fault (it shows under precision 53 or 64 only, and this x87 leaves the software x87 precision 24 alone)"
            continue
        fi
        if [ "$shows" = software ] && [ "$software_serves" = no ]; then
            echo "not run: $fault (this x87 honours every setting, so the software x87 serves none here)"
            continue
        fi
        if [ "$shows" = hardware ] && [ "$hardware" = no ]; then
            echo "not run: $fault (an emulated x87 raises no denormal operand for a binary64 load)"
            continue
        fi
        if [ "$shows" = traps ] && [ "$hardware" = no ]; then
            echo "not run: $fault (it shows only in a trap, and this x87 never traps an unmasked exception)"
            continue
        fi
        for mode in --full --quick; do
            [ "$mode" = --full ] && mode=
            expect 1 "FAIL .*$said" "$last_line_failed" -- $mode "$dll"
        done
    done < <(/usr/bin/python3 "$(dirname "$0")/faults.py" table)
    # That form without a fault passes here: what its broken copies show is theirs.
    environment=
    [ "$software_serves" = no ] && expect 0 "$last_line_passed" -- "$build/software/all/zv3.dll"
    expect 0 "$last_line_passed" -- "$build/i386_log/zv3.dll"
    environment=LC_ALL=fi_FI.UTF-8
    expect 0 'separator: "\."' "$last_line_passed" -- "$build/zv3.dll"
    expect 0 'separator: "\."' "$last_line_passed" -- --quick "$build/zv3.dll"
    echo "zv3verify faults: $passed passed, $failed failed"
    [ "$failed" = 0 ]
    exit
fi

expect 0 "$last_line_passed" 'SHA-256 [0-9a-f]{64}, version 1\.0\.0\.0' 'unmasked exceptions' -- "$build/zv3.dll"
sha=$(sha256sum "$build/zv3.dll" | cut -d' ' -f1)
expect 0 "SHA-256 $sha" "$last_line_passed" -- --quick --seed=7 "$build/zv3.dll"
expect 0 'usage: zv3verify' 'Exit codes' -- --help
expect 0 'usage: zv3verify' -- '/?'
expect 0 'usage: zv3verify' -- -?
expect 0 'usage: zv3verify' -- /h
expect 0 'usage: zv3verify' -- /help
expect 0 '^zv3verify 1\.0\.0\.0 \(source revision ([0-9a-f]{12}|unknown)\), checking the rules of zv3\.dll 1\.0\.0\.0$' -- --version
expect 0 '^zv3verify 1\.0\.0\.0 \(source revision ([0-9a-f]{12}|unknown)\), checking the rules of zv3\.dll 1\.0\.0\.0$' -- /version
expect 0 '^zv3\.dll 1\.0\.0\.0 behaves as specified on this machine' \
    "^LEFT OUT the special combinations of $exports exports under cw 0x0B7F, 0x0F7F, 0x007F, 0x047F, 0x087F and 0x0C7F " \
    '^LEFT OUT 1970 of the 2000 random blocks' "$last_line_passed" -- --quick "$build/zv3.dll"
expect 2 'unknown option --fast' -- --fast
expect 2 "--seed needs a whole number" -- --seed=abc
expect 2 'one DLL at a time' -- a.dll b.dll
# Each option once, and none of the checks' options with a replay.
while IFS='|' read -r said args; do
    # shellcheck disable=SC2086
    expect 2 "^zv3verify: $said" -- $args
done <<'TABLE'
--replay given twice \(--replay a\.txt and --replay=b\.txt\); give it once|--replay a.txt --replay=b.txt
--quick given twice|--quick --quick
--seed given twice \(--seed=1 and --seed 2\)|--seed=1 --seed 2
--report given twice|--report a --report b
--quick does not apply to --replay|--replay a.txt --quick
--seed=3 does not apply to --replay|--seed=3 --replay a.txt
--time-limit 9 does not apply to --replay|--replay a.txt --time-limit 9
--quick given twice \(/quick and --quick\)|/quick --quick
/quick does not apply to --replay|/quick --replay a.txt
/seed:3 does not apply to --replay|--replay=a.txt /seed:3
unknown option /nosuch \(try --help\)$|/nosuch
unknown option -quick \(try --help\)$|-quick
--quick takes no value, not --quick=1$|--quick=1
--report needs a file name \(try --help\)$|--report --quick
--report needs a file name \(try --help\)$|--report /quick
--seed needs a whole number from 0 to 18446744073709551615, not an empty value|--seed= -1
--seed needs a whole number from 0 to 18446744073709551615, not '-1'$|--seed=-1
--seed needs a whole number .*, not '\+1'$|--seed +1
--seed needs a whole number .*, not '18446744073709551616'$|--seed=18446744073709551616
--seed needs a whole number .*, not '99999999999999999999999'$|--seed=99999999999999999999999
--seed needs a whole number .*, not '1x'$|--seed=1x
--seed needs a whole number .*, not '0x10'$|--seed=0x10
--time-limit needs a whole number from 1 to 86400, not '0'$|--time-limit=0
--time-limit needs a whole number from 1 to 86400, not '86401'$|--time-limit=86401
TABLE
# The largest seed, and options in the Windows form.
expect 0 '^run: +quick, seed 18446744073709551615,' "$last_line_passed" -- /quick /seed:18446744073709551615 "$build/zv3.dll"
# A value of 30,000 characters is cut in the message, its ends kept.
long=$(printf '9%.0s' $(seq 30000))
expect 2 "^zv3verify: --seed needs a whole number .*, not '9{100,}\[\.\.\. 29[0-9]{3} characters left out \.\.\.\]9{100,}'$" -- --seed="$long"

# --report FILE: a report that cannot be written is refused before anything
# runs, with Windows' words for why.
expect 2 '^zv3verify: cannot write the report to C:.no.such.r\.txt: .*\(error 3\)$' -- --report 'C:\no\such\r.txt'
expect 2 '^zv3verify: --report .+ is a folder; name a file\. Nothing was checked\.$' -- --report "$work"
# A --report FILE that is the DLL, the trace or zv3verify itself, however
# spelled, is refused before anything runs and left byte for byte as it was.
echo "# not a trace" > "$work/t.txt"
ln -s "$build/zv3.dll" "$work/link.dll"
windows_build="Z:${build//\//\\}"
relative_build=$(realpath --relative-to=. "$build")
sums=$(sha256sum "$build/zv3.dll" "$verify" "$work/t.txt")
while IFS='|' read -r what report args; do
    # shellcheck disable=SC2086
    expect 2 "^zv3verify: --report .* is $what \(.*\): the report would replace it; name another file\. Nothing was checked\.$" \
        -- --report "$report" $args
    if [ "$(sha256sum "$build/zv3.dll" "$verify" "$work/t.txt")" = "$sums" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1)); echo "FAIL: --report $report $args changed a file"
    fi
done <<TABLE
the DLL to check|$build/zv3.dll|--quick $build/zv3.dll
the DLL to check|$build/ZV3.DLL|--quick $build
the DLL to check|$relative_build/zv3.dll|--quick $build/zv3.dll
the DLL to check|$build/../$(basename "$build")/./zv3.dll|--quick $build/zv3.dll
the DLL to check|$windows_build\\zv3.dll|--quick $build/zv3.dll
the DLL to check|\\\\?\\$windows_build\\zv3.dll|--quick $build/zv3.dll
the DLL to check|$work/link.dll|--quick $build/zv3.dll
the DLL to check|$build/zv3.dll|--replay $work/t.txt $build/zv3.dll
the trace to replay|$work/t.txt|--replay $work/t.txt $build/zv3.dll
the trace to replay|$work/T.TXT|--replay $work/t.txt $build/zv3.dll
zv3verify itself|$verify|--quick $build/zv3.dll
zv3verify itself|$windows_build\\ZV3VERIFY.EXE|--quick $build/zv3.dll
TABLE
# The tracing shim in zv3.dll's place: the DLL it forwards to is the one checked.
environment=ZV3TRACE_DLL=$build/zv3.dll
expect 2 '^zv3verify: --report .* is the DLL to check \(.*\): the report would replace it' -- --quick --report "$build/zv3.dll" "$build/trace/zv3.dll"
environment=
[ "$(sha256sum "$build/zv3.dll")" = "$(head -1 <<<"$sums")" ] || { failed=$((failed + 1)); echo "FAIL: the shim's target changed"; }
# An existing FILE is replaced when the run ends, and the run says so; one
# that cannot be written (here a disk that fills up, as a limit on the size
# of a file the run may write makes it) is left as it was, the run says so,
# and a run that passed exits 7; nothing is left beside it.
echo "an old report" > "$work/old.txt"
expect 0 'report: +.*old\.txt is there already: the report replaces it when the run ends' \
    'report: +written to .*old\.txt, replacing the file that was there' "$last_line_passed" -- --quick --report "$work/old.txt" "$build/zv3.dll"
if tr -d '\r' < "$work/old.txt" | tail -1 | grep -qE "$last_line_passed" && ! grep -q 'an old report' "$work/old.txt"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: --report old.txt did not hold the report:"; tail -3 "$work/old.txt"
fi
echo "an old report" > "$work/old.txt"
"$run" "$verify" --version >/dev/null 2>&1  # the Wine server of the session, started outside the limit
out=$( (trap '' XFSZ; ulimit -f 1; "$run" "$verify" --quick --report "$work/old.txt" "$build/zv3.dll" 2>&1; echo "exit $?") | tr -d '\r')
rc=$(tail -1 <<<"$out")
rc=${rc#exit }
if [ "$rc" = 7 ] && grep -q '^zv3verify: could not write the report to .*old\.txt: .*; the file that was there is as it was$' <<<"$out" \
   && [ "$(cat "$work/old.txt")" = "an old report" ] && [ -z "$(ls "$work" | grep '\.tmp$')" ]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: --report on a full disk (exit $rc, wanted 7):"; tail -3 <<<"$out"; ls "$work"
fi

# Where this x87 leaves settings to the software x87 (an emulated x87), the
# reals handed back unchanged cannot be judged there: a quick run and a full
# one name the same skips, one short line for the reason, and the exports'
# names only in the report file or with --verbose.
if ! grep -q 'honours 12 of the 12' <<<"$x87"; then
    for mode in --quick --full; do
        [ "$mode" = --full ] && mode=
        "$run" "$verify" $mode --report "$work/report-$mode.txt" "$build/zv3.dll" > "$work/out-$mode.txt" 2>&1
    done
    "$run" "$verify" --verbose "$build/zv3.dll" > "$work/verbose-.txt" 2>&1
    skips=$(grep '^SKIP' "$work/out---quick.txt" | tr -d '\r')
    if grep -qE '^SKIP [0-9]+ checks, the values of [0-9]+ exports under cw 0x007F, 0x047F, 0x087F and 0x0C7F: this x87 does not honour these settings' <<<"$skips" \
       && [ "$(grep -c 'the values of' <<<"$skips")" = 1 ] && [ "$(wc -L <<<"$skips")" -lt 400 ] \
       && [ "$skips" = "$(grep '^SKIP' "$work/out-.txt" | tr -d '\r')" ] \
       && grep -q '^     the exports: Vorbask_A07E3B6D_8_' "$work/report---quick.txt" \
       && grep -q '^     the exports: Vorbask_A07E3B6D_8_' "$work/verbose-.txt" \
       && ! grep -q 'the exports:' "$work/out---quick.txt" "$work/out-.txt"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1)); echo "FAIL: the skips of a quick and a full run:"; grep -h 'SKIP\|the exports' "$work"/out-*.txt
    fi
fi

# The installed tree: without a path, the zv3.dll beside zv3verify.
cmake --install "$build" --prefix "$work/root" >/dev/null
verify=$work/root/bin/zv3verify.exe
expect 0 'checking .*root.bin.zv3\.dll' "$last_line_passed" --
# A folder means the zv3.dll in it.
verify=$build/zv3verify.exe
expect 0 'checking .*root.bin.zv3\.dll' "$last_line_passed" -- --quick "$work/root/bin"

# The same from a folder whose name is outside the ANSI code page, and
# zv3call there too.
unicode=$work/日本語
cp -r "$work/root/bin" "$unicode"
verify=$unicode/zv3verify.exe
expect 0 'checking .*日本語.zv3\.dll' 'file: .*日本語.zv3\.dll' "$last_line_passed" -- --quick
out=$("$run" "$unicode/zv3call.exe" II111iiIiI d:1.005 i:2 2>&1)
if [ $? = 0 ] && grep -q 'result: 1 (0x3FF0000000000000)' <<<"$out"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: zv3call in $unicode:"; echo "$out"
fi

# With no zv3.dll beside it, the reason is in the report on standard output,
# and in the --report file.
rm "$unicode/zv3.dll"
"$run" "$verify" > "$work/report.txt" 2>/dev/null
rc=$?
if [ "$rc" = 3 ] && grep -q 'no zv3.dll beside zv3verify: looked for .*日本語.zv3\.dll\. Put zv3verify\.exe in the folder' "$work/report.txt"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: zv3verify > report.txt without zv3.dll (exit $rc):"; cat "$work/report.txt"
fi
"$run" "$verify" --report "$work/report2.txt" >/dev/null 2>&1
if grep -q 'no zv3.dll beside zv3verify' "$work/report2.txt"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: --report FILE without zv3.dll:"; cat "$work/report2.txt"
fi

# Files it must not check, each named with what is wrong with it, in a few
# lines, exit 3.
verify=$build/zv3verify.exe
echo "not a DLL" > "$work/zv3.dll"
expect 3 'zv3\.dll is not a Windows program or DLL: zv3\.dll is a 32-bit x86 DLL\. Nothing was checked\.' -- "$work/zv3.dll"
expect 3 'x64.zv3\.dll is a DLL for another processor \(machine 0x8664, 64-bit x86\)' -- "$build/broken/x64/zv3.dll"
expect 3 'cannot load .*no-such\.dll: .*\(error 126\)' -- "$work/no-such.dll"
expect 3 'is the DLL KERNEL32\.dll, not zv3\.dll\. Nothing was checked\.' -- 'C:\windows\system32\kernel32.dll'
expect 3 'zv3call\.exe is a program \(\.exe\), not a DLL' -- "$build/zv3call.exe"
for file in 'C:\windows\system32\kernel32.dll' "$build/zv3call.exe"; do
    lines=$("$run" "$verify" "$file" 2>&1 | wc -l)
    if [ "$lines" -le 10 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $lines lines for $file"; fi
done
# A DLL that lacks most exports fails without a flood: a few lines, then a
# count; the checks it cannot make without the time text are skipped, said
# once.  Its two exports that remain are a real handed back unchanged
# (iiIiIiiiii) and the logarithm of 0.1.  Beside the one skip for the
# missing time text: where this x87 does not honour precision 24, the
# values of iiIiIiiiii under its four settings (4 checks); where it never
# traps, the exceptions group (1 check).
missing_skips=('^SKIP 1 check, load and unload cycles: the DLL does not export Vorbask_A07E3B6D_8_iIIiiiI1i1$')
skipped=1
if ! grep -q 'honours 12 of the 12' <<<"$x87"; then
    missing_skips+=('^SKIP 4 checks, the values of Vorbask_A07E3B6D_8_iiIiIiiiii under cw 0x007F, 0x047F, 0x087F and 0x0C7F: this x87 does not honour these settings')
    skipped=$((skipped + 4))
fi
if ! grep -q 'unmasked exceptions trap' <<<"$x87"; then
    missing_skips+=('^SKIP 1 check, the exceptions under cw 0x1332: this x87 never traps an unmasked exception')
    skipped=$((skipped + 1))
fi
if [ "$skipped" = 1 ]; then
    skip_count=' \(1 check could not be made and was skipped, never counted as passed: the SKIP lines above say why'
else
    skip_count=" \\($skipped checks could not be made and were skipped, never counted as passed: the SKIP lines above say why"
fi
absent=$((exports - 2))  # every export but the two that remain
expect 1 'FAIL Vorbask_A07E3B6D_8_[1Ii]{10}: not exported' '\.\.\. and [0-9]+ more failures in this group' \
    "names: +[0-9]+ passed, $absent failed" "does NOT behave as specified on this machine: $absent exports failed" \
    "${missing_skips[@]}" "$skip_count" \
    "^[0-9]+ passed, [1-9][0-9]* failed, $skipped skipped$" -- --quick "$build/broken/missing/zv3.dll"
# (Under qemu-i386 an access violation reaches Wine without its type, so
# the exception is matched by its form only.)
expect 1 'FAIL Vorbask_A07E3B6D_8_i11II1II11 cw 0x[0-9A-F]{4} I0 = .*[a-z ]+ \(0x[0-9A-F]{8}\) inside the export' \
    "$last_line_failed" -- --quick "$build/broken/crash/zv3.dll"
expect 1 'FAIL Vorbask_A07E3B6D_8_11111i11ii cw 0x[0-9A-F]{4} .*the export removed 0 bytes from the stack, not 20' \
    "$last_line_failed" -- --quick "$build/broken/stack/zv3.dll"
expect 1 'FAIL Vorbask_A07E3B6D_8_11111i11ii cw 0x[0-9A-F]{4} I0 = .*: got .*, want ' \
    "$last_line_failed" -- --quick "$build/broken/value/zv3.dll"
# A time text that ends the whole process when threads call it again and
# again at once, or many at once (as Windows ends a process whose heap it
# finds damaged): the countdown group's threads and the load and unload
# group's threads on a fresh load run in child processes, whose end is a
# failure that says how it ended, and the run goes on to its verdict.
expect 1 'FAIL Vorbask_A07E3B6D_8_iIIiiiI1i1: 4 threads each taking 300 time texts at once, in a child process: the child process ended with exception \(0xC0000374\) before its verdict on the texts' \
    'FAIL Vorbask_A07E3B6D_8_iIIiiiI1i1: 40 threads starting at once on a fresh load and 20 loads and unloads under 4 live threads, in a child process: the child process ended with exception \(0xC0000374\) before its verdict on the threads starting at once on a fresh load' \
    '^load and unload: ' "$last_line_failed" -- --quick "$build/broken/ends_process/zv3.dll"
# A group that runs past the --time-limit the user set stops the run there
# with a verdict: a failure found before stays a failure (exit 1); with
# none, the run is not finished (exit 6), never a fault of the DLL.  Here
# an export that never returns, after the missing exports (all but it and
# the two correct ones) failed.
expect 1 'NOT FINISHED the call contract group did not finish within the 5 s that --time-limit allows: raise the limit' \
    "does NOT behave as specified on this machine: $((exports - 3)) exports failed\\. The checks stopped in the call contract group" \
    "$last_line_failed" -- --quick --time-limit=5 "$build/broken/hang/zv3.dll"
# A correct DLL held up (stopped for 3 s once its first group is done, as a
# slow or busy machine would hold it) past --time-limit=1.
out=$work/stopped.txt
"$run" "$verify" --time-limit=1 "$build/zv3.dll" > "$out" 2>&1 &
pid=$!
for _ in $(seq 500); do grep -q '^names: ' "$out" 2>/dev/null && break; sleep 0.01; done
kill -STOP "$pid" 2>/dev/null; sleep 3; kill -CONT "$pid" 2>/dev/null
wait "$pid"
rc=$?
if [ "$rc" = 6 ] && grep -q '^NOT FINISHED the .* group did not finish within the 1 s that --time-limit allows: raise the limit, or leave --time-limit out for the default ([0-9]* s a group on this machine)' "$out" \
   && grep -q '^zv3\.dll 1\.0\.0\.0: not finished\. The checks stopped in the .* group at the time limit; none failed before it, and the rest were not made' "$out" \
   && ! grep -q 'FAIL\|does NOT' "$out"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1)); echo "FAIL: a correct DLL held up past --time-limit=1 (exit $rc, wanted 6):"; tail -5 "$out"
fi
echo "zv3verify: $passed passed, $failed failed"
[ "$failed" = 0 ]
