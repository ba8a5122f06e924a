#!/usr/bin/env bash
# Builds if needed and runs the whole suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'USAGE'
usage: ./test.sh [--long] [CTEST-OPTION]...

Builds what is missing (./build.sh --no-demo, which also sets up the
machine as root), then runs the test suite with CTest.

  --long        also the long runs: the time text for all 2^32 inputs,
                10^7 fuzzed calls and the thread and unload checks at full
                size
  -h, --help    this text

These CTest options are passed on:
  -R REGEX, -E REGEX    run only the tests whose names match, or do not
  -L REGEX, -LE REGEX   the same by label
  -j N                  run N tests at once
  -V, -VV               more output
  -N                    list the tests without running them
  --rerun-failed        run only the tests that failed last time
For example ./test.sh -R checks. A filter that selects no test is an error.
Checks that this machine's x87 cannot make (an emulated x87: precision 24,
traps) show as skipped in the summary, with the reason below it.

Exit codes: CTest's (0 when every test that ran passed, 8 when no test
ran); 2 an option it does not know, nothing run.
USAGE
}

refuse() {
    printf 'test.sh: %s (try ./test.sh --help)\n' "$1" >&2
    exit 2
}

long=false
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --long) long=true ;;
        -h|--help) usage; exit 0 ;;
        -R|-E|-L|-LE|-j)
            [ $# -ge 2 ] || refuse "$1 needs a value"
            args+=("$1" "$2")
            shift ;;
        -j[0-9]*|-V|-VV|-N|--rerun-failed) args+=("$1") ;;
        *) refuse "unknown option $1" ;;
    esac
    shift
done
./build.sh --no-demo
$long || args=(-LE long "${args[@]}")
set +e
ctest --test-dir build --output-on-failure --no-tests=error "${args[@]}" | tee build/ctest-output.txt
status=${PIPESTATUS[0]}
set -e
tools/skip_reasons.sh build/ctest-output.txt build/Testing/Temporary/LastTest.log
exit "$status"
