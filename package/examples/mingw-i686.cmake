# A CMake toolchain file for cross-building a 32-bit Windows host on Linux
# with MinGW-w64 (the compilers of Debian's and Ubuntu's
# gcc-mingw-w64-i686 package).  From this package's folder:
#   cmake -S examples -B build -DCMAKE_TOOLCHAIN_FILE=mingw-i686.cmake
# (a relative toolchain file is looked for in the source folder too).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Libraries, headers and packages from the MinGW-w64 tree only (name this
# package with -Dzv3_DIR); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
