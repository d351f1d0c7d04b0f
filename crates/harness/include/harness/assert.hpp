#pragma once

#include "harness/context.hpp"
#include "harness/detail/assert.hpp"
#include "harness/detail/assert_throws.hpp"
#include "harness/detail/expression.hpp"
#include "harness/failure.hpp"
#include "harness/render.hpp"

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness {

/// Holds when `assert_eq` can compare an `L` with an `R`: two texts of any string type (compared byte for
/// byte, a character array whole but for a null unit that ends it), two integers of any signedness
/// (compared by value), any pair for which `left == right` is valid, and two ranges of such elements
/// (compared element by element).
template <class L, class R>
concept EqualityComparableWith = detail::Comparable<L, R>;

/// Fails the running check unless `left == right`, with a report that shows the location, `message`
/// where one is given, both operands rendered and, for texts and lists, where they first differ; each
/// operand and the message are kept to their first and last 8 KiB (`detail::rendering_limit`). Operands
/// that cannot be rendered or compared are refused at compile time, with a message naming what is missing.
template <class L, class R>
void assert_eq(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Equal>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check with `message` unless `condition` holds.
void assert_true(bool condition, std::string_view message,
                 std::source_location where = std::source_location::current());

/// Fails the running check at once with a report made of the location and `message`.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

/// Holds when `assert_lt` and its kin can order an `L` and an `R`: two texts (byte for byte), two integers
/// of any signedness (by value), or any pair for which each of `<`, `<=`, `>` and `>=` is valid; each
/// assertion itself needs only its own operator.
template <class L, class R>
concept OrderedWith =
    detail::Relatable<detail::Relation::Less, L, R> && detail::Relatable<detail::Relation::LessEqual, L, R> &&
    detail::Relatable<detail::Relation::Greater, L, R> && detail::Relatable<detail::Relation::GreaterEqual, L, R>;

/// Fails the running check unless `left != right`, compared as `assert_eq` compares, with a report like
/// its own: ``assertion `left != right` failed``, the location, `message` and both operands.
template <class L, class R>
void assert_ne(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::NotEqual>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `left < right` (`OrderedWith`), with a report that shows both operands
/// and, for texts and lists, where they first differ.
template <class L, class R>
void assert_lt(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Less>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `left <= right`, reported as `assert_lt` reports.
template <class L, class R>
void assert_le(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::LessEqual>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `left > right`, reported as `assert_lt` reports.
template <class L, class R>
void assert_gt(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Greater>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `left >= right`, reported as `assert_lt` reports.
template <class L, class R>
void assert_ge(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::GreaterEqual>(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `|left - right| <= tolerance`, computed in the operands' common
/// floating-point type (double for integers), or, for a `harness::Relative` tolerance, its fraction of the
/// larger magnitude: NaN is near nothing, and an infinity is near itself alone. The report shows both
/// operands, their difference (and, for a relative tolerance, its fraction) and the tolerance.
template <class L, class R, class T>
void assert_near(const L& left, const R& right, const T& tolerance, std::string_view message = {},
                 std::source_location where = std::source_location::current()) {
    detail::approach(left, right, tolerance, message, where, detail::Severity::Fatal);
}

/// A tolerance for `assert_near` relative to the larger magnitude of the operands:
/// `assert_near(left, right, harness::Relative{1e-9})` holds when `|left - right| <= 1e-9 * max(|left|,
/// |right|)`.
struct Relative {
    double fraction = 0;
};

/// A distance in units in the last place: how many representable values of a floating-point type lie
/// between two of them, plus one.
struct Ulps {
    std::uint64_t count = 4;
};

/// Fails the running check unless the floating-point `left` and `right` (float or double) lie within
/// `max` units in the last place of each other in their common type (4 by default): zeros of either sign
/// are equal, NaN equals nothing, and an infinity equals itself alone. The report shows both operands,
/// their difference and distance in ulps, and the bound.
template <class L, class R>
void assert_float_eq(const L& left, const R& right, Ulps max, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::ulps_equal(left, right, max.count, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless `left` and `right` lie within 4 ulps of each other, as the form with an
/// `Ulps` bound describes.
template <class L, class R>
void assert_float_eq(const L& left, const R& right, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::ulps_equal(left, right, Ulps{}.count, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless the lists `left` and `right` hold the same elements as often, in any order
/// (elements compared as `assert_eq` compares them), with a report that shows both, what `right` holds more
/// often than `left` (`missing:`) and what `left` holds more often than `right` (`extra:`).
template <class L, class R>
void assert_unordered_eq(const L& left, const R& right, std::string_view message = {},
                         std::source_location where = std::source_location::current()) {
    detail::relate_unordered(left, right, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless the text `text` contains the text `part` (a null character pointer
/// contains nothing), with a report that shows both rendered and escaped.
template <class T, class P>
void assert_contains(const T& text, const P& part, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::Contains>(text, part, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless the text `text` starts with the text `prefix`, reported as
/// `assert_contains` reports.
template <class T, class P>
void assert_starts_with(const T& text, const P& prefix, std::string_view message = {},
                        std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::StartsWith>(text, prefix, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless the text `text` ends with the text `suffix`, reported as
/// `assert_contains` reports.
template <class T, class P>
void assert_ends_with(const T& text, const P& suffix, std::string_view message = {},
                      std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::EndsWith>(text, suffix, message, where, detail::Severity::Fatal);
}

/// Fails the running check unless calling `callable` without arguments throws. A failed assertion or a
/// skip inside it is no exception of its own: it goes on as the failure or the skip it is.
template <class F>
void assert_throws(F&& callable, std::string_view message = {},
                   std::source_location where = std::source_location::current()) {
    detail::throws_any(std::forward<F>(callable), message, where, detail::Severity::Fatal);
}

/// What `assert_throws_as` asks of the thrown exception's `what()`: to equal a plain text, or to contain
/// the text of `harness::containing(part)`; an empty text asks nothing.
struct WhatText {
    std::string_view text{};
    bool contained = false;

    WhatText() = default;
    template <class T>
    requires std::is_convertible_v<const T&, std::string_view> WhatText(const T& equal_to)
        : text(equal_to) {} // NOLINT(google-explicit-constructor)
};

/// Asks `assert_throws_as` for a `what()` that contains `part`.
[[nodiscard]] inline WhatText containing(std::string_view part) {
    WhatText what(part);
    what.contained = true;
    return what;
}

/// Fails the running check unless calling `callable` throws an `E` (or a type derived from it) whose
/// `what()` is as `what` asks (equal to a plain text, containing a `harness::containing` one); a missing
/// exception or one of another type is reported with the thrown type's name and `what()`. A failed
/// assertion or a skip inside it goes on as itself, never counting as an `E`.
template <class E, class F>
void assert_throws_as(F&& callable, WhatText what = {}, std::string_view message = {},
                      std::source_location where = std::source_location::current()) {
    detail::throws_as<E>(std::forward<F>(callable), what.text, what.contained, message, where,
                         detail::Severity::Fatal);
}

/// Fails the running check if calling `callable` throws, with a report that names the thrown type and its
/// `what()`. A failed assertion or a skip inside it goes on as itself.
template <class F>
void assert_nothrow(F&& callable, std::string_view message = {},
                    std::source_location where = std::source_location::current()) {
    detail::throws_nothing(std::forward<F>(callable), message, where, detail::Severity::Fatal);
}

// The non-fatal forms: each `expect_X` holds and reports as its `assert_X` twin, but the check goes on, and
// fails when it ends. Every failure is in the check's report, in the order it happened.

template <class L, class R>
void expect_eq(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Equal>(left, right, message, where, detail::Severity::NonFatal);
}

void expect_true(bool condition, std::string_view message,
                 std::source_location where = std::source_location::current());

template <class L, class R>
void expect_ne(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::NotEqual>(left, right, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_lt(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Less>(left, right, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_le(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::LessEqual>(left, right, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_gt(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::Greater>(left, right, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_ge(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    detail::relate<detail::Relation::GreaterEqual>(left, right, message, where, detail::Severity::NonFatal);
}

template <class L, class R, class T>
void expect_near(const L& left, const R& right, const T& tolerance, std::string_view message = {},
                 std::source_location where = std::source_location::current()) {
    detail::approach(left, right, tolerance, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_float_eq(const L& left, const R& right, Ulps max, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::ulps_equal(left, right, max.count, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_float_eq(const L& left, const R& right, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::ulps_equal(left, right, Ulps{}.count, message, where, detail::Severity::NonFatal);
}

template <class L, class R>
void expect_unordered_eq(const L& left, const R& right, std::string_view message = {},
                         std::source_location where = std::source_location::current()) {
    detail::relate_unordered(left, right, message, where, detail::Severity::NonFatal);
}

template <class T, class P>
void expect_contains(const T& text, const P& part, std::string_view message = {},
                     std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::Contains>(text, part, message, where, detail::Severity::NonFatal);
}

template <class T, class P>
void expect_starts_with(const T& text, const P& prefix, std::string_view message = {},
                        std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::StartsWith>(text, prefix, message, where,
                                                          detail::Severity::NonFatal);
}

template <class T, class P>
void expect_ends_with(const T& text, const P& suffix, std::string_view message = {},
                      std::source_location where = std::source_location::current()) {
    detail::relate_text<detail::TextRelation::EndsWith>(text, suffix, message, where, detail::Severity::NonFatal);
}

template <class F>
void expect_throws(F&& callable, std::string_view message = {},
                   std::source_location where = std::source_location::current()) {
    detail::throws_any(std::forward<F>(callable), message, where, detail::Severity::NonFatal);
}

template <class E, class F>
void expect_throws_as(F&& callable, WhatText what = {}, std::string_view message = {},
                      std::source_location where = std::source_location::current()) {
    detail::throws_as<E>(std::forward<F>(callable), what.text, what.contained, message, where,
                         detail::Severity::NonFatal);
}

template <class F>
void expect_nothrow(F&& callable, std::string_view message = {},
                    std::source_location where = std::source_location::current()) {
    detail::throws_nothing(std::forward<F>(callable), message, where, detail::Severity::NonFatal);
}

/// Returns the value held by the optional `value`, or fails the running check when it is empty: a
/// reference into an lvalue optional, the value moved out of an rvalue one, the referent of a
/// `std::reference_wrapper`.
template <detail::AnyOptional Optional>
[[nodiscard]] decltype(auto) require(Optional&& value,
                                     std::source_location where = std::source_location::current()) {
    if (!value) {
        detail::fail_absent("empty optional", where);
    }
    return detail::held_value(std::forward<Optional>(value));
}

/// Returns the value held by the `std::expected` `result` as `require` returns an optional's, or fails the
/// running check with a report that shows its error.
template <detail::AnyExpected Expected>
requires(!detail::VoidExpected<Expected>) [[nodiscard]] decltype(auto)
    require(Expected&& result, std::source_location where = std::source_location::current()) {
    detail::require_no_error(result, where);
    return detail::held_value(std::forward<Expected>(result));
}

/// Fails the running check with a report that shows the error of `result` when it holds one.
template <detail::AnyExpected Expected>
requires detail::VoidExpected<Expected>
void require(const Expected& result, std::source_location where = std::source_location::current()) {
    detail::require_no_error(result, where);
}

/// Returns a reference to what the pointer `pointer` points to, or fails the running check when it is
/// null.
template <detail::PointerLike Pointer>
[[nodiscard]] decltype(auto) require(Pointer&& pointer,
                                     std::source_location where = std::source_location::current()) {
    static_assert(std::is_pointer_v<std::remove_cvref_t<Pointer>> || std::is_lvalue_reference_v<Pointer>,
                  "harness::require: a temporary smart pointer would leave a dangling reference; "
                  "keep it in a variable first");
    if (!static_cast<bool>(pointer)) {
        detail::fail_absent("null pointer", where);
    }
    return *pointer;
}

} // namespace harness

/// Fails the running check unless the expression holds, with a report that shows it as written and, for a
/// comparison (`==`, `!=`, `<`, `<=`, `>`, `>=`) at its top, both operands rendered and compared as
/// `assert_eq` and its kin compare them (integers by value whatever their signedness, texts byte for byte):
/// `HARNESS_ASSERT(items.size() == 2)`. An exception that the expression throws fails the check there.
#define HARNESS_ASSERT(...) HARNESS_DETAIL_JUDGE(::harness::detail::Severity::Fatal, __VA_ARGS__)
/// As `HARNESS_ASSERT`, but the check goes on, as with `expect_eq`; so it does after the expression threw.
#define HARNESS_EXPECT(...) HARNESS_DETAIL_JUDGE(::harness::detail::Severity::NonFatal, __VA_ARGS__)

// Clang would ask for parentheses around the caught operand's `<<` (GCC and clang-tidy do not).
#if defined(__clang__)
// _Pragma takes one string literal, which clang-format would split.
// clang-format off
#define HARNESS_DETAIL_SHIFT_PUSH \
    _Pragma("clang diagnostic push") \
    _Pragma("clang diagnostic ignored \"-Woverloaded-shift-op-parentheses\"")
// clang-format on
#define HARNESS_DETAIL_SHIFT_POP _Pragma("clang diagnostic pop")
#else
#define HARNESS_DETAIL_SHIFT_PUSH
#define HARNESS_DETAIL_SHIFT_POP
#endif
// Both places are the macro's own, the one where the check wrote it; a variable for it could shadow
// another check's expression nested in this one.
#define HARNESS_DETAIL_JUDGE(severity, ...)                                                                  \
    do {                                                                                                     \
        try {                                                                                                \
            HARNESS_DETAIL_SHIFT_PUSH                                                                        \
            ::harness::detail::judge(::harness::detail::Decomposer{} << __VA_ARGS__, #__VA_ARGS__,           \
                                     ::std::source_location::current(), severity);                           \
            HARNESS_DETAIL_SHIFT_POP                                                                         \
        } catch (...) {                                                                                      \
            ::harness::detail::fail_thrown(#__VA_ARGS__, {}, ::std::source_location::current(), severity);   \
        }                                                                                                    \
    } while (false)
