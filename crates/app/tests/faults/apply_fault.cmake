# Writes OUTPUT: the production source SOURCE (named SOURCE_NAME in messages) with the fault FAULT applied.
# The fault's description FAULT_FILE calls `replace(OLD NEW)` once or more; each OLD must stand exactly once
# in the text as the earlier replacements left it, so that a fault which no longer fits its source fails the
# build naming that fault instead of building a variant that tests something else.
#
#     cmake -D FAULT=command.no_success -D FAULT_FILE=... -D SOURCE=... -D SOURCE_NAME=... -D OUTPUT=...
#           -P apply_fault.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable IN ITEMS FAULT FAULT_FILE SOURCE SOURCE_NAME OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "apply_fault.cmake: '${variable}' is not set")
    endif()
endforeach()

file(READ "${SOURCE}" fault_text)
set(fault_replacements 0)

# Quoted variable references keep the texts whole: C++ is full of semicolons, which an unquoted reference
# would split.
function(replace old new)
    if(NOT ARGC EQUAL 2)
        message(FATAL_ERROR "fault '${FAULT}': replace takes the text to replace and its replacement")
    endif()
    if(old STREQUAL "" OR old STREQUAL new)
        message(FATAL_ERROR "fault '${FAULT}': a replacement must change a non-empty text")
    endif()
    string(REGEX REPLACE "\n.*" "" first_line "${old}")
    string(STRIP "${first_line}" first_line)
    string(FIND "${fault_text}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR
            "fault '${FAULT}' no longer applies: '${first_line}' is not in ${SOURCE_NAME}")
    endif()
    string(LENGTH "${old}" old_length)
    math(EXPR next "${at} + 1")
    string(SUBSTRING "${fault_text}" ${next} -1 after_first)
    string(FIND "${after_first}" "${old}" again)
    if(NOT again EQUAL -1)
        message(FATAL_ERROR
            "fault '${FAULT}' no longer applies: '${first_line}' stands more than once in ${SOURCE_NAME}")
    endif()
    string(SUBSTRING "${fault_text}" 0 ${at} before)
    math(EXPR past "${at} + ${old_length}")
    string(SUBSTRING "${fault_text}" ${past} -1 after)
    set(fault_text "${before}${new}${after}" PARENT_SCOPE)
    math(EXPR count "${fault_replacements} + 1")
    set(fault_replacements ${count} PARENT_SCOPE)
endfunction()

include("${FAULT_FILE}")

if(fault_replacements EQUAL 0)
    message(FATAL_ERROR "fault '${FAULT}' replaces nothing")
endif()
file(WRITE "${OUTPUT}" "${fault_text}")
