# The installed harness: `find_package(harness CONFIG REQUIRED)` gives the targets `harness::harness` and
# `harness::main` and the function `harness_discover_checks`, and `harness::gmock`, the GoogleMock adapter,
# where GoogleMock is found.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/harness-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/harness_discover_checks.cmake")
find_package(GTest CONFIG QUIET)
if(TARGET GTest::gmock AND NOT TARGET harness::gmock)
    add_library(harness::gmock INTERFACE IMPORTED)
    target_link_libraries(harness::gmock INTERFACE harness::harness GTest::gmock)
endif()
