# Checks apply_fault.cmake on small sources of its own: what an applied fault writes, and that a fault which
# does not fit its source fails naming the fault and writes nothing.
#
#     cmake -D WORK_DIR=... -P fault_application_tests.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED WORK_DIR)
    message(FATAL_ERROR "fault_application_tests.cmake: 'WORK_DIR' is not set")
endif()
set(apply_fault ${CMAKE_CURRENT_LIST_DIR}/apply_fault.cmake)

# Applies the fault NAME, whose description is DESCRIPTION, to a source holding SOURCE; then fails the test
# unless the application exits with STATUS (0 or 1) and writes EXPECTED (status 0) or names the fault with
# the message EXPECTED on its standard error and writes no output (status 1).
function(expect_application name source description status expected)
    set(dir ${WORK_DIR}/${name})
    file(REMOVE_RECURSE ${dir})
    file(WRITE ${dir}/source.cpp "${source}")
    file(WRITE ${dir}/fault.cmake "${description}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -D FAULT=${name} -D FAULT_FILE=${dir}/fault.cmake -D SOURCE=${dir}/source.cpp
                -D SOURCE_NAME=demo.cpp -D OUTPUT=${dir}/output.cpp -P ${apply_fault}
        RESULT_VARIABLE exited
        ERROR_VARIABLE errors
    )
    # The message wraps at spaces; compare it with its spacing undone.
    string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
    set(problem "")
    if(NOT exited STREQUAL status)
        set(problem "exited with '${exited}', expected ${status}: ${errors}")
    elseif(status EQUAL 0)
        file(READ ${dir}/output.cpp written)
        if(NOT written STREQUAL expected)
            set(problem "wrote '${written}', expected '${expected}'")
        endif()
    else()
        string(FIND "${errors}" "${expected}" at)
        if(at EQUAL -1)
            set(problem "its error does not hold '${expected}': ${errors}")
        elseif(EXISTS ${dir}/output.cpp)
            set(problem "wrote an output although it failed")
        endif()
    endif()
    if(problem)
        message(SEND_ERROR "fault application '${name}': ${problem}")
    endif()
endfunction()

set(source "int first = 1; // a; b\nint second = 2;\nint third = 3;\n")

expect_application(applies_each_replacement_to_what_the_last_left "${source}" [==[
replace([=[int first = 1;]=] [=[int first = 10;]=])
replace([=[int first = 10; // a; b
int second = 2;
]=] "")
replace("int third" [=[long third]=])
]==] 0 "long third = 3;\n")
expect_application(missing_text "${source}" [==[replace([=[int fourth]=] [=[int fifth]=])]==] 1
                   "fault 'missing_text' no longer applies: 'int fourth' is not in demo.cpp")
expect_application(text_twice "${source}" [==[replace([=[ = ]=] [=[ = -]=])]==] 1
                   "fault 'text_twice' no longer applies: '=' stands more than once in demo.cpp")
expect_application(overlapping_text_twice "int a = 111;\n" [==[replace([=[11]=] [=[2]=])]==] 1
                   "fault 'overlapping_text_twice' no longer applies: '11' stands more than once in demo.cpp")
expect_application(later_text_missing "${source}" [==[
replace([=[int first]=] [=[int one]=])
replace([=[int first]=] [=[int once]=])
]==] 1 "fault 'later_text_missing' no longer applies: 'int first' is not in demo.cpp")
expect_application(replaces_nothing "${source}" "# nothing yet\n" 1 "fault 'replaces_nothing' replaces nothing")
expect_application(changes_nothing "${source}" [==[replace([=[int first]=] [=[int first]=])]==] 1
                   "fault 'changes_nothing': a replacement must change a non-empty text")
