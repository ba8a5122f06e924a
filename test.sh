#!/usr/bin/env bash
# Builds if needed and runs the whole suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'USAGE'
usage: ./test.sh [--long] [CTEST-ARGUMENT]...

Builds what is missing (./build.sh --no-demo, which also sets up the
machine as root), then runs the test suite with CTest.

  --long        also the long runs: the time text for all 2^32 inputs,
                10^7 fuzzed calls and the full-size thread checks
  -h, --help    this text

Other arguments go to ctest, for example ./test.sh -R contract.
Checks that this machine's x87 cannot make (an emulated x87: precision 24,
traps) show as skipped in the summary, with the reason below it.
Exit code: ctest's (0 when every test that ran passed).
USAGE
}

long=false
args=()
for arg in "$@"; do
    case $arg in
        --long) long=true ;;
        -h|--help) usage; exit 0 ;;
        *) args+=("$arg") ;;
    esac
done
./build.sh --no-demo
$long || args=(-LE long "${args[@]}")
set +e
ctest --test-dir build --output-on-failure "${args[@]}" | tee build/ctest-output.txt
status=${PIPESTATUS[0]}
set -e
tools/skip_reasons.sh build/ctest-output.txt build/Testing/Temporary/LastTest.log
exit "$status"
