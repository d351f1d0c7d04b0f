#pragma once

// The death and exit checks: a callable run in a process of its own must end it with an exit status or a
// signal, its standard error holding a text. They need no standard header beyond the assertions' own.
#include "harness/detail/assert_throws.hpp"

#include <source_location>
#include <string_view>

namespace harness {

/// How a process ends: with an exit status, or killed by a signal.
struct ProcessEnd {
    bool signalled = false;
    int number = 0;
    friend constexpr bool operator==(const ProcessEnd&, const ProcessEnd&) = default;
};

/// The end of a process that exits with `status` (`exit`, `_exit`, a return from `main`).
[[nodiscard]] constexpr ProcessEnd exits_with(int status) noexcept {
    return {.signalled = false, .number = status};
}

/// The end of a process killed by the signal `number` (`abort`: SIGABRT, a null dereference: SIGSEGV).
[[nodiscard]] constexpr ProcessEnd killed_by(int number) noexcept {
    return {.signalled = true, .number = number};
}

namespace detail {

/// Runs `call(callable)` in a forked process of its own, its standard error a pipe of the check's and its
/// standard output `/dev/null`, and fails unless the process ends as `expected` with a standard error that
/// contains `text`.
void judge_process_end(void (*call)(void*), void* callable, ProcessEnd expected, std::string_view text,
                       std::string_view message, const std::source_location& where, Severity severity);

template <class F>
void ends_as(F& callable, ProcessEnd expected, std::string_view text, std::string_view message,
             const std::source_location& where, Severity severity) {
    expect_callable<F>();
    judge_process_end([](void* held) { static_cast<void>((*static_cast<F*>(held))()); },
                      const_cast<void*>(static_cast<const void*>(__builtin_addressof(callable))), expected,
                      text, message, where, severity);
}

} // namespace detail

/// `assert_ends` fails the running check unless calling `callable` in a process of its own ends that
/// process as `expected` (`exits_with(3)`, `killed_by(SIGABRT)`) with a standard error that contains
/// `stderr_text`; the report shows the expected and the actual end and the standard error seen.
/// `expect_ends` lets the check go on, as every `expect_` form does.
HARNESS_DETAIL_BOTH_FORMS(ends, (class F),
                          (F && callable, ProcessEnd expected, std::string_view stderr_text = {}),
                          detail::ends_as(callable, expected, stderr_text, message, where, severity))

} // namespace harness
