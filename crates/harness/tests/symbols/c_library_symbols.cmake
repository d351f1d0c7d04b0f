# Fails when a library of the runner defines a global symbol of C linkage that the C library defines too:
# such a definition would take the place of the C library's function in every program that links the
# runner, and in a static link it would have nothing to hand the call on to.
#
#   cmake -DNM=nm -DC_LIBRARY=/path/libc.so.6 -DLIBRARIES="a.a;b.a" -P c_library_symbols.cmake

cmake_minimum_required(VERSION 3.25)

foreach(variable NM C_LIBRARY LIBRARIES)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

# Returns in `out` the names of the global symbols that `file` defines (`extra` adds nm options), but for
# C++ names: a mangled name (`_Z...`) cannot be one of the C library's. `out`_any tells whether it defines
# any global symbol at all.
function(defined_names file extra out)
    execute_process(COMMAND ${NM} ${extra} --defined-only --extern-only ${file}
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} failed on ${file}: ${errors}")
    endif()
    string(REGEX MATCH "[0-9a-fA-F]+ [A-Za-z] [^\n]+" any "${listing}")
    set(${out}_any "${any}" PARENT_SCOPE)
    string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] _Z[^\n]*\n" "" listing "${listing}")
    string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" entries "${listing}")
    set(names "")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] ([^@]+).*$" "\\1" name "${entry}")
        list(APPEND names "${name}")
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

defined_names("${C_LIBRARY}" "-D" c_names)
list(LENGTH c_names c_count)
# A listing that lost its functions would let every library pass.
if(c_count LESS 1000 OR NOT "sigaction" IN_LIST c_names OR NOT "chdir" IN_LIST c_names)
    message(FATAL_ERROR "the C library ${C_LIBRARY} lists ${c_count} functions, sigaction and chdir not among them")
endif()
foreach(name IN LISTS c_names)
    set(in_c_library_${name} TRUE)
endforeach()

set(found "")
foreach(library IN LISTS LIBRARIES)
    defined_names("${library}" "" names)
    if(NOT names_any)
        message(FATAL_ERROR "${library} defines no global symbol: not the runner's library")
    endif()
    foreach(name IN LISTS names)
        if(in_c_library_${name})
            list(APPEND found "${name} (${library})")
        endif()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "the runner defines functions of the C library:\n  ${text}")
endif()
message(STATUS "no library of the runner defines a function of the C library (${c_count} checked)")
