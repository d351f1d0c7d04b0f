# Development settings of the project's own targets, linked PRIVATE so that nothing reaches a consumer of
# an installed or embedded harness:
#   dashboard_warnings      the warnings (and, with DASHBOARD_WARNINGS_AS_ERRORS, -Werror)
#   dashboard_source_paths  file names relative to the project root in __FILE__ and std::source_location
# Included by the root, or by crates/harness configured alone: the options and the project root are the
# same either way.
option(DASHBOARD_WARNINGS "Build the project's targets with its warnings" ${PROJECT_IS_TOP_LEVEL})
option(DASHBOARD_WARNINGS_AS_ERRORS "Treat the warnings of the project's targets as errors" OFF)
get_filename_component(_dashboard_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

add_library(dashboard_warnings INTERFACE)
add_library(dashboard_source_paths INTERFACE)

if(DASHBOARD_WARNINGS)
    target_compile_options(dashboard_warnings INTERFACE
        -Wall
        -Wextra
        -Wpedantic
        -Wshadow
        -Wconversion
        -Wsign-conversion
        -Wold-style-cast
        # A class with virtual functions deleted through a base pointer must have a virtual destructor.
        -Wnon-virtual-dtor
        # A derived function that hides rather than overrides a base overload.
        -Woverloaded-virtual
        -Wsuggest-override
        -Wimplicit-fallthrough
        # A cast that drops const or volatile.
        -Wcast-qual
        # printf-style format strings that are not literals or do not match their arguments.
        -Wformat=2
        # An undefined identifier in `#if` silently evaluates to 0.
        -Wundef
    )
    if(DASHBOARD_WARNINGS_AS_ERRORS)
        target_compile_options(dashboard_warnings INTERFACE -Werror)
    endif()
endif()

# Reports and registration tables name files relative to the project root. Only the macro spelling of
# the file is mapped, so that debug information keeps the paths a debugger can open.
target_compile_options(dashboard_source_paths INTERFACE "-fmacro-prefix-map=${_dashboard_root}/=")
# harness_discover_checks takes the root back, for the absolute file names IDEs need (DEF_SOURCE_LINE).
set(HARNESS_SOURCE_ROOT "${_dashboard_root}")

# Links the settings above PRIVATE to every compiled target defined in DIRECTORY and the directories
# below it, for lists that do not link them themselves.
function(dashboard_link_settings_in directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            target_link_libraries(${target} PRIVATE dashboard_warnings dashboard_source_paths)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        dashboard_link_settings_in("${subdirectory}")
    endforeach()
endfunction()
