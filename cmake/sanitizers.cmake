# Sanitizer builds of the project, chosen by DASHBOARD_SANITIZE. Every object of a sanitized program must
# be built with the sanitizer, the test support and any test-only dependency included, so the flags apply
# to the whole project's directory; they are set only when the project is the top-level project.
set(DASHBOARD_SANITIZE "" CACHE STRING
    "Sanitizer build when the project is the top-level project: empty, 'address' (with undefined) or 'thread'")
if(DASHBOARD_SANITIZE STREQUAL "address")
    set(_dashboard_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(DASHBOARD_SANITIZE STREQUAL "thread")
    set(_dashboard_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT DASHBOARD_SANITIZE STREQUAL "")
    message(FATAL_ERROR "unknown DASHBOARD_SANITIZE value '${DASHBOARD_SANITIZE}': expected 'address' or 'thread'")
endif()
if(DEFINED _dashboard_sanitizer_flags)
    add_compile_options(${_dashboard_sanitizer_flags})
    add_link_options(${_dashboard_sanitizer_flags})
endif()
