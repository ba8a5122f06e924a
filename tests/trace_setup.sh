# Sourced by the trace tests (trace_*.sh BUILD_DIR): the build folder, the
# Wine runner, a scratch folder removed at exit, the counters of checks,
# and folders set up as a user sets zv3trace.dll up.
build=$(cd "$1" && pwd)
run="$(dirname "${BASH_SOURCE[0]}")/wine-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }

# direct_folder DIR PROGRAM...: the library as zv3.dll, with the build's
# PROGRAMs beside it.
direct_folder() {
    local dir=$1 program
    shift
    mkdir -p "$dir"
    cp "$build/zv3.dll" "$dir/"
    for program; do cp "$build/$program" "$dir/"; done
}

# traced_folder DIR PROGRAM...: the library renamed zv3-traced.dll, the
# shim copied in as zv3.dll, and the build's PROGRAMs beside them.
traced_folder() {
    local dir=$1 program
    shift
    mkdir -p "$dir"
    cp "$build/zv3.dll" "$dir/zv3-traced.dll"
    cp "$build/trace/zv3.dll" "$dir/zv3.dll"
    for program; do cp "$build/$program" "$dir/"; done
}
