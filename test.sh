#!/usr/bin/env bash
# Builds if needed and runs the whole suite through CTest.
#
#   ./test.sh            the default suite
#   ./test.sh --long     also the long runs (exhaustive time text, full fuzzing, full stress)
#   ./test.sh ARGS...    other arguments go to ctest (for example -R contract)
set -euo pipefail
cd "$(dirname "$0")"
./build.sh --no-demo
args=(-LE long)
if [ "${1:-}" = --long ]; then
    args=()
    shift
fi
exec ctest --test-dir build --output-on-failure "${args[@]}" "$@"
