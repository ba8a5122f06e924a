#!/usr/bin/env bash
# A host built the way Visual Studio builds one (clang in MSVC mode and
# lld-link, no MinGW runtime) against the installed zv3.h and zv3.lib, run
# through Wine beside the installed zv3.dll.
#   msvc_host_test.sh BUILD_DIR CLANG LLD_LINK LLVM_DLLTOOL
set -eu
build=$(cd "$1" && pwd)
clang=$2 lld_link=$3 llvm_dlltool=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/root" >/dev/null
"$clang" --target=i686-pc-windows-msvc -O2 -fomit-frame-pointer -ffreestanding -fno-builtin -Wall -Werror \
    -I "$work/root/include" -c "$here/msvc_host.c" -o "$work/msvc_host.obj"
(cd "$work" && "$llvm_dlltool" -m i386 -k -d "$here/msvc_host_kernel32.def" -l kernel32.lib)
"$lld_link" /nologo /entry:host_main /subsystem:console /nodefaultlib /out:"$work/root/bin/msvc_host.exe" \
    "$work/msvc_host.obj" "$work/root/lib/zv3.lib" "$work/kernel32.lib"
"$here/wine-run.sh" "$work/root/bin/msvc_host.exe" | tr -d '\r'
