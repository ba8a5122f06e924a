#!/usr/bin/env bash
# Shows the built zv3.dll at work: a host program (zv3call) loads it and
# calls a few exports by name, each call with a line saying what it shows.
set -euo pipefail
build=$(cd "$(dirname "$0")/.." && pwd)/build
run() {
    local about=$1
    shift
    echo "# $about"
    echo "\$ zv3call $*"
    "$build/../tests/wine-run.sh" "$build/zv3call.exe" "$@"
    echo
}
run "hands back its real argument unchanged, -0.0 included" iiIiIiiiii d:-0.0
run "rounds to two places: the binary 1.005 lies just below halfway" II111iiIiI d:1.005 i:2
run "(D4 x D1) + (I3 x D6): the x87 range holds 2^31 x 1e308 between the steps" \
    iIIiiI1Ii1 w:0 d:1e308 i:-2147483648 d:2147483648 d:1e308
run "natural logarithm; the caller removes the block" 1IIiI1ii11 d:0.1
run "the countdown caption" 1iiIII1i1I
run "the time text of 3725 seconds" iIIiiiI1i1 i:3725
