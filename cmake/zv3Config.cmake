# The CMake package of zv3.dll, installed in lib/cmake/zv3:
#
#   find_package(zv3 1.0 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE zv3::zv3)
#
# zv3::zv3 is the DLL (bin/zv3.dll, which $<TARGET_RUNTIME_DLLS:app> names
# for copying beside the host), its header (include/zv3.h) and the import
# library the host's linker reads: lib/zv3.lib for MSVC-style linkers
# (link.exe, lld-link), lib/libzv3.dll.a for GNU-style ones (MinGW).  The
# version file accepts only 32-bit hosts.
get_filename_component(_zv3_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

if(NOT TARGET zv3::zv3)
    if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
        set(_zv3_implib "${_zv3_prefix}/lib/zv3.lib")
    else()
        set(_zv3_implib "${_zv3_prefix}/lib/libzv3.dll.a")
    endif()
    add_library(zv3::zv3 SHARED IMPORTED)
    set_target_properties(zv3::zv3 PROPERTIES
        IMPORTED_LOCATION "${_zv3_prefix}/bin/zv3.dll"
        IMPORTED_IMPLIB "${_zv3_implib}"
        INTERFACE_INCLUDE_DIRECTORIES "${_zv3_prefix}/include")
    unset(_zv3_implib)
endif()

unset(_zv3_prefix)
