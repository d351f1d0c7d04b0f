# Writes HARNESS_OUTPUT, a CTest script with one test per check that HARNESS_EXECUTABLE lists; run by
# `harness_discover_checks` after the executable is built:
#   cmake -DHARNESS_TARGET=T -DHARNESS_EXECUTABLE=PATH -DHARNESS_EMULATOR=CMD -DHARNESS_TEST_PREFIX=P -DHARNESS_EXTRA_ARGS=A
#         -DHARNESS_PROGRAM_ARGS=A
#         -DHARNESS_PROPERTIES=KEY;VALUE;... -DHARNESS_SOURCE_ROOT=DIR -DHARNESS_OUTPUT=FILE
#         -P harness_add_checks.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS HARNESS_TARGET HARNESS_EXECUTABLE HARNESS_OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "error: ${variable} is not set")
    endif()
endforeach()

# Sets `out` to TEXT as a bracket argument whose closing bracket does not occur in TEXT.
function(harness_bracket out text)
    set(level "")
    while(1)
        string(FIND "${text}]" "]${level}]" found)
        if(found EQUAL -1)
            break()
        endif()
        string(APPEND level "=")
    endwhile()
    set(${out} "[${level}[${text}]${level}]" PARENT_SCOPE)
endfunction()

# Sets `out` to the member KEY of the JSON object LINE, failing with the line when it is absent.
function(harness_member out line key)
    string(JSON value ERROR_VARIABLE error GET "${line}" "${key}")
    if(error)
        message(FATAL_ERROR "error: unexpected check listing of '${HARNESS_TARGET}': ${error}\n${line}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The target's emulator (a command and its arguments, or nothing) runs the listing and every test.
execute_process(COMMAND ${HARNESS_EMULATOR} "${HARNESS_EXECUTABLE}" --list --format json
    RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "error: listing the checks of '${HARNESS_TARGET}' failed with status '${status}'\n${errors}")
endif()

set(executable "")
foreach(word IN LISTS HARNESS_EMULATOR ITEMS "${HARNESS_EXECUTABLE}")
    harness_bracket(quoted "${word}")
    string(APPEND executable " ${quoted}")
endforeach()
set(options)
foreach(argument IN LISTS HARNESS_EXTRA_ARGS)
    harness_bracket(quoted "${argument}")
    string(APPEND options " ${quoted}")
endforeach()
# The program's own arguments follow the check's name after a second `--`.
set(program_arguments)
if(NOT "${HARNESS_PROGRAM_ARGS}" STREQUAL "")
    set(program_arguments " --")
endif()
foreach(argument IN LISTS HARNESS_PROGRAM_ARGS)
    harness_bracket(quoted "${argument}")
    string(APPEND program_arguments " ${quoted}")
endforeach()

# The properties given for every test, set after the runner's own, so that a given one wins (CTest adds
# given LABELS to the kind's).
set(properties "")
foreach(word IN LISTS HARNESS_PROPERTIES)
    harness_bracket(quoted "${word}")
    string(APPEND properties " ${quoted}")
endforeach()

# The names that no CTest command can select, each as the listing spells it.
set(unselectable "")

# The listing is split at its newlines by position: a name may hold `;` or brackets, which a CMake list
# would take apart.
set(script "")
set(checks 0)
set(suite_count "")
string(LENGTH "${listing}" length)
set(position 0)
while(position LESS length)
    string(SUBSTRING "${listing}" ${position} -1 rest)
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "error: unexpected check listing of '${HARNESS_TARGET}': its last line is unterminated")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} line)
    math(EXPR position "${position} + ${end} + 1")

    harness_member(type "${line}" type)
    harness_member(event "${line}" event)
    if(type STREQUAL "suite" AND event STREQUAL "discovered")
        harness_member(suite_count "${line}" test_count)
        continue()
    endif()
    if(NOT (type STREQUAL "test" AND event STREQUAL "discovered"))
        message(FATAL_ERROR "error: unexpected check listing of '${HARNESS_TARGET}': unknown event\n${line}")
    endif()
    harness_member(name "${line}" name)
    # The listing writes a byte that is not UTF-8 as the escape \ufffd (a real U+FFFD stays as it is) and
    # a NUL byte as \u0000: CMake reads back U+FFFD or nothing, and no command made of that selects the
    # check, whose test could then never pass. Such names are refused here. The name's text follows the
    # fixed type and event (and, on the first line, the schema's number).
    string(REGEX MATCH "^{\"type\":\"test\",\"event\":\"discovered\",(\"schema\":[0-9]+,)?\"name\":\"((\\\\.|[^\"\\\\])*)\"" spelt "${line}")
    if(spelt STREQUAL "")
        message(FATAL_ERROR "error: unexpected check listing of '${HARNESS_TARGET}': no name where it belongs\n${line}")
    endif()
    set(spelt "${CMAKE_MATCH_2}")
    if(spelt MATCHES "(^|[^\\])(\\\\\\\\)*\\\\u(fffd|0000)")
        string(APPEND unselectable "\n  \"${spelt}\"")
        continue()
    endif()
    harness_member(ignored "${line}" ignored)
    harness_member(kind "${line}" kind)
    harness_member(source_file "${line}" source_path)
    harness_member(source_line "${line}" start_line)

    harness_bracket(test_name "${HARNESS_TEST_PREFIX}${name}")
    harness_bracket(check_name "${name}")
    # The check's tags are labels beside its kind's.
    set(labels "${kind}")
    string(JSON tag_count ERROR_VARIABLE untagged LENGTH "${line}" tags)
    if(NOT untagged)
        math(EXPR last_tag "${tag_count} - 1")
        foreach(tag_index RANGE ${last_tag})
            string(JSON tag GET "${line}" tags ${tag_index})
            list(APPEND labels "${tag}")
        endforeach()
    endif()
    harness_bracket(labels "${labels}")
    # IDEs open the file of DEF_SOURCE_LINE as it stands: a name relative to the project is made absolute.
    if(IS_ABSOLUTE "${source_file}" OR NOT DEFINED HARNESS_SOURCE_ROOT OR HARNESS_SOURCE_ROOT STREQUAL "")
        set(absolute_file "${source_file}")
    else()
        set(absolute_file "${HARNESS_SOURCE_ROOT}/${source_file}")
    endif()
    harness_bracket(definition "${absolute_file}:${source_line}")
    harness_bracket(source_file "${source_file}")
    set(include_ignored "")
    set(disabled "")
    if(ignored)
        set(include_ignored " --include-ignored")
        set(disabled " DISABLED TRUE")
    endif()
    string(APPEND script
        "add_test(${test_name}${executable} --exact --no-tests fail${options}${include_ignored} -- ${check_name}${program_arguments})\n"
        "set_tests_properties(${test_name} PROPERTIES LABELS ${labels}"
        " HARNESS_SOURCE_FILE ${source_file} HARNESS_SOURCE_LINE ${source_line} DEF_SOURCE_LINE ${definition}${disabled})\n")
    if(NOT properties STREQUAL "")
        string(APPEND script "set_tests_properties(${test_name} PROPERTIES${properties})\n")
    endif()
    math(EXPR checks "${checks} + 1")
endwhile()

if(NOT unselectable STREQUAL "")
    message(FATAL_ERROR "error: '${HARNESS_TARGET}' has checks whose names no CTest command can select: a "
                        "name must be valid UTF-8 without NUL bytes (\\ufffd stands for a byte that is not "
                        "UTF-8, \\u0000 for a NUL byte); rename them:${unselectable}")
endif()

if(NOT suite_count STREQUAL "${checks}")
    message(FATAL_ERROR "error: unexpected check listing of '${HARNESS_TARGET}': ${checks} checks listed, "
                        "but the suite line says '${suite_count}'")
endif()

# A check-runner executable without checks is a fault: its tests would vanish from CTest unseen.
if(checks EQUAL 0)
    message(FATAL_ERROR "error: '${HARNESS_TARGET}' lists no check")
endif()

file(WRITE "${HARNESS_OUTPUT}.new" "${script}")
file(RENAME "${HARNESS_OUTPUT}.new" "${HARNESS_OUTPUT}")
