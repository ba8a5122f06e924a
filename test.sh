#!/usr/bin/env bash
# Builds if needed and runs the whole suite through CTest.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    cat <<'USAGE'
usage: ./test.sh [--long] [--emulated] [CTEST-OPTION]...

Builds what is missing (./build.sh --no-demo, which also sets up the
machine as root), then runs the test suite with CTest.

  --long        also the long runs: the time text for all 2^32 inputs,
                10^7 fuzzed calls and the thread and unload checks at full
                size
  --emulated    run the suite as on a machine whose kernel cannot run i386
                code, where every 32-bit program (Wine, the DLL) runs
                through qemu-i386: in a user and mount namespace of its
                own, with qemu-i386 registered in that namespace's
                binfmt_misc (flag F); nothing else on the machine sees the
                registration, and it goes when the run ends.  Needs root
                and Linux 6.7 or later; a no-op where i386 code is
                emulated already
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
ran); 2 an option it does not know, nothing run; 3 --emulated cannot be
had here (the reason is said), nothing run.
USAGE
}

refuse() {
    printf 'test.sh: %s (try ./test.sh --help)\n' "$1" >&2
    exit 2
}

long=false
emulated=false
args=()
while [ $# -gt 0 ]; do
    case $1 in
        --long) long=true ;;
        --emulated) emulated=true ;;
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
if $emulated && [ "${ZV3_EMULATED_NAMESPACE:-}" != inside ]; then
    ./build.sh --no-demo --qemu
    if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
        echo "test.sh: i386 code runs through qemu-i386 here already; --emulated changes nothing"
    else
        # The namespace's own binfmt_misc, with qemu-i386 registered in it,
        # then this script again with everything but --emulated.
        inside=$(printf '%q ' "$0" "${args[@]}")
        $long && inside+=" --long"
        ZV3_EMULATED_NAMESPACE=inside exec unshare --user --map-root-user --mount --propagation private \
            bash -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null \
                     || { echo "test.sh: --emulated needs a binfmt_misc of a namespace of its own (Linux 6.7 or later) and root" >&2; exit 3; }
                     cat tools/qemu-i386.binfmt > /proc/sys/fs/binfmt_misc/register \
                     || { echo "test.sh: --emulated could not register qemu-i386 in the namespace" >&2; exit 3; }
                     echo "test.sh: i386 code runs through qemu-i386 in this run (registered in a namespace of its own)"
                     # The run has a Wine session of its own, begun and ended here.
                     export WINEPREFIX=$PWD/build/wine
                     wineserver -k 2>/dev/null
                     '"$inside"'
                     status=$?
                     wineserver -k 2>/dev/null
                     exit $status'
    fi
fi
./build.sh --no-demo
$long || args=(-LE long "${args[@]}")
set +e
ctest --test-dir build --output-on-failure --no-tests=error "${args[@]}" | tee build/ctest-output.txt
status=${PIPESTATUS[0]}
set -e
tools/skip_reasons.sh build/ctest-output.txt build/Testing/Temporary/LastTest.log
exit "$status"
