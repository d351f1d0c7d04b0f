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

# pkg-config files for builds without CMake (Make, Meson): `harness` for the runner, `harness-main` for the
# provided main and the runner. Paths are relative to the file's own folder, so the package may move.
set(HARNESS_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where the harness's pkg-config files are installed, relative to the prefix")
file(RELATIVE_PATH _harness_pc_prefix "/prefix/${HARNESS_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" _harness_pc_prefix "${_harness_pc_prefix}")
foreach(_harness_dir IN ITEMS LIBDIR INCLUDEDIR)
    set(_harness_pc_${_harness_dir} "\${prefix}/${CMAKE_INSTALL_${_harness_dir}}")
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_harness_dir}}")
        set(_harness_pc_${_harness_dir} "${CMAKE_INSTALL_${_harness_dir}}")
    endif()
endforeach()
foreach(_harness_pc IN ITEMS harness harness-main)
    if(_harness_pc STREQUAL "harness")
        set(_harness_pc_fields "Description: Check runner and assertion library\nLibs: -L\${libdir} -lharness -pthread")
    else()
        set(_harness_pc_fields "Description: The runner's provided main for one-line checks\nRequires: harness = ${PROJECT_VERSION}\nLibs: -L\${libdir} -lharness_main")
    endif()
    file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${_harness_pc}.pc" @ONLY CONTENT [[
prefix=${pcfiledir}/@_harness_pc_prefix@
libdir=@_harness_pc_LIBDIR@
includedir=@_harness_pc_INCLUDEDIR@

Name: @_harness_pc@
Version: @PROJECT_VERSION@
@_harness_pc_fields@
Cflags: -I${includedir}
]])
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${_harness_pc}.pc" DESTINATION ${HARNESS_INSTALL_PKGCONFIGDIR})
endforeach()
