# The integration executable with its recording mock client, and the tests that check it from outside.

add_library(dashboard_edit_mock STATIC mock_client.cpp)
target_include_directories(dashboard_edit_mock PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(dashboard_edit_mock PUBLIC dashboard::app dashboard::harness)

# The scenarios are compiled once: the shipped executable and every fault variant link this same object.
add_library(dashboard_edit_scenarios OBJECT dashboard_edit_integration_tests.cpp)
target_link_libraries(dashboard_edit_scenarios PRIVATE dashboard_edit_mock)

add_executable(dashboard_edit_integration_tests $<TARGET_OBJECTS:dashboard_edit_scenarios>)
target_link_libraries(dashboard_edit_integration_tests PRIVATE dashboard_edit_mock)
add_test(NAME dashboard_edit_integration_tests COMMAND dashboard_edit_integration_tests)
add_test(NAME dashboard_edit_integration_tests.two_threads
         COMMAND dashboard_edit_integration_tests --test-threads 2)

add_executable(mock_client_tests mock_client_tests.cpp)
target_link_libraries(mock_client_tests PRIVATE dashboard_edit_mock)
add_test(NAME mock_client_tests COMMAND mock_client_tests)

add_executable(dashboard_edit_span_tests dashboard_edit_span_tests.cpp)
target_link_libraries(dashboard_edit_span_tests PRIVATE dashboard::harness_test_support)
target_compile_definitions(dashboard_edit_span_tests PRIVATE
    INTEGRATION_EXECUTABLE="$<TARGET_FILE:dashboard_edit_integration_tests>"
    SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
)
add_dependencies(dashboard_edit_span_tests dashboard_edit_integration_tests)
add_test(NAME dashboard_edit_span_tests COMMAND dashboard_edit_span_tests)

# Fails on purpose: the run tests drive it and expect exactly its breach reports.
add_executable(mock_breach_fixture mock_breach_fixture.cpp)
target_link_libraries(mock_breach_fixture PRIVATE dashboard_edit_mock)

# Each fault variant links the unchanged scenarios with faults/REPLACED.cpp built for FAULT, in place of
# the library's or the mock's REPLACED.cpp: the static libraries then leave out the object whose
# definitions the replacement already holds. The run tests hold what each variant must report.
set(dashboard_edit_faults
    dashboard.begin_leaves_idle
    dashboard.saving_not_marked
    dashboard.complete_keeps_saving
    dashboard.error_text_left
    command.no_success
    command.swapped_arguments
    mock_client.save_note_twice
    mock_client.note_case_changed
    mock_client.never_served
    mock_client.id_truncated
    mock_client.items_reordered
    mock_client.date_absent
    mock_client.products_extra_empty
    mock_client.status_emptied
    mock_client.served_for_any_id
)
set(fault_variant_targets)
foreach(fault IN LISTS dashboard_edit_faults)
    string(REPLACE "." ";" parts ${fault})
    list(GET parts 0 replaced)
    list(GET parts 1 name)
    set(target dashboard_edit_fault_${replaced}_${name})
    add_executable(${target} faults/${replaced}.cpp $<TARGET_OBJECTS:dashboard_edit_scenarios>)
    target_compile_definitions(${target} PRIVATE DASHBOARD_EDIT_FAULT="${name}")
    target_link_libraries(${target} PRIVATE dashboard_edit_mock)
    list(APPEND fault_variant_targets ${target})
endforeach()

add_executable(dashboard_edit_run_tests dashboard_edit_run_tests.cpp)
target_link_libraries(dashboard_edit_run_tests PRIVATE dashboard::harness_test_support)
list(JOIN dashboard_edit_faults " " fault_names)
list(GET fault_variant_targets 0 first_variant)
target_compile_definitions(dashboard_edit_run_tests PRIVATE
    INTEGRATION_EXECUTABLE="$<TARGET_FILE:dashboard_edit_integration_tests>"
    BREACH_FIXTURE="$<TARGET_FILE:mock_breach_fixture>"
    FAULT_VARIANT_DIR="$<TARGET_FILE_DIR:${first_variant}>"
    FAULT_VARIANTS="${fault_names}"
    SOURCE_ROOT="${PROJECT_SOURCE_DIR}"
)
add_dependencies(dashboard_edit_run_tests dashboard_edit_integration_tests mock_breach_fixture
                 ${fault_variant_targets})
add_test(NAME dashboard_edit_run_tests COMMAND dashboard_edit_run_tests)
