# Empties the build tree DIR for a configure from scratch, but for the objects of the projects it includes
# (those outside its own top-level CMakeFiles/) and the Ninja logs that record their commands and headers:
# Ninja compiles again only a source whose command or headers changed, so a test that builds the runner
# in DIR compiles it once, not at every run. Everything else is made anew: the cache, the code model, the
# tree's own objects, the libraries and programs, and their CTest listing.
function(clear_build_tree dir)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${dir}/*")
    foreach(file IN LISTS files)
        file(RELATIVE_PATH name "${dir}" "${file}")
        if(NOT (name MATCHES "\\.o$" AND NOT name MATCHES "^CMakeFiles/") AND NOT name MATCHES "^\\.ninja_(log|deps)$")
            file(REMOVE "${file}")
        endif()
    endforeach()
endfunction()
