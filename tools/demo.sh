#!/usr/bin/env bash
# Shows the built zv3.dll at work: a host program (zv3call) loads it and
# calls a few exports by name.
set -euo pipefail
build=$(cd "$(dirname "$0")/.." && pwd)/build
run() { echo "\$ zv3call $*"; "$build/../tests/wine-run.sh" "$build/zv3call.exe" "$@"; echo; }
run iiIiIiiiii d:-0.0                # hands back its real argument
run II111iiIiI d:1.005 i:2           # rounds to two places: 1.005 is just below halfway
run iIIiiI1Ii1 w:0 d:1e308 i:-2147483648 d:2147483648 d:1e308
run 1IIiI1ii11 d:0.1                 # natural logarithm, caller removes the block
run 1iiIII1i1I                       # the countdown caption
run iIIiiiI1i1 i:3725                # the time text of 3725 seconds
