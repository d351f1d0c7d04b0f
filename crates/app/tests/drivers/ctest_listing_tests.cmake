# The project's own CTest tree names each check of the integration executable as a test of its own, and a
# regular expression on a check's name picks exactly that check:
#   cmake -DCTEST=ctest -DBUILD_DIR=DIR -P ctest_listing_tests.cmake
foreach(variable IN ITEMS CTEST BUILD_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "error: ${variable} is not set")
    endif()
endforeach()

set(scenarios
    note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client
    recipient_summary_data_flows_from_client_trait_to_app_layer)

# Returns in `out` the names of the tests that `ctest -N ARGN` lists in the project's tree.
function(listed_tests out)
    execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N ${ARGN}
        RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "error: 'ctest -N ${ARGN}' failed with status ${status}\n${errors}")
    endif()
    string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${listing}")
    set(names)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
        list(APPEND names "${name}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

listed_tests(all)
foreach(scenario IN LISTS scenarios)
    list(FIND all "${scenario}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "error: 'ctest -N' does not list '${scenario}'")
    endif()
endforeach()

listed_tests(picked -R recipient_summary)
if(NOT picked STREQUAL "recipient_summary_data_flows_from_client_trait_to_app_layer")
    message(FATAL_ERROR "error: 'ctest -N -R recipient_summary' lists '${picked}', not exactly the summary scenario")
endif()
message(STATUS "ctest lists both scenarios, and -R recipient_summary picks exactly one")

# Each name is one test: a name registered twice runs both under one name, and `-R` picks the two at once.
set(seen)
set(twice)
foreach(name IN LISTS all)
    list(FIND seen "${name}" found)
    if(NOT found EQUAL -1)
        list(APPEND twice "${name}")
    endif()
    list(APPEND seen "${name}")
endforeach()
if(NOT "${twice}" STREQUAL "")
    list(JOIN twice ", " twice)
    message(FATAL_ERROR "error: the tree registers these CTest names more than once: ${twice}")
endif()

# Every test carries a label, so that `ctest -L` or `-LE` with the project's labels leaves none out.
listed_tests(labelled -L ".")
list(REMOVE_ITEM all ${labelled})
if(NOT "${all}" STREQUAL "")
    list(JOIN all ", " all)
    message(FATAL_ERROR "error: these tests carry no label: ${all}")
endif()
message(STATUS "every test name is registered once and carries a label")
