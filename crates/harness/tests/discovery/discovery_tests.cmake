# Registers the runner fixture's checks as `harness_discover_checks` does, in CTest trees under WORK_DIR,
# and checks what CTest lists and runs:
#   cmake -DFIXTURE=EXE -DODD_NAMES_FIXTURE=EXE -DEMPTY_TABLE_FIXTURE=EXE -DUNSELECTABLE_NAMES_FIXTURE=EXE
#         -DREGISTER_FIXTURE=EXE -DEMULATED_FIXTURE=EXE -DEMULATOR=SCRIPT -DEMULATOR_LOG=FILE -DEMULATED_TREE=DIR
#         -DPROJECT_ROOT=DIR -DADD_CHECKS=harness_add_checks.cmake -DCTEST=ctest -DWORK_DIR=DIR -P discovery_tests.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)
function(expect_equal what actual expected)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${what}:\n  actual:   '${actual}'\n  expected: '${expected}'")
    endif()
endfunction()

# Writes a CTest tree DIR whose tests are the checks of EXECUTABLE, registered with EXTRA_ARGS, the
# properties of ARGN for every test, and file names relative to the project root.
function(make_tree dir executable extra_args)
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DHARNESS_TARGET=fixture "-DHARNESS_EXECUTABLE=${executable}"
            "-DHARNESS_EXTRA_ARGS=${extra_args}" "-DHARNESS_PROPERTIES=${ARGN}" "-DHARNESS_SOURCE_ROOT=${PROJECT_ROOT}"
            "-DHARNESS_OUTPUT=${dir}/fixture_checks.cmake" -P "${ADD_CHECKS}"
        RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "registering the fixture's checks failed: ${errors}")
    endif()
    file(WRITE "${dir}/CTestTestfile.cmake" "include(fixture_checks.cmake)\n")
endfunction()

# Sets `status_out` and `output_out` to the exit status and the output of ctest on DIR with ARGN.
function(run_ctest status_out output_out dir)
    execute_process(COMMAND "${CTEST}" --test-dir "${dir}" --output-on-failure ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    set(${status_out} "${status}" PARENT_SCOPE)
    set(${output_out} "${output}${errors}" PARENT_SCOPE)
endfunction()

make_tree("${WORK_DIR}/plain" "${FIXTURE}" "")

# What CTest lists: every check in table order, each with its command, label and ignored state.
execute_process(COMMAND "${FIXTURE}" --list --format terse OUTPUT_VARIABLE terse_listing RESULT_VARIABLE status)
expect_equal("status of the fixture's terse listing" "${status}" "0")
string(REGEX REPLACE ": test\n" ";" expected_names "${terse_listing}")
string(REGEX REPLACE ";$" "" expected_names "${expected_names}")
run_ctest(status json "${WORK_DIR}/plain" --show-only=json-v1)
expect_equal("status of ctest --show-only" "${status}" "0")
string(JSON count LENGTH "${json}" tests)
set(names)
set(records)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON test GET "${json}" tests ${index})
    string(JSON name GET "${test}" name)
    list(APPEND names "${name}")
    string(JSON arguments LENGTH "${test}" command)
    set(command)
    math(EXPR last_argument "${arguments} - 1")
    foreach(argument RANGE 1 ${last_argument})
        string(JSON value GET "${test}" command ${argument})
        list(APPEND command "${value}")
    endforeach()
    string(JSON executable GET "${test}" command 0)
    expect_equal("executable of '${name}'" "${executable}" "${FIXTURE}")
    set(labels "")
    set(disabled "")
    string(JSON properties LENGTH "${test}" properties)
    math(EXPR last_property "${properties} - 1")
    foreach(property RANGE ${last_property})
        string(JSON property_name GET "${test}" properties ${property} name)
        string(JSON property_value GET "${test}" properties ${property} value)
        if(property_name STREQUAL "LABELS")
            string(JSON labels GET "${property_value}" 0)
        elseif(property_name STREQUAL "DISABLED")
            set(disabled " disabled")
        endif()
    endforeach()
    list(JOIN command " " command)
    set(record_${name} "${command} [${labels}]${disabled}")
endforeach()
expect_equal("names listed by ctest" "${names}" "${expected_names}")
expect_equal("record of passes_plainly" "${record_passes_plainly}"
    "--exact --no-tests fail -- passes_plainly [integration]")
expect_equal("record of fails_assert_eq" "${record_fails_assert_eq}"
    "--exact --no-tests fail -- fails_assert_eq [unit]")
expect_equal("record of ignored_with_reason" "${record_ignored_with_reason}"
    "--exact --no-tests fail --include-ignored -- ignored_with_reason [unit] disabled")

# The source of each check is in the registration, as custom test properties.
file(STRINGS "${WORK_DIR}/plain/fixture_checks.cmake" property_lines REGEX "^set_tests_properties\\(\\[=*\\[passes_plainly\\]")
expect_equal("properties of passes_plainly" "${property_lines}"
    "set_tests_properties([[passes_plainly]] PROPERTIES LABELS [[integration]] HARNESS_SOURCE_FILE [[crates/harness/tests/runner/fixture.cpp]] HARNESS_SOURCE_LINE 22 DEF_SOURCE_LINE [[${PROJECT_ROOT}/crates/harness/tests/runner/fixture.cpp:22]])")

# One check per test: a passing check passes alone, a failing one fails alone.
run_ctest(status output "${WORK_DIR}/plain" -R "^passes_plainly$")
expect_equal("status of ctest -R passes_plainly" "${status}" "0")
string(FIND "${output}" "100% tests passed, 0 tests failed out of 1\n" found)
if(found EQUAL -1)
    message(SEND_ERROR "ctest -R passes_plainly did not run exactly one passing test:\n${output}")
endif()
run_ctest(status output "${WORK_DIR}/plain" -R "^fails_assert_eq$")
expect_equal("status of ctest -R fails_assert_eq" "${status}" "8")
string(FIND "${output}" "0% tests passed, 1 tests failed out of 1\n" found)
if(found EQUAL -1)
    message(SEND_ERROR "ctest -R fails_assert_eq did not run exactly one failing test:\n${output}")
endif()

# The canary: a runner that lost its selection (here `--ignored` selects none of the checks that are not
# ignored) runs no check, and every such CTest entry must fail.
make_tree("${WORK_DIR}/selects_nothing" "${FIXTURE}" "--ignored")
run_ctest(status output "${WORK_DIR}/selects_nothing" -R "^passes_plainly$")
expect_equal("status of ctest on a selection of nothing" "${status}" "8")
string(FIND "${output}" "error: no check selected, and '--no-tests' is 'fail'" found)
if(found EQUAL -1)
    message(SEND_ERROR "a run that selects nothing did not fail for that reason:\n${output}")
endif()

# Names that hold list separators, brackets, a leading dash or an option's spelling stay whole, and each
# test runs its own check.
make_tree("${WORK_DIR}/odd_names" "${ODD_NAMES_FIXTURE}" "")
run_ctest(status json "${WORK_DIR}/odd_names" --show-only=json-v1)
string(JSON count LENGTH "${json}" tests)
set(names "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${json}" tests ${index} name)
    string(JSON checked GET "${json}" tests ${index} command 5)
    expect_equal("check run by the test '${name}'" "${checked}" "${name}")
    string(APPEND names "${name}\n")
endforeach()
string(ASCII 239 191 189 replacement_character)
string(CONCAT odd_names "holds;a_semicolon\nends_in]]\nholds]=]_and_[[\n-starts_with_a_dash\n--exact\nholds a space\nholds\\a_backslash\n"
    "holds\\ufffd_spelt_out\nholds_${replacement_character}_a_replacement_character\n")
expect_equal("odd names listed by ctest" "${names}" "${odd_names}")
run_ctest(status output "${WORK_DIR}/odd_names")
expect_equal("status of ctest on the odd names" "${status}" "0")
string(FIND "${output}" "100% tests passed, 0 tests failed out of 9\n" found)
if(found EQUAL -1)
    message(SEND_ERROR "the odd names did not all run and pass:\n${output}")
endif()

# An executable that lists no check is refused, so that its tests cannot vanish from CTest unseen (as
# they would behind a runner fault that lists nothing).
file(REMOVE "${WORK_DIR}/empty_checks.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -DHARNESS_TARGET=empty "-DHARNESS_EXECUTABLE=${EMPTY_TABLE_FIXTURE}"
        "-DHARNESS_OUTPUT=${WORK_DIR}/empty_checks.cmake" -P "${ADD_CHECKS}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
string(FIND "${errors}" "error: 'empty' lists no check\n" found)
if(status STREQUAL "0" OR found EQUAL -1 OR EXISTS "${WORK_DIR}/empty_checks.cmake")
    message(SEND_ERROR "registering an executable without checks did not fail as it must ('${status}'):\n${errors}")
endif()

# A name that is not UTF-8 or holds a NUL byte reaches CMake changed, so no test could select its check
# and pass: the executable is refused, with each such name as the listing spells it.
file(REMOVE "${WORK_DIR}/unselectable_checks.cmake")
execute_process(COMMAND "${CMAKE_COMMAND}" -DHARNESS_TARGET=unselectable "-DHARNESS_EXECUTABLE=${UNSELECTABLE_NAMES_FIXTURE}"
        "-DHARNESS_OUTPUT=${WORK_DIR}/unselectable_checks.cmake" -P "${ADD_CHECKS}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
# CMake wraps the message's lines at spaces: the names stand whole on lines of their own.
set(found TRUE)
foreach(fragment IN ITEMS "error: 'unselectable' has checks whose names no CTest command can select"
        "\n    \"not\\ufffd_utf8\"\n    \"holds_a\\u0000_nul\"\n")
    string(FIND "${errors}" "${fragment}" at)
    if(at EQUAL -1)
        set(found FALSE)
    endif()
endforeach()
string(FIND "${errors}" "passes_plainly" named_the_sound_one)
if(status STREQUAL "0" OR NOT found OR NOT named_the_sound_one EQUAL -1 OR EXISTS "${WORK_DIR}/unselectable_checks.cmake")
    message(SEND_ERROR "registering an executable with unselectable names did not fail as it must ('${status}'):\n${errors}")
endif()

# Checks registered with the one-line forms in two files and run by the provided main: each is a test of
# its own (a case under its `GROUP/CASE` name), with DEF_SOURCE_LINE naming the absolute file and the
# line of its definition, and the PROPERTIES given (`TIMEOUT 10`, and a label in place of the kind's).
make_tree("${WORK_DIR}/registered" "${REGISTER_FIXTURE}" "" TIMEOUT 10 ENVIRONMENT A=1)
run_ctest(status json "${WORK_DIR}/registered" --show-only=json-v1)
expect_equal("status of ctest --show-only on the registered checks" "${status}" "0")
string(JSON count LENGTH "${json}" tests)
expect_equal("tests of the registered checks" "${count}" "24")
set(definitions "")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON test GET "${json}" tests ${index})
    string(JSON name GET "${test}" name)
    set(timeout "")
    set(environment "")
    set(definition "")
    string(JSON properties LENGTH "${test}" properties)
    math(EXPR last_property "${properties} - 1")
    foreach(property RANGE ${last_property})
        string(JSON property_name GET "${test}" properties ${property} name)
        string(JSON property_value GET "${test}" properties ${property} value)
        if(property_name STREQUAL "TIMEOUT")
            set(timeout "${property_value}")
        elseif(property_name STREQUAL "ENVIRONMENT")
            string(JSON environment GET "${property_value}" 0)
        endif()
    endforeach()
    # CTest's listing leaves custom properties out: DEF_SOURCE_LINE is read from the registration.
    file(STRINGS "${WORK_DIR}/registered/fixture_checks.cmake" registration REGEX "^set_tests_properties\\(\\[=*\\[${name}\\]=*\\] PROPERTIES LABELS")
    string(REGEX MATCH "DEF_SOURCE_LINE \\[=*\\[([^]]*)\\]" matched "${registration}")
    set(definition "${CMAKE_MATCH_1}")
    if(NOT timeout EQUAL 10)
        message(SEND_ERROR "TIMEOUT of '${name}' is '${timeout}', not 10")
    endif()
    expect_equal("ENVIRONMENT of '${name}'" "${environment}" "A=1")
    # The line of the definition, read from the source: the line that holds the macro with the name, or the
    # case's `named_case` call.
    string(REGEX MATCH "^(.*):([0-9]+)$" matched "${definition}")
    set(file "${CMAKE_MATCH_1}")
    set(line "${CMAKE_MATCH_2}")
    if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
        message(SEND_ERROR "DEF_SOURCE_LINE of '${name}' names no absolute file: '${definition}'")
        continue()
    endif()
    file(STRINGS "${file}" source_lines)
    math(EXPR line_index "${line} - 1")
    list(GET source_lines ${line_index} text)
    string(FIND "${name}" "/" slash)
    if(slash EQUAL -1)
        set(needle "(${name}")
    else()
        math(EXPR after "${slash} + 1")
        string(SUBSTRING "${name}" ${after} -1 case_name)
        set(needle "named_case(\"${case_name}\"")
    endif()
    string(FIND "${text}" "${needle}" found)
    # Clang places a one-line form written over several lines at its last line, that of its closing
    # parenthesis: the macro with the name then stands on one of the lines just before.
    if(found EQUAL -1 AND CLANG AND slash EQUAL -1)
        foreach(back RANGE 1 3)
            math(EXPR earlier "${line_index} - ${back}")
            if(earlier GREATER_EQUAL 0 AND found EQUAL -1)
                list(GET source_lines ${earlier} earlier_text)
                string(FIND "${earlier_text}" "${needle}" found)
            endif()
        endforeach()
    endif()
    if(found EQUAL -1)
        message(SEND_ERROR "DEF_SOURCE_LINE '${definition}' of '${name}' is not where it is defined: '${text}'")
    endif()
    string(APPEND definitions "${name} ${definition}\n")
endforeach()
string(FIND "${definitions}" "adds_small_numbers ${PROJECT_ROOT}/crates/harness/tests/register/register_fixture_a.cpp:" found)
if(found EQUAL -1)
    message(SEND_ERROR "the first file's check has no absolute DEF_SOURCE_LINE:\n${definitions}")
endif()
run_ctest(status output "${WORK_DIR}/registered" -E "fails_")
expect_equal("status of ctest on the registered checks that pass" "${status}" "0")
string(FIND "${output}" "100% tests passed, 0 tests failed out of 10\n" found)
if(found EQUAL -1)
    message(SEND_ERROR "the registered checks that pass did not all run and pass:\n${output}")
endif()
run_ctest(status output "${WORK_DIR}/registered" -R "^trims_whitespace/fails_on_inner_spaces$")
expect_equal("status of ctest on a failing case" "${status}" "8")

# A label given in PROPERTIES is added to the kind's, which CTest keeps.
make_tree("${WORK_DIR}/relabelled" "${REGISTER_FIXTURE}" "" LABELS given)
run_ctest(status output "${WORK_DIR}/relabelled" -N -L "^integration$")
string(FIND "${output}" "Total Tests: 2" found)
if(found EQUAL -1)
    message(SEND_ERROR "a given LABELS took the kind's label away:\n${output}")
endif()
run_ctest(status output "${WORK_DIR}/relabelled" -N -L "^given$")
string(FIND "${output}" "Total Tests: 24" found)
if(found EQUAL -1)
    message(SEND_ERROR "a given LABELS is not on every test:\n${output}")
endif()

# A target with a CROSSCOMPILING_EMULATOR (in EMULATED_TREE, registered by harness_discover_checks) was
# listed through it at build time, and its test commands start with it, its arguments included.
file(STRINGS "${EMULATOR_LOG}" emulated_commands)
if(NOT "${EMULATED_FIXTURE} --list --format json" IN_LIST emulated_commands)
    message(SEND_ERROR "the emulated fixture was not listed through its emulator; the log holds: '${emulated_commands}'")
endif()
run_ctest(status json "${EMULATED_TREE}" --show-only=json-v1 -R "^emulated\\.")
string(JSON count LENGTH "${json}" tests)
expect_equal("tests of the emulated fixture" "${count}" "1")
string(JSON name GET "${json}" tests 0 name)
set(command)
string(JSON arguments LENGTH "${json}" tests 0 command)
math(EXPR last_argument "${arguments} - 1")
foreach(argument RANGE ${last_argument})
    string(JSON value GET "${json}" tests 0 command ${argument})
    list(APPEND command "${value}")
endforeach()
list(JOIN command " " command)
expect_equal("command of '${name}'" "${command}"
    "/bin/sh ${EMULATOR} ${EMULATOR_LOG} ${EMULATED_FIXTURE} --exact --no-tests fail -- runs_under_the_emulator")
