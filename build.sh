#!/usr/bin/env bash
# Set up this machine (idempotently, as root) and build build/zv3.dll.
# ./build.sh --help gives the options.
#
# Everything comes from Debian's archive. Where the kernel cannot execute
# i386 code, a static qemu-i386 of version 10 or later (Debian 13's
# qemu-user package) is fetched from the archive the machine already uses
# and registered in binfmt_misc.
set -euo pipefail

usage() {
    cat <<'USAGE'
usage: ./build.sh [--no-demo] [--qemu]

Sets up this machine (Debian 12 x86_64; installing what is missing needs
root, and is done once), then configures and builds build/zv3.dll with its
import libraries, zv3call, zv3bench, zv3verify and the test programs, shows
a few calls, and prints the SHA-256 of build/zv3.dll.

  --no-demo     build without the demonstration calls
  --qemu        also fetch Debian 13's static qemu-i386 where the kernel
                runs i386 code, for ./test.sh --emulated
  -h, --help    this text

Exit codes: 0 built; 1 the set-up or the build failed; 2 a usage error,
nothing done.
USAGE
}

demo=true
want_qemu=false
for arg in "$@"; do
    case $arg in
        --no-demo) demo=false ;;
        --qemu) want_qemu=true ;;
        -h|--help) usage; exit 0 ;;
        *) printf '[build] error: unknown option %s (try ./build.sh --help)\n' "$arg" >&2; exit 2 ;;
    esac
done

cd "$(dirname "$0")"
root=$PWD
build=$root/build

say()  { printf '[build] %s\n' "$*"; }
fail() { printf '[build] error: %s\n' "$*" >&2; exit 1; }

as_root() {
    [ "$(id -u)" = 0 ] && return
    fail "$1 needs root; run ./build.sh as root once to set up the machine"
}

packages=(
    g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix mingw-w64-tools
    cmake make wine wine32:i386 wine32-preloader:i386
    googletest python3-pefile binutils-mingw-w64-i686 file
    clang lld llvm g++ libmpfr-dev
)

install_packages() {
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    [ ${#missing[@]} = 0 ] && return
    as_root "installing ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        say "adding the i386 architecture"
        dpkg --add-architecture i386
    fi
    say "installing ${missing[*]}"
    apt-get update -qq || fail "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        >/dev/null || fail "could not install: ${missing[*]} (see apt-get output above)"
    for p in "${missing[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || fail "package $p did not install"
    done
}

# A 76-byte i386 Linux program that exits with status 0: ELF header,
# one PT_LOAD header, then "xor ebx,ebx; mov eax,1; int 0x80".
tiny_i386_program() {
    /usr/bin/python3 - "$1" <<'PY'
import struct, sys
code = bytes.fromhex("31dbb801000000cd80")
base = 0x08048000
hdr = 52 + 32
ehdr = struct.pack("<16sHHIIIIIHHHHHH",
    b"\x7fELF\x01\x01\x01" + bytes(9), 2, 3, 1, base + hdr, 52, 0, 0, 52, 32, 1, 0, 0, 0)
phdr = struct.pack("<IIIIIIII", 1, 0, base, base, hdr + len(code), hdr + len(code), 5, 0x1000)
with open(sys.argv[1], "wb") as f:
    f.write(ehdr + phdr + code)
PY
    chmod +x "$1"
}

can_run_i386() {
    local probe
    probe=$(mktemp)
    tiny_i386_program "$probe"
    local ok=0
    "$probe" 2>/dev/null || ok=1
    rm -f "$probe"
    return $ok
}

qemu_version_ok() {
    local v
    v=$("$1" --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p' | head -n1)
    [ -n "$v" ] && [ "$v" -ge 10 ] && file -L "$1" | grep -qE 'statically linked|static-pie linked'
}

# The archive address this machine already uses for Debian's main suites.
archive_uri() {
    local uri
    uri=$(grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | awk '{print $2}' | grep -v security | head -n1 || true)
    [ -n "$uri" ] || uri=$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null \
          | sed -E 's/^deb (\[[^]]*\] )?//' | awk '{print $1}' | grep -v security | head -n1 || true)
    [ -n "$uri" ] || fail "no Debian archive address in /etc/apt/sources.list{,.d}"
    printf '%s\n' "$uri"
}

fetch_qemu() {
    local dest=/usr/local/bin/qemu-i386
    qemu_version_ok "$dest" 2>/dev/null && return
    as_root "installing qemu-i386"
    say "fetching qemu-user (qemu-i386 >= 10) from the trixie suite"
    local tmp uri
    tmp=$(mktemp -d)
    uri=$(archive_uri)
    mkdir -p "$tmp/lists/partial" "$tmp/cache/partial"
    echo "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" \
        > "$tmp/sources.list"
    local opts=(-o Dir::Etc::sourcelist="$tmp/sources.list" -o Dir::Etc::sourceparts=-
                -o Dir::State::Lists="$tmp/lists" -o Dir::Cache::archives="$tmp/cache"
                -o APT::Architectures=amd64 -o APT::Get::List-Cleanup=0 -o APT::Sandbox::User=root)
    apt-get "${opts[@]}" update -qq || fail "apt-get update for the trixie suite failed (needed for qemu-user)"
    (cd "$tmp" && apt-get "${opts[@]}" download qemu-user >/dev/null) \
        || fail "could not download qemu-user from the trixie suite"
    dpkg-deb -x "$tmp"/qemu-user_*.deb "$tmp/root" || fail "could not unpack qemu-user"
    install -m 0755 "$tmp/root/usr/bin/qemu-i386" "$dest"
    rm -rf "$tmp"
    qemu_version_ok "$dest" || fail "$dest is not a static qemu-i386 of version 10 or later"
}

register_qemu() {
    as_root "registering qemu-i386 in binfmt_misc"
    local bm=/proc/sys/fs/binfmt_misc
    [ -e $bm/register ] || mount -t binfmt_misc binfmt_misc $bm \
        || fail "cannot mount binfmt_misc"
    [ -e $bm/qemu-i386 ] && echo -1 > $bm/qemu-i386
    cat "$root/tools/qemu-i386.binfmt" > $bm/register || fail "cannot register qemu-i386 in binfmt_misc"
}

# An interpreter registered for i386 that is older than qemu 10 runs Wine
# until a program starts a second thread; such an entry is replaced.
registered_qemu_too_old() {
    local entry=/proc/sys/fs/binfmt_misc/qemu-i386 interpreter
    [ -r $entry ] || return 1
    interpreter=$(sed -n 's/^interpreter //p' $entry)
    ! qemu_version_ok "$interpreter"
}

setup_i386() {
    if can_run_i386 && ! registered_qemu_too_old; then
        return
    fi
    say "this kernel cannot execute i386 code; using qemu-i386"
    fetch_qemu
    register_qemu
    can_run_i386 || fail "i386 programs still do not run after registering qemu-i386"
}

configure_and_build() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
            -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "cmake configure failed"
    fi
    cmake --build "$build" -j"$(nproc)" || fail "build failed"
    [ -f "$build/zv3.dll" ] || fail "build/zv3.dll was not produced"
}

install_packages
setup_i386
if $want_qemu; then
    fetch_qemu
fi
configure_and_build
say "built $build/zv3.dll ($(stat -c %s "$build/zv3.dll") bytes)"
if $demo; then
    "$root/tools/demo.sh"
fi
say "SHA-256 $(sha256sum "$build/zv3.dll" | cut -d' ' -f1)  build/zv3.dll"

