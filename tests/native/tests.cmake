# The native test programs, read by tests/native/CMakeLists.txt (which
# builds them) and tests/CMakeLists.txt (which runs them).  Each program
# NAME is NAME.cpp in this folder, compiled with the library sources listed
# in zv3_native_sources_NAME (relative to the source tree).  Run bare it
# makes the default suite's check; with --long, the long one.
set(zv3_native_tests)

# ln x against MPFR: the final result, each phase, special and hard operands.
list(APPEND zv3_native_tests natural_log_mpfr)
set(zv3_native_sources_natural_log_mpfr values/natural_log.cpp)

# The software x87 the library uses under settings the x87 does not honour.
list(APPEND zv3_native_tests soft_x87_mpfr)
set(zv3_native_sources_soft_x87_mpfr values/soft_x87.cpp values/soft_rows.cpp)

# The probe's tables of known results against this processor's own x87, and
# run as an x87 whose binary64 loads round.  The program includes
# values/x87_probe.cpp itself, to reach the tables; its header listed here
# has a broken copy's files written before the program is built.
list(APPEND zv3_native_tests x87_probe_native)
set(zv3_native_sources_x87_probe_native values/x87_probe.h)

# The x87 path and the software x87 of each computed row, compiled from the
# export table for this machine and run on its own x87.  Its two checks run
# under the names of the checks through the DLL that only a hardware x87
# under Wine can make, so that the suite makes them on every build machine;
# each is NAME PROGRAM-ARGUMENT.  Its probe's answer is left as it is
# before a load (nothing served in software), as this x87 honours every
# setting.
list(APPEND zv3_native_tests x87_paths_native)
set(zv3_native_sources_x87_paths_native values/numeric.cpp values/natural_log.cpp values/soft_x87.cpp
    values/soft_rows.cpp values/x87_probe.cpp tools/reference/operands.cpp)
set(zv3_native_checks_x87_paths_native software_vs_x87 checks_traps)

# The library's files, which a broken copy of tests/faults.py (faults.py
# native) may change: build/native/faulty/NAME/ holds them with the fault
# put in, and the program of the fault's check is built from there as
# PROGRAM_NAME.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/library_files.cmake)
set(zv3_native_fault_files ${zv3_sources} ${zv3_headers})

# The broken copies a native check must catch: zv3_native_faults, each
# fault's check in zv3_native_check_of_FAULT (faults.py native).
function(zv3_read_native_faults python faults_py)
    execute_process(COMMAND ${python} ${faults_py} native OUTPUT_VARIABLE lines
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" lines "${lines}")
    set(faults)
    foreach(line ${lines})
        string(REGEX MATCH "^[^\t]+" fault "${line}")
        string(REGEX MATCH "[^\t]+$" check "${line}")
        list(APPEND faults ${fault})
        set(zv3_native_check_of_${fault} ${check} PARENT_SCOPE)
    endforeach()
    set(zv3_native_faults ${faults} PARENT_SCOPE)
endfunction()

# The program that makes the native check CHECK: the program of that name,
# or the one that lists CHECK among its checks.
function(zv3_native_program_of check out)
    foreach(test ${zv3_native_tests})
        if(check STREQUAL test OR check IN_LIST zv3_native_checks_${test})
            set(${out} ${test} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no native program makes the check ${check}")
endfunction()
