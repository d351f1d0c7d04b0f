include_guard(GLOBAL)

# harness_discover_checks(TARGET [TEST_PREFIX PREFIX] [EXTRA_ARGS ARG...] [PROGRAM_ARGS ARG...]
#                         [PROPERTIES KEY VALUE...]
#                         [SOURCE_ROOT DIR])
#
# Registers each check of the check-runner executable TARGET as a CTest test of its own. After TARGET is
# built, its `--list --format json` is read and each check becomes the test PREFIX + NAME, running
#     TARGET --exact --no-tests fail ARG... -- NAME [-- PROGRAM_ARG...]
# so that a run that selects nothing (a renamed check, or a runner that loses its selection) fails. Each
# test carries the label of its check's kind (`unit`, `integration`) and one per tag, and the custom properties
# HARNESS_SOURCE_FILE and HARNESS_SOURCE_LINE, and DEF_SOURCE_LINE, `FILE:LINE` with FILE absolute (a file
# named relative to a project root is taken from SOURCE_ROOT, by default HARNESS_SOURCE_ROOT or else
# CMAKE_SOURCE_DIR), for IDEs; PROPERTIES are set on every test after these (CTest adds a LABELS given to
# the kind's label; a value cannot hold `;`); ignored checks are registered DISABLED (their command
# includes them with `--include-ignored`). A TARGET that lists no check, or a check whose name is not valid
# UTF-8 or holds a NUL byte (no test command could select it), fails its build. Until TARGET is
# built, a test TARGET_NOT_BUILT stands in and fails. A TARGET with a CROSSCOMPILING_EMULATOR (set from
# CMAKE_CROSSCOMPILING_EMULATOR) is listed through it, and each test command starts with it, as
# `add_test` does for a target.
function(harness_discover_checks target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;SOURCE_ROOT" "EXTRA_ARGS;PROGRAM_ARGS;PROPERTIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "harness_discover_checks: unexpected arguments '${arg_UNPARSED_ARGUMENTS}'")
    endif()
    list(LENGTH arg_PROPERTIES property_words)
    math(EXPR odd "${property_words} % 2")
    if(odd)
        message(FATAL_ERROR "harness_discover_checks: PROPERTIES takes pairs of a key and a value, got '${arg_PROPERTIES}'")
    endif()
    if(NOT DEFINED arg_SOURCE_ROOT)
        if(DEFINED HARNESS_SOURCE_ROOT)
            set(arg_SOURCE_ROOT "${HARNESS_SOURCE_ROOT}")
        else()
            set(arg_SOURCE_ROOT "${CMAKE_SOURCE_DIR}")
        endif()
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "harness_discover_checks: '${target}' is not a target")
    endif()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_checks")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}"
            "-DHARNESS_TARGET=${target}"
            "-DHARNESS_EXECUTABLE=$<TARGET_FILE:${target}>"
            "-DHARNESS_EMULATOR=$<TARGET_PROPERTY:${target},CROSSCOMPILING_EMULATOR>"
            "-DHARNESS_TEST_PREFIX=${arg_TEST_PREFIX}"
            "-DHARNESS_EXTRA_ARGS=${arg_EXTRA_ARGS}"
            "-DHARNESS_PROGRAM_ARGS=${arg_PROGRAM_ARGS}"
            "-DHARNESS_PROPERTIES=${arg_PROPERTIES}"
            "-DHARNESS_SOURCE_ROOT=${arg_SOURCE_ROOT}"
            "-DHARNESS_OUTPUT=${base}.cmake"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/harness_add_checks.cmake"
        BYPRODUCTS "${base}.cmake"
        VERBATIM)
    file(WRITE "${base}_include.cmake"
        "if(EXISTS [==[${base}.cmake]==])\n"
        "    include([==[${base}.cmake]==])\n"
        "else()\n"
        "    add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
