#pragma once

#include "harness/detail/assert.hpp"

#include <source_location>
#include <string>
#include <string_view>
#include <typeinfo>

namespace harness::detail {

// The exception assertions (`assert_throws`, `assert_throws_as`, `assert_nothrow` and their `expect_`
// forms): the handlers a check file compiles, and what they call in the runner to judge what was thrown.
/// Judges the current exception, inside a handler, for `assert_throws`: a failed assertion, a skip and a
/// thread's forced unwinding leave again; any other exception satisfies it.
void accept_any_exception();

/// Judges the current exception, inside a handler of `expected`, for `assert_throws_as`: it satisfies the
/// assertion unless `text` is not empty and its `what()` (if it has one) is not equal to it (or, when
/// `contained`, does not contain it).
void judge_expected_exception(const std::type_info& expected, std::string_view text, bool contained,
                              std::string_view message, const std::source_location& where, Severity severity);

/// Returns the condition that `assert_throws_as` reports: `callable throws` and the type's name.
[[nodiscard]] std::string throws_condition(const std::type_info& expected);

/// Judges the current exception, inside a handler, for an assertion that it fails (`condition` names what
/// was asked): a failed assertion, a skip and a thread's forced unwinding leave again; any other exception
/// fails the assertion with its type and `what()`.
void fail_thrown(std::string_view condition, std::string_view message, const std::source_location& where,
                 Severity severity);

template <class F>
void expect_callable() {
    static_assert(std::is_invocable_v<F&>, "harness: the callable must be callable without arguments");
}

template <class F>
void throws_any(F&& callable, std::string_view message, const std::source_location& where,
                Severity severity) {
    expect_callable<F>();
    try {
        static_cast<void>(callable());
    } catch (...) {
        accept_any_exception();
        return;
    }
    fail_assertion("callable throws", message, where, severity, {{"threw", "nothing"}});
}

template <class E, class F>
void throws_as(F&& callable, std::string_view text, bool contained, std::string_view message,
               const std::source_location& where, Severity severity) {
    expect_callable<F>();
    using Caught = std::remove_cvref_t<E>;
    static_assert(!std::is_same_v<Caught, AssertionFailure> && !std::is_same_v<Caught, CheckSkipped>,
                  "harness::assert_throws_as: a failed assertion or a skip is no exception of the callable");
    try {
        static_cast<void>(callable());
    } catch (const Caught& /*caught*/) {
        judge_expected_exception(typeid(Caught), text, contained, message, where, severity);
        return;
    } catch (...) {
        fail_thrown(throws_condition(typeid(Caught)), message, where, severity);
        return;
    }
    fail_assertion(throws_condition(typeid(Caught)), message, where, severity, {{"threw", "nothing"}});
}

template <class F>
void throws_nothing(F&& callable, std::string_view message, const std::source_location& where,
                    Severity severity) {
    expect_callable<F>();
    try {
        static_cast<void>(callable());
    } catch (...) {
        fail_thrown("callable does not throw", message, where, severity);
    }
}

} // namespace harness::detail
