# Links the link-mode fixture (link_checks.cpp, link_library.cpp: one-line checks, two of them failing) in
# the way MODE names, in WORK_DIR, and checks every result's listing and exit statuses, in one process and
# under --isolate:
#   linkers         both files in one program, compiled with -ffunction-sections -fdata-sections and linked
#                   with --gc-sections by each linker: bfd, bfd with -z start-stop-gc, gold, lld, lld 19 and
#                   mold (a row whose linker is not installed is skipped, and says so)
#   shared_library  the library's checks in a shared library of their own that the program links, against
#                   the runner's static library, at -O0 and -O2; and the same library opened with dlopen
#                   (link_opener.cpp), and closed again
#   shared_runner   the project in project/: the runner itself a shared library (BUILD_SHARED_LIBS), built
#                   as BUILD_TYPE
#   cmake -DMODE=... -DCXX=c++ -DCXX_FLAGS=... -DFIXTURE_DIR=DIR -DINCLUDE_DIR=DIR -DHARNESS_LIBRARY=FILE
#         -DMAIN_LIBRARY=FILE -DHARNESS_SOURCE=DIR -DGENERATOR=... -DMAKE_PROGRAM=... -DBUILD_TYPE=...
#         -DWORK_DIR=DIR -P linking_tests.cmake
# CXX may be any compiler whose objects link with the runner's library (its flags in CXX_FLAGS).
cmake_minimum_required(VERSION 3.25)

# The runner's own variables would change the output compared here.
foreach(variable HARNESS_TEST_THREADS HARNESS_RETRIES HARNESS_TIMEOUT HARNESS_FORMAT HARNESS_COLOR)
    unset(ENV{${variable}})
endforeach()

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "${what} failed with status '${status}':\n${output}${errors}")
    endif()
endfunction()

function(expect_equal what actual expected)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${what}:\n  actual:   '${actual}'\n  expected: '${expected}'")
    endif()
endfunction()

# The fixture's checks, in the runner's order (by file, then line), as `--list` shows them.
string(CONCAT listing "sees_each_modules_own_section: test\nadds_in_the_program: test\nfails_in_the_program: test\n"
    "adds_in_the_library: test\nfails_in_the_library: test\n\n5 tests, 0 benchmarks\n")

# Checks the program EXECUTABLE, built as WHAT: it lists every check of both files, fails a run of all of
# them for the two failing ones, and passes a run of the others, whose first sees its module's own checks.
function(check_program what executable)
    execute_process(COMMAND "${executable}" --list RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    expect_equal("status of --list (${what})" "${status}" "0")
    expect_equal("--list (${what})" "${output}${errors}" "${listing}")
    foreach(mode IN ITEMS --test-threads=1 --isolate)
        execute_process(COMMAND "${executable}" ${mode} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        expect_equal("status of the whole run ${mode} (${what})" "${status}" "101")
        foreach(expected IN ITEMS "test fails_in_the_program ... FAILED" "test fails_in_the_library ... FAILED"
                "fails in the library on purpose" "test sees_each_modules_own_section ... ok"
                "test result: FAILED. 3 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out;")
            string(FIND "${output}" "${expected}" found)
            if(found EQUAL -1)
                message(SEND_ERROR "the whole run ${mode} (${what}) lacks '${expected}':\n${output}${errors}")
            endif()
        endforeach()
        execute_process(COMMAND "${executable}" ${mode} --skip fails_ RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        expect_equal("status of the run of the passing checks ${mode} (${what})" "${status}" "0")
        string(FIND "${output}" "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out;" found)
        if(found EQUAL -1)
            message(SEND_ERROR "the run of the passing checks ${mode} (${what}) did not pass all three:\n${output}${errors}")
        endif()
    endforeach()
endfunction()

# Runs CXX once per row of ARGN, `WHAT|ARGUMENT|ARGUMENT...` (no part may hold `|` or `;`), all at the same
# time: execute_process runs its commands at once, as a pipeline, and no compiler or linker reads its input
# or writes to its output. Fails naming WHAT of each row whose run failed.
function(at_once)
    set(commands)
    set(names)
    foreach(row IN LISTS ARGN)
        string(REPLACE "|" ";" row "${row}")
        list(POP_FRONT row what)
        list(APPEND names "${what}")
        list(APPEND commands COMMAND "${CXX}" ${CXX_FLAGS} ${row})
    endforeach()
    execute_process(${commands} RESULTS_VARIABLE statuses OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    foreach(what status IN ZIP_LISTS names statuses)
        if(NOT status STREQUAL "0")
            message(FATAL_ERROR "${what} failed with status '${status}':\n${output}${errors}")
        endif()
    endforeach()
endfunction()

# Compiles sources of the fixture at the same time, each given as `SOURCE|OBJECT|FLAG|FLAG...` in ARGN.
function(compile)
    set(rows)
    foreach(row IN LISTS ARGN)
        string(REPLACE "|" ";" flags "${row}")
        list(POP_FRONT flags source object)
        list(JOIN flags "|" flags)
        list(APPEND rows "compiling ${source} to ${object}|-std=c++23|${flags}|-I${INCLUDE_DIR}|-I${FIXTURE_DIR}|-c|${FIXTURE_DIR}/${source}|-o|${object}")
    endforeach()
    at_once(${rows})
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/../support/clear_build_tree.cmake")
# The shared runner's tree keeps the runner's objects from the last run (clear_build_tree.cmake).
if(MODE STREQUAL "shared_runner")
    clear_build_tree("${WORK_DIR}/tree")
else()
    file(REMOVE_RECURSE "${WORK_DIR}")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")
if(MODE STREQUAL "linkers")
    set(sections "-O2|-ffunction-sections|-fdata-sections")
    compile("link_checks.cpp|${WORK_DIR}/link_checks.o|${sections}" "link_library.cpp|${WORK_DIR}/link_library.o|${sections}")
    # lld 19 stands in a folder of its own as `ld.lld`, where -B has the compiler look for it first.
    find_program(lld_19 ld.lld-19)
    if(lld_19)
        file(MAKE_DIRECTORY "${WORK_DIR}/lld-19")
        file(CREATE_LINK "${lld_19}" "${WORK_DIR}/lld-19/ld.lld" SYMBOLIC)
    endif()
    # NAME|the program the row needs|its link flags.
    set(rows
        "bfd|ld.bfd|-fuse-ld=bfd"
        "bfd_start_stop_gc|ld.bfd|-fuse-ld=bfd -Wl,-z,start-stop-gc"
        "gold|ld.gold|-fuse-ld=gold"
        "lld|ld.lld|-fuse-ld=lld"
        "lld_19|ld.lld-19|-B${WORK_DIR}/lld-19 -fuse-ld=lld"
        "mold|ld.mold|-fuse-ld=mold")
    # Every row's program is linked at once, then each is checked.
    set(linked)
    set(links)
    foreach(row IN LISTS rows)
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 name)
        list(GET row 1 linker)
        list(GET row 2 flags)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(JOIN flags "|" flags)
        find_program(found_linker_${name} "${linker}")
        if(NOT found_linker_${name})
            message(STATUS "skipped the row '${name}': the linker '${linker}' is not installed")
            continue()
        endif()
        list(APPEND links "linking with ${name}|${flags}|-Wl,--gc-sections|${WORK_DIR}/link_checks.o|${WORK_DIR}/link_library.o|${MAIN_LIBRARY}|${HARNESS_LIBRARY}|-pthread|-o|${WORK_DIR}/link_checks_${name}")
        list(APPEND linked "${name}")
    endforeach()
    if(links)
        at_once(${links})
    endif()
    foreach(name IN LISTS linked)
        check_program("${name} with --gc-sections" "${WORK_DIR}/link_checks_${name}")
    endforeach()
    if(NOT linked)
        message(SEND_ERROR "no linker row ran")
    endif()
elseif(MODE STREQUAL "shared_library")
    set(objects)
    foreach(level IN ITEMS -O0 -O2)
        set(dir "${WORK_DIR}/${level}")
        file(MAKE_DIRECTORY "${dir}")
        list(APPEND objects "link_library.cpp|${dir}/link_library.o|${level}|-fPIC"
            "link_checks.cpp|${dir}/link_checks.o|${level}|-DSEPARATE_LIBRARY"
            "link_opener.cpp|${dir}/link_opener.o|${level}|-DLINK_LIBRARY=\"${dir}/liblink_library.so\"")
    endforeach()
    compile(${objects})
    # The library leaves the runner's functions to the program that links it, which has them from the
    # runner's static library: one runner in the process. A library opened with dlopen before the run has
    # its checks run with the program's, and none once it is closed again; the program exports the
    # runner's functions to it. Each level's libraries, then its programs, are linked at once.
    set(libraries)
    set(programs)
    foreach(level IN ITEMS -O0 -O2)
        set(dir "${WORK_DIR}/${level}")
        list(APPEND libraries "linking the shared library (${level})|-shared|${dir}/link_library.o|-o|${dir}/liblink_library.so")
        list(APPEND programs
            "linking the program (${level})|${dir}/link_checks.o|${dir}/liblink_library.so|-Wl,-rpath,${dir}|${MAIN_LIBRARY}|${HARNESS_LIBRARY}|-pthread|-o|${dir}/link_checks"
            "linking the opener (${level})|-rdynamic|${dir}/link_opener.o|${HARNESS_LIBRARY}|-pthread|-ldl|-o|${dir}/link_opener")
    endforeach()
    at_once(${libraries})
    at_once(${programs})
    foreach(level IN ITEMS -O0 -O2)
        set(dir "${WORK_DIR}/${level}")
        check_program("checks in a shared library, ${level}" "${dir}/link_checks")
        execute_process(COMMAND "${dir}/link_opener" --list RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        expect_equal("--list of the opener (${level})" "${status}|${output}${errors}"
            "0|adds_in_the_library: test\nfails_in_the_library: test\nopens_the_library: test\n\n3 tests, 0 benchmarks\n")
        execute_process(COMMAND "${dir}/link_opener" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        string(FIND "${output}" "test result: FAILED. 2 passed; 1 failed;" found)
        if(NOT status STREQUAL "101" OR found EQUAL -1)
            message(SEND_ERROR "the opener's run (${level}) did not fail the library's check ('${status}'):\n${output}${errors}")
        endif()
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env LINK_CLOSE_FIRST=1 "${dir}/link_opener" --list
            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        expect_equal("--list of the opener after closing the library (${level})" "${status}|${output}${errors}"
            "0|opens_the_library: test\n\n1 test, 0 benchmarks\n")
    endforeach()
elseif(MODE STREQUAL "shared_runner")
    set(dir "${WORK_DIR}/tree")
    list(JOIN CXX_FLAGS " " flags)
    run("configuring the fixture with the runner as a shared library" "${CMAKE_COMMAND}" -S "${FIXTURE_DIR}/project"
        -B "${dir}" -G "${GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}"
        "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" -DBUILD_SHARED_LIBS=ON
        "-DHARNESS_SOURCE=${HARNESS_SOURCE}")
    run("building the fixture with the runner as a shared library" "${CMAKE_COMMAND}" --build "${dir}")
    file(GLOB runner "${dir}/harness/libharness.so*")
    if(NOT runner)
        message(SEND_ERROR "the runner was not built as a shared library: no '${dir}/harness/libharness.so'")
    endif()
    check_program("the runner a shared library, ${BUILD_TYPE}" "${dir}/link_checks")
else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
