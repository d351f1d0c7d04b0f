# Judges one case that compile_cases.cmake compiled into OUT_DIR: with PATTERN, the compiler must have
# rejected the case with diagnostics that match it; without, it must have accepted the case.
#   cmake -DOUT_DIR=... -DCASE=... [-DPATTERN=...] -P check_compile_case.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${OUT_DIR}/${CASE}.status")
    message(FATAL_ERROR "case '${CASE}' was not compiled: no '${OUT_DIR}/${CASE}.status'")
endif()
file(READ "${OUT_DIR}/${CASE}.status" status)
file(READ "${OUT_DIR}/${CASE}.txt" diagnostics)
if(NOT DEFINED PATTERN)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "control '${CASE}' does not compile (status '${status}'):\n${diagnostics}")
    endif()
elseif(status STREQUAL "0")
    message(FATAL_ERROR "case '${CASE}' compiles; expected a rejection matching '${PATTERN}':\n${diagnostics}")
elseif(NOT diagnostics MATCHES "${PATTERN}")
    message(FATAL_ERROR "case '${CASE}' is rejected without a diagnostic matching '${PATTERN}':\n${diagnostics}")
endif()
