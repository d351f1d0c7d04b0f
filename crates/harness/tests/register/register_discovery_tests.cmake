# Registers the checks of the typed and tagged fixture as `harness_discover_checks` does, in a CTest tree
# under WORK_DIR, and checks that each test's labels are its check's kind and tags (CTest keeps them
# sorted) and select tests; then registers the suite fixture's checks with PROGRAM_ARGS, which each test's
# run reads:
#   cmake -DFIXTURE=EXE -DSUITE_FIXTURE=EXE -DADD_CHECKS=harness_add_checks.cmake -DCTEST=ctest -DWORK_DIR=DIR
#         -P register_discovery_tests.cmake
cmake_minimum_required(VERSION 3.25)

# Writes the CTest tree DIR of the checks of EXECUTABLE, registered with the program arguments ARGN.
function(make_tree dir executable)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DHARNESS_TARGET=fixture "-DHARNESS_EXECUTABLE=${executable}"
            "-DHARNESS_PROGRAM_ARGS=${ARGN}" "-DHARNESS_OUTPUT=${dir}/fixture_checks.cmake" -P "${ADD_CHECKS}"
        RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "registering the checks of '${executable}' failed: ${errors}")
    endif()
    file(WRITE "${dir}/CTestTestfile.cmake" "include(fixture_checks.cmake)\n")
endfunction()

make_tree("${WORK_DIR}/tagged" "${FIXTURE}")

# Sets `out` to a line `NAME: LABEL...` per test that ctest lists with ARGN.
function(labelled out)
    execute_process(COMMAND "${CTEST}" --test-dir "${WORK_DIR}/tagged" --show-only=json-v1 ${ARGN}
        OUTPUT_VARIABLE json RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "ctest --show-only failed with '${status}'")
    endif()
    set(text "")
    string(JSON count LENGTH "${json}" tests)
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON name GET "${json}" tests ${index} name)
            string(JSON properties GET "${json}" tests ${index} properties)
            string(JSON property_count LENGTH "${properties}")
            math(EXPR last_property "${property_count} - 1")
            set(labels "")
            foreach(property RANGE ${last_property})
                string(JSON property_name GET "${properties}" ${property} name)
                if(property_name STREQUAL "LABELS")
                    string(JSON label_count LENGTH "${properties}" ${property} value)
                    math(EXPR last_label "${label_count} - 1")
                    foreach(label RANGE ${last_label})
                        string(JSON value GET "${properties}" ${property} value ${label})
                        string(APPEND labels " ${value}")
                    endforeach()
                endif()
            endforeach()
            string(APPEND text "${name}:${labels}\n")
        endforeach()
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
labelled(all)
set(expected "holds_a_default/int: fast unit
holds_a_default/std::string: fast unit
holds_a_default/std::pair<int, long>: fast unit
fails_unless_one_byte/std::int8_t: integration
fails_unless_one_byte/std::uint16_t: integration
waits_for_wide_types/long double: unit
reads_the_database: db slow unit
writes_the_database: db integration
rereads_the_cache: cache slow unit
")
if(NOT all STREQUAL expected)
    string(APPEND failures "the labels of the tests:\n${all}expected:\n${expected}")
endif()
labelled(chosen -L "^slow$" -LE "^cache$")
if(NOT chosen STREQUAL "reads_the_database: db slow unit\n")
    string(APPEND failures "the tests labelled slow but not cache:\n${chosen}")
endif()
# Each test of the suite fixture's checks runs with the program's arguments: its log's name is the first.
make_tree("${WORK_DIR}/suite" "${SUITE_FIXTURE}" "${WORK_DIR}/suite/log" "b c")
execute_process(COMMAND "${CTEST}" --test-dir "${WORK_DIR}/suite" --output-on-failure
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
    string(APPEND failures "the suite fixture's tests failed with '${status}':\n${output}${errors}")
endif()
file(STRINGS "${WORK_DIR}/suite/log" log REGEX "^(set up|check)")
list(TRANSFORM log REPLACE " in [0-9]+$" "")
list(SORT log)
if(NOT log STREQUAL "check asks_the_server_once;check asks_the_server_twice;set up;set up;set up")
    string(APPEND failures "the log of the suite fixture's tests: '${log}'\n")
endif()
if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()
