# The installed harness: `find_package(harness CONFIG REQUIRED)` gives the targets `harness::harness` and
# `harness::main` and the function `harness_discover_checks`.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/harness-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/harness_discover_checks.cmake")
