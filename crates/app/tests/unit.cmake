# Unit tests of the app layer, one executable per topic.
foreach(name IN ITEMS dashboard_tests dispatch_tests summary_tests)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE dashboard::app dashboard::harness)
    add_test(NAME ${name} COMMAND ${name})
endforeach()

# Replaces the global operator new and delete, so it stays an executable of its own.
add_executable(allocation_tests allocation_tests.cpp)
target_link_libraries(allocation_tests PRIVATE dashboard::app dashboard::harness)
add_test(NAME allocation_tests COMMAND allocation_tests)
