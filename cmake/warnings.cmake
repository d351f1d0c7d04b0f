# Every target of the project links `dashboard_warnings`.
add_library(dashboard_warnings INTERFACE)

# Warnings for every target of the project.
add_compile_options(
    -Wall
    -Wextra
    -Wpedantic
    -Wshadow
    -Wconversion
    -Wsign-conversion
    -Wold-style-cast
    -Wnon-virtual-dtor
    -Woverloaded-virtual
    -Wsuggest-override
    -Wimplicit-fallthrough
    -Wcast-qual
    -Wformat=2
    -Wundef
)
if(DASHBOARD_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()
