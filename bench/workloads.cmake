# The executables bench/run measures: W1 per framework (ours is the integration executable itself), the
# generated workloads (WORKLOAD_FRAMEWORK, with their sources listed in DASHBOARD_BENCH_GENERATED's
# workloads.cmake), and an empty program.

if(NOT TARGET ${DASHBOARD_BENCH_MOCK})
    message(FATAL_ERROR "the workloads need the mock client target '${DASHBOARD_BENCH_MOCK}': configure with BUILD_TESTING=ON")
endif()

find_package(GTest REQUIRED)

# Catch2 and doctest get their main from a file of its own, as each recommends, so that the measured
# compile time of a workload file is that file's alone.
add_library(bench_catch2_main OBJECT workloads/catch2_main.cpp)
add_library(bench_doctest_main OBJECT workloads/doctest_main.cpp)

function(bench_executable target framework)
    add_executable(${target} ${ARGN})
    if(framework STREQUAL "ours")
        target_link_libraries(${target} PRIVATE dashboard::harness)
    elseif(framework STREQUAL "oneline")
        target_link_libraries(${target} PRIVATE dashboard::harness_main)
    elseif(framework STREQUAL "gtest")
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    elseif(framework STREQUAL "catch2")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:bench_catch2_main>)
    elseif(framework STREQUAL "doctest")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:bench_doctest_main>)
    elseif(NOT framework STREQUAL "plain")
        message(FATAL_ERROR "unknown framework '${framework}' of '${target}'")
    endif()
endfunction()

add_executable(bench_empty workloads/empty.cpp)

foreach(framework IN ITEMS plain gtest catch2 doctest)
    bench_executable(bench_w1_${framework} ${framework} workloads/w1_${framework}.cpp)
    target_link_libraries(bench_w1_${framework} PRIVATE ${DASHBOARD_BENCH_MOCK})
endforeach()

include(${DASHBOARD_BENCH_GENERATED}/workloads.cmake)
foreach(workload IN LISTS bench_workloads)
    string(REGEX REPLACE "^[^_]+_" "" framework ${workload})
    bench_executable(bench_${workload} ${framework} ${bench_sources_${workload}})
endforeach()
# A constant table of 100,000 checks takes more constant-evaluation steps than GCC allows by default.
if(TARGET bench_w3_ours)
    target_compile_options(bench_w3_ours PRIVATE -fconstexpr-ops-limit=1073741824)
endif()
