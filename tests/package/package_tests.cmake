# Builds and tests the consumer project against the harness by one ROUTE, in WORK_DIR:
#   install        installs the harness from PROJECT_BUILD_DIR to PREFIX, for the three routes after it
#   installed      find_package of the harness installed in PREFIX, with its component gmock
#   make           the consumer built with MAKE against PREFIX, found through PKG_CONFIG
#   first_project  the first project of the docs (FIRST_PROJECT_DIR) against PREFIX, and a component the
#                  package lacks
#   subdirectory   add_subdirectory of the project's root PROJECT_ROOT
#   fetch          FetchContent of the project's root, with DASHBOARD_BUILD_TESTS=OFF
#   fetch_harness  FetchContent of crates/harness alone: the runner without the app layer
#   cmake -DROUTE=... -DPROJECT_BUILD_DIR=... -DPROJECT_ROOT=... -DCONSUMER_DIR=... -DWORK_DIR=... -DPREFIX=...
#         -DGENERATOR=... -DMAKE_PROGRAM=... -DCXX_COMPILER=... -DCXX_FLAGS=... -DCTEST=... -DVERSION=...
#         -DMAKE=... -DPKG_CONFIG=... -DFIRST_PROJECT_DIR=... -P package_tests.cmake
cmake_minimum_required(VERSION 3.25)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "${what} failed with status '${status}':\n${output}${errors}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${what}:\n  actual:   '${actual}'\n  expected: '${expected}'")
    endif()
endfunction()

# The routes of the project's root share DIR one after the other, and every route keeps the objects of
# the runner (and of the project's root) from its last run: each compiles the runner once between them.
include("${PROJECT_ROOT}/crates/harness/tests/support/clear_build_tree.cmake")

# Configures, builds and tests the consumer in DIR with the cache settings in ARGN, and checks that CTest
# registers exactly the consumer's own checks (those of its table and the one registered by the one-line
# form, run by harness::main), each labelled with its kind.
function(build_consumer dir)
    clear_build_tree("${dir}")
    # The CMake file API's code model, read back by `targets_of`.
    file(WRITE "${dir}/.cmake/api/v1/query/codemodel-v2" "")
    run("configuring the consumer in ${dir}" "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${dir}" -G "${GENERATOR}"
        "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
        ${ARGN})
    run("building the consumer in ${dir}" "${CMAKE_COMMAND}" --build "${dir}")
    run("listing the consumer's tests in ${dir}" "${CTEST}" --test-dir "${dir}" --show-only=json-v1)
    string(JSON count LENGTH "${output}" tests)
    set(tests)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON name GET "${output}" tests ${index} name)
        string(JSON label ERROR_VARIABLE no_label GET "${output}" tests ${index} properties 0 value 0)
        string(JSON arguments LENGTH "${output}" tests ${index} command)
        set(command "")
        math(EXPR last_argument "${arguments} - 1")
        foreach(argument RANGE 1 ${last_argument})
            string(JSON value GET "${output}" tests ${index} command ${argument})
            string(APPEND command " ${value}")
        endforeach()
        list(APPEND tests "${name}${command} [${label}]")
    endforeach()
    expect_equal("tests of the consumer in ${dir}" "${tests}"
        "consumer.adds_small_numbers --exact --no-tests fail --test-threads 1 -- adds_small_numbers [unit];consumer.reads_a_name --exact --no-tests fail --test-threads 1 -- reads_a_name [integration];registered.adds_with_the_one_line_form --exact --no-tests fail -- adds_with_the_one_line_form [unit]")
    run("testing the consumer in ${dir}" "${CTEST}" --test-dir "${dir}" --output-on-failure)
    # The consumer's checks name their file as the consumer's compiler gives it: the project's mapping of
    # file names stays with the project's own targets.
    run("listing the consumer's checks" "${dir}/consumer_checks" --list --format json)
    string(REGEX MATCH "\"source_path\":\"[^\"]*\"" source "${output}")
    expect_equal("source of the consumer's first check" "${source}" "\"source_path\":\"${CONSUMER_DIR}/consumer_checks.cpp\"")
endfunction()

# Builds the consumer with Make in DIR against the harness installed in PREFIX, found through pkg-config
# alone (PKG_CONFIG_PATH names nothing else), and runs both its programs: the runner's table form links
# `harness`, the one-line form `harness-main`, whose own library comes before the runner's.
function(build_with_make dir prefix)
    foreach(program IN ITEMS MAKE PKG_CONFIG)
        if(NOT EXISTS "${${program}}")
            message(FATAL_ERROR "no ${program} program ('${${program}}'): .ci/install-packages make pkg-config")
        endif()
    endforeach()
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    set(environment "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${prefix}/lib/pkgconfig" PKG_CONFIG_LIBDIR=)
    run("reading the installed pkg-config files" ${environment} "${PKG_CONFIG}" --modversion harness harness-main)
    expect_equal("versions of the pkg-config files" "${output}" "${VERSION}\n${VERSION}\n")
    run("reading the flags of harness-main" ${environment} "${PKG_CONFIG}" --cflags --libs harness-main)
    if(NOT output MATCHES "^-I${prefix}/lib/pkgconfig/../../include +-L[^ ]+ -lharness_main -lharness -pthread *\n$")
        message(SEND_ERROR "the flags of harness-main name the installed folders, the main before the runner: '${output}'")
    endif()
    run("building the consumer with Make" ${environment} "${MAKE}" -j2 -C "${dir}" -f "${CONSUMER_DIR}/Makefile"
        "CXX=${CXX_COMPILER}" "CXXFLAGS=-std=c++20 ${CXX_FLAGS}" "PKG_CONFIG=${PKG_CONFIG}")
    foreach(program IN ITEMS "consumer_checks|2" "consumer_registered_checks|1")
        string(REPLACE "|" ";" program "${program}")
        list(GET program 0 name)
        list(GET program 1 passed)
        run("running ${name} built with Make" "${dir}/${name}")
        if(NOT output MATCHES "\ntest result: ok\. ${passed} passed; 0 failed;")
            message(SEND_ERROR "${name} built with Make did not pass its ${passed} checks:\n${output}")
        endif()
    endforeach()
endfunction()

# Builds the first project of the docs (docs/runner/other-projects.md, extracted to FIRST_PROJECT_DIR by
# the build) in DIR against the harness installed in PREFIX, and runs its tests: its one-line checks link
# harness::main, its table harness::harness.
function(build_first_project dir prefix)
    file(REMOVE_RECURSE "${dir}")
    run("configuring the docs' first project" "${CMAKE_COMMAND}" -S "${FIRST_PROJECT_DIR}" -B "${dir}"
        -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
    run("building the docs' first project" "${CMAKE_COMMAND}" --build "${dir}")
    run("testing the docs' first project" "${CTEST}" --test-dir "${dir}" --output-on-failure)
    if(NOT output MATCHES "100% tests passed, 0 tests failed out of 2\n")
        message(SEND_ERROR "the docs' first project did not pass its two tests:\n${output}")
    endif()
endfunction()

# Configures a project in DIR that asks the harness installed in PREFIX for a component it lacks, which
# must fail naming the components it has (the installed route asks for the component gmock).
function(check_unknown_component dir prefix)
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/source/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)\n"
        "project(components LANGUAGES CXX)\nfind_package(harness CONFIG REQUIRED COMPONENTS nothing)\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${dir}/source" -B "${dir}/build" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    string(FIND "${errors}" "harness has no component 'nothing'; it has: gmock" found)
    if(status STREQUAL "0" OR found EQUAL -1)
        message(SEND_ERROR "a configure that asks for the component 'nothing' ended with '${status}':\n${errors}")
    endif()
endfunction()

# Sets TARGETS in the caller to the names of the targets defined in the configured tree DIR.
function(targets_of dir)
    file(GLOB index "${dir}/.cmake/api/v1/reply/index-*.json")
    file(READ "${index}" text)
    string(JSON model GET "${text}" reply codemodel-v2 jsonFile)
    file(READ "${dir}/.cmake/api/v1/reply/${model}" text)
    string(JSON count LENGTH "${text}" configurations 0 targets)
    set(names)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON name GET "${text}" configurations 0 targets ${index} name)
        list(APPEND names "${name}")
    endforeach()
    set(TARGETS "${names}" PARENT_SCOPE)
endfunction()

# Checks what the consumer in DIR compiles of the project: harness sources, no test of the project, and
# none of the project's development settings, which stay with its own targets.
function(check_embedded_build dir)
    file(READ "${dir}/compile_commands.json" commands)
    string(JSON count LENGTH "${commands}")
    set(harness_sources 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON file GET "${commands}" ${index} file)
        string(JSON command GET "${commands}" ${index} command)
        if(file MATCHES "/crates/[^/]+/tests/")
            message(SEND_ERROR "the embedded project builds its test '${file}'")
        endif()
        if(file MATCHES "/crates/harness/src/")
            math(EXPR harness_sources "${harness_sources} + 1")
        endif()
        # The mapping of file names stays on the project's own sources, where it names only the project's files.
        set(flags -Werror -fsanitize -Wconversion)
        if(file STREQUAL "${CONSUMER_DIR}/consumer_checks.cpp")
            list(APPEND flags -fmacro-prefix-map)
        endif()
        foreach(flag IN LISTS flags)
            string(FIND "${command}" "${flag}" found)
            if(NOT found EQUAL -1)
                message(SEND_ERROR "'${file}' is built with the project's '${flag}' in the including build:\n${command}")
            endif()
        endforeach()
    endforeach()
    if(harness_sources EQUAL 0)
        message(SEND_ERROR "the embedded build compiles no harness source")
    endif()
endfunction()

# Fails unless each target of ARGN is (EXPECTED true) or is not (false) among TARGETS of the tree in DIR.
function(expect_targets dir expected)
    foreach(target IN LISTS ARGN)
        if(target IN_LIST TARGETS)
            set(defined TRUE)
        else()
            set(defined FALSE)
        endif()
        if(NOT defined STREQUAL expected)
            message(SEND_ERROR "target '${target}' defined: '${defined}', expected '${expected}' in ${dir}")
        endif()
    endforeach()
endfunction()

set(dir "${WORK_DIR}/consumer")
# Included, the project keeps its tests, warnings and sanitizer to itself, even with its sanitizer and
# warnings-as-errors settings in the including build's cache.
set(including_cache -DDASHBOARD_SANITIZE=address -DDASHBOARD_WARNINGS_AS_ERRORS=ON)
if(ROUTE STREQUAL "install")
    file(REMOVE_RECURSE "${PREFIX}")
    run("installing the harness" "${CMAKE_COMMAND}" --install "${PROJECT_BUILD_DIR}" --prefix "${PREFIX}")
    foreach(installed IN ITEMS include/harness/harness.hpp lib/cmake/harness/harness-config.cmake
            lib/pkgconfig/harness.pc lib/pkgconfig/harness-main.pc)
        if(NOT EXISTS "${PREFIX}/${installed}")
            message(SEND_ERROR "the installed package lacks '${installed}'")
        endif()
    endforeach()
elseif(ROUTE STREQUAL "installed")
    build_consumer("${dir}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
elseif(ROUTE STREQUAL "make")
    build_with_make("${WORK_DIR}" "${PREFIX}")
elseif(ROUTE STREQUAL "first_project")
    build_first_project("${WORK_DIR}/project" "${PREFIX}")
    check_unknown_component("${WORK_DIR}/components" "${PREFIX}")
elseif(ROUTE STREQUAL "subdirectory" OR ROUTE STREQUAL "fetch")
    # The project's tests are off by default when it is included; the fetch route also says so, as a
    # consumer's recipe would.
    set(tests_off)
    if(ROUTE STREQUAL "fetch")
        set(tests_off -DDASHBOARD_BUILD_TESTS=OFF)
    endif()
    build_consumer("${dir}" -DHARNESS_ROUTE=${ROUTE} "-DHARNESS_SOURCE=${PROJECT_ROOT}" ${tests_off} ${including_cache})
    check_embedded_build("${dir}")
    targets_of("${dir}")
    expect_targets("${dir}" TRUE app harness dashboard_app)
elseif(ROUTE STREQUAL "fetch_harness")
    build_consumer("${dir}" -DHARNESS_ROUTE=${ROUTE} "-DHARNESS_SOURCE=${PROJECT_ROOT}" ${including_cache})
    check_embedded_build("${dir}")
    targets_of("${dir}")
    expect_targets("${dir}" TRUE app harness)
    expect_targets("${dir}" FALSE dashboard_app dashboard_warnings dashboard_source_paths)
else()
    message(FATAL_ERROR "unknown ROUTE '${ROUTE}'")
endif()
