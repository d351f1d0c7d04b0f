# `cmake --install` puts the library, its public headers and `harness_discover_checks` under the prefix,
# with an exported target: `find_package(harness CONFIG REQUIRED)` then gives `harness::harness` and
# `harness::main`, the targets that `add_subdirectory` and FetchContent give too.
include(CMakePackageConfigHelpers)

set(HARNESS_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/harness" CACHE STRING
    "Where the harness's CMake package files are installed, relative to the prefix")

install(TARGETS harness harness_main EXPORT harness-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY include/harness DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp")
install(EXPORT harness-targets NAMESPACE harness:: DESTINATION ${HARNESS_INSTALL_CMAKEDIR})

write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/harness-config-version.cmake"
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
    cmake/harness-config.cmake
    cmake/harness_discover_checks.cmake
    cmake/harness_add_checks.cmake
    "${CMAKE_CURRENT_BINARY_DIR}/harness-config-version.cmake"
    DESTINATION ${HARNESS_INSTALL_CMAKEDIR})
