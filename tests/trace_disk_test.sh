#!/usr/bin/env bash
# zv3trace.dll on a volume that fills up: a small tmpfs mounted under the
# build folder and given to Wine as a drive (a symlink in the prefix's
# dosdevices/).  Whether the volume is empty and small, or nearly full
# (20 to 200 KB free), the host ends normally with every result as
# without the shim; the trace ends with a "# cut:" line that names the
# reason, zv3trace-error.txt beside the shim says it too, and the trace
# replays clean.  Needs root to mount: skipped (77) with the reason where
# it cannot.
#   trace_disk_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/trace_setup.sh"
prefix=${WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wine}
volume=$build/trace_volume.$$
drive=
cleanup() {
    [ -n "$drive" ] && rm -f "$prefix/dosdevices/$drive:"
    mountpoint -q "$volume" 2>/dev/null && umount "$volume"
    rmdir "$volume" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$run" "$build/zv3call.exe" --version >/dev/null 2>&1  # the prefix, made once
mkdir -p "$volume"
if ! mount -t tmpfs -o size=512k tmpfs "$volume" 2>"$work/mount.txt"; then
    echo "skipped: cannot mount a small volume to fill (a tmpfs needs root): $(head -n1 "$work/mount.txt")"
    exit 77
fi
for letter in t u v w x y r s q p; do
    if [ ! -e "$prefix/dosdevices/$letter:" ]; then drive=$letter; break; fi
done
if [ -z "$drive" ]; then echo "skipped: no free drive letter in $prefix/dosdevices"; exit 77; fi
ln -s "$volume" "$prefix/dosdevices/$drive:"

traced=$work/traced
traced_folder "$traced" trace_host.exe zv3verify.exe
direct_folder "$work/direct" trace_host.exe
want=$("$run" "$work/direct/trace_host.exe" 20000 exit 2>/dev/null | cut -d, -f1-2)

# Free space left on the volume before the host starts: all of it, 200 KB,
# 100 KB, 50 KB, 20 KB, and less than a line (the trace cannot be opened:
# zv3trace-error.txt says so).
for free in all 204800 102400 51200 20480 40; do
    rm -f "$volume"/*
    if [ "$free" != all ]; then
        # Fill the volume, then give back what is to be left free.
        dd if=/dev/zero of="$volume/filler" bs=4k 2>/dev/null
        truncate -s "$(( $(stat -c %s "$volume/filler") - free ))" "$volume/filler"
    fi
    rm -f "$traced/zv3trace-error.txt"
    out=$(ZV3TRACE_FILE="$drive:\\trace.txt" "$run" "$traced/trace_host.exe" 20000 exit 2>&1)
    code=$?
    trace=$volume/trace.txt
    cut_line=$(grep -a '^# cut:' "$trace" 2>/dev/null | tail -n1)
    if [ "$code" = 0 ] && [ "$(cut -d, -f1-2 <<<"$out")" = "$want" ] \
       && grep -q "^zv3trace: cannot \(write\|open\) the trace $drive:\\\\trace.txt\( that ZV3TRACE_FILE names\)\?: .*(error [0-9]*); \(recording stopped after [0-9]* lines of this run\|calls go on\)" "$traced/zv3trace-error.txt" \
       && { [ ! -s "$trace" ] || [ -z "$cut_line" ] || grep -q "^# cut: the trace could not be written: .*(error [0-9]*); this run's later calls were not recorded$" <<<"$cut_line"; }; then
        ok
    else
        bad "a volume with $free bytes free: exit $code, $out"; tail -c 300 "$trace"; cat "$traced/zv3trace-error.txt"
    fi
    # Where the volume had room for the cut line, the trace says why, and
    # what it holds replays clean (but for a line the volume cut short).
    if [ "$free" = all ] || [ "$free" -ge 20480 ]; then
        cp "$trace" "$work/kept.txt"
        replay=$("$run" "$traced/zv3verify.exe" --replay "$work/kept.txt" "$traced/zv3-traced.dll" 2>&1)
        rc=$?
        if [ -n "$cut_line" ] && { [ "$rc" = 0 ] || [ "$rc" = 5 ]; } && grep -q ' 0 failed' <<<"$replay" \
           && grep -q '(the trace was cut)' <<<"$replay" && grep -q "^cut:       the trace could not be written: " <<<"$replay"; then
            ok
        else
            bad "the trace of a volume with $free bytes free (replay exit $rc):"; echo "$replay" | tail -6
        fi
    fi
done

echo "zv3trace on a full volume: $passed passed, $failed failed"
[ "$failed" = 0 ]
