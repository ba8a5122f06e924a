#!/usr/bin/env bash
# Runs a Windows program through Wine in the project's own prefix
# (build/wine), making the prefix on first use and keeping one wineserver
# session alive across a batch of programs.
#
#   tests/wine-run.sh PROGRAM.exe [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/../build/wine}
# Quiet, but for the loader's errors: a DLL that cannot be found or loaded
# is named ("err:module:import_dll Library zv3.dll ... not found").
export WINEDEBUG=${WINEDEBUG:--all,err+module}
# No Mono/Gecko installer prompts, no menu builder, no debugger on a crash,
# and no driver hosts (they hang or crash under qemu-user).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;winedevice.exe,plugplay.exe=d"
export WINEARCH=win32

command -v wine >/dev/null || { echo "wine-run: wine is not installed (run ./build.sh)" >&2; exit 127; }

mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.ready" ]; then
    echo "wine-run: preparing the Wine prefix $WINEPREFIX (once; 10 to 40 s)" >&2
    rm -rf "$WINEPREFIX"
    wineserver -k 2>/dev/null || true
    wineboot -i >/dev/null 2>&1 || { echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2; exit 1; }
    for service in nsiproxy NDIS MountMgr PlugPlay Eventlog; do
        wine reg add "HKLM\\System\\CurrentControlSet\\Services\\$service" \
            /v Start /t REG_DWORD /d 4 /f >/dev/null 2>&1 || true
    done
    wineserver -w
    touch "$WINEPREFIX/.ready"
fi
# One session for a batch of programs: the server ends by itself 20 s
# after the last program.  The session's own processes (services and the
# like) are started here, detached from our output: started by the program
# below they would inherit its stdout and keep whoever reads it waiting
# until the session ends.
if wineserver -p20 </dev/null >/dev/null 2>&1; then  # 0: started a new server
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
# Where qemu-i386 runs Wine, every process says that ntdll could not be
# mapped at its preferred address (qemu holds it): harmless, and dropped.
# The loader's other errors stay.
exec wine "$@" 2> >(grep -v --line-buffered 'err:module:relocate_ntdll ntdll could not be mapped at preferred address' >&2)
