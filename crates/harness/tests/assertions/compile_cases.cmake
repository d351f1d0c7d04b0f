# Compiles every case of compile_failures.cpp at once, one compiler per case, and leaves in OUT_DIR the
# compiler's exit status (NAME.status) and diagnostics (NAME.txt) of each, for the per-case tests to judge:
#   cmake -DCOMPILER=... -DSTD_FLAG=... -DINCLUDE_DIR=... -DSOURCE=... -DOUT_DIR=...
#         -DFAILURES=name,name,... -DCONTROLS=name,name,... -P compile_cases.cmake
# The cases that must fail are compiled as a user would; the controls with -Wall -Wextra -Werror.
# With -DCASE=NAME -DCASE_FLAGS=flag,flag it compiles that one case, as each compiler of the run does.
cmake_minimum_required(VERSION 3.25)

if(DEFINED CASE)
    string(REPLACE "," ";" case_flags "${CASE_FLAGS}")
    execute_process(
        COMMAND "${COMPILER}" ${STD_FLAG} -fsyntax-only ${case_flags} -DCASE_${CASE} "-I${INCLUDE_DIR}" "${SOURCE}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    file(WRITE "${OUT_DIR}/${CASE}.txt" "${output}${errors}")
    # Written last: a case whose status is there has its diagnostics there too.
    file(WRITE "${OUT_DIR}/${CASE}.status" "${status}")
    return()
endif()

# A result left from an earlier run must not stand in for this one.
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
string(REPLACE "," ";" failures "${FAILURES}")
string(REPLACE "," ";" controls "${CONTROLS}")
set(common -DCOMPILER=${COMPILER} -DSTD_FLAG=${STD_FLAG} -DINCLUDE_DIR=${INCLUDE_DIR} -DSOURCE=${SOURCE}
    -DOUT_DIR=${OUT_DIR})
# execute_process runs its commands at the same time, as a pipeline; no case writes to its output.
set(commands)
foreach(name IN LISTS failures)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" ${common} -DCASE=${name} -P "${CMAKE_CURRENT_LIST_FILE}")
endforeach()
foreach(name IN LISTS controls)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" ${common} -DCASE=${name} "-DCASE_FLAGS=-Wall,-Wextra,-Werror"
        -P "${CMAKE_CURRENT_LIST_FILE}")
endforeach()
execute_process(${commands} RESULTS_VARIABLE statuses OUTPUT_VARIABLE output ERROR_VARIABLE errors)
foreach(name IN LISTS failures controls)
    if(NOT EXISTS "${OUT_DIR}/${name}.status")
        message(SEND_ERROR "case '${name}' left no result")
    endif()
endforeach()
foreach(status IN LISTS statuses)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "a case's compiler run failed with status '${status}':\n${output}${errors}")
    endif()
endforeach()
