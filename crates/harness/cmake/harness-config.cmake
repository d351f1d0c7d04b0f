# The installed harness: `find_package(harness CONFIG REQUIRED)` gives the targets `harness::harness` and
# `harness::main` and the function `harness_discover_checks`; with `COMPONENTS gmock` also `harness::gmock`,
# the GoogleMock adapter.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/harness-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/harness_discover_checks.cmake")
# The GoogleMock adapter is the component `gmock`, which finds GoogleMock too.
foreach(_harness_component IN LISTS harness_FIND_COMPONENTS)
    if(_harness_component STREQUAL "gmock")
        find_dependency(GTest CONFIG)
        if(NOT TARGET harness::gmock)
            add_library(harness::gmock INTERFACE IMPORTED)
            target_link_libraries(harness::gmock INTERFACE harness::harness GTest::gmock)
        endif()
        set(harness_gmock_FOUND TRUE)
    elseif(harness_FIND_REQUIRED_${_harness_component})
        set(harness_FOUND FALSE)
        set(harness_NOT_FOUND_MESSAGE "harness has no component '${_harness_component}'; it has: gmock")
    endif()
endforeach()
