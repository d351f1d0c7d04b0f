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

/// Holds when `assert_lt` and its kin can order an `L` and an `R`: two texts (byte for byte), two integers
/// of any signedness (by value), or any pair for which each of `<`, `<=`, `>` and `>=` is valid; each
/// assertion itself needs only its own operator.
template <class L, class R>
concept OrderedWith =
    detail::Relatable<detail::Relation::Less, L, R> && detail::Relatable<detail::Relation::LessEqual, L, R> &&
    detail::Relatable<detail::Relation::Greater, L, R> && detail::Relatable<detail::Relation::GreaterEqual, L, R>;

/// Fails the running check with `message` unless `condition` holds.
void assert_true(bool condition, std::string_view message,
                 std::source_location where = std::source_location::current());
/// As `assert_true`, but the check goes on, and fails when it ends.
void expect_true(bool condition, std::string_view message,
                 std::source_location where = std::source_location::current());

/// Fails the running check at once with a report made of the location and `message`.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// Every assertion below comes in two forms (`HARNESS_DETAIL_BOTH_FORMS`) that hold and report alike: a failed
// `assert_X` ends the check, a failed `expect_X` lets it go on, and the check fails when it ends. Every
// failure is in the check's report, in the order it happened.

/// `assert_eq` fails the running check unless `left == right`, with a report that shows the location,
/// `message` where one is given, both operands rendered and, for texts and lists, where they first differ;
/// each operand and the message are kept to their first and last 8 KiB (`detail::rendering_limit`). Operands
/// that cannot be rendered or compared are refused at compile time, with a message naming what is missing.
HARNESS_DETAIL_BOTH_FORMS(eq, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::Equal>(left, right, message, where, severity))

/// `assert_ne` fails unless `left != right`, compared as `assert_eq` compares, with a report like its own:
/// ``assertion `left != right` failed``, the location, `message` and both operands.
HARNESS_DETAIL_BOTH_FORMS(ne, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::NotEqual>(left, right, message, where, severity))

/// `assert_lt` fails unless `left < right` (`OrderedWith`), with a report that shows both operands and, for
/// texts and lists, where they first differ; `assert_le`, `assert_gt` and `assert_ge` report alike.
HARNESS_DETAIL_BOTH_FORMS(lt, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::Less>(left, right, message, where, severity))
HARNESS_DETAIL_BOTH_FORMS(le, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::LessEqual>(left, right, message, where, severity))
HARNESS_DETAIL_BOTH_FORMS(gt, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::Greater>(left, right, message, where, severity))
HARNESS_DETAIL_BOTH_FORMS(ge, (class L, class R), (const L& left, const R& right),
                          detail::relate<detail::Relation::GreaterEqual>(left, right, message, where,
                                                                         severity))

/// A tolerance for `assert_near` relative to the larger magnitude of the operands:
/// `assert_near(left, right, harness::Relative{1e-9})` holds when `|left - right| <= 1e-9 * max(|left|,
/// |right|)`.
struct Relative {
    double fraction = 0;
};

/// `assert_near` fails unless `|left - right| <= tolerance`, computed in the operands' common
/// floating-point type (double for integers), or, for a `harness::Relative` tolerance, its fraction of the
/// larger magnitude: NaN is near nothing, and an infinity is near itself alone. The report shows both
/// operands, their difference (and, for a relative tolerance, its fraction) and the tolerance.
HARNESS_DETAIL_BOTH_FORMS(near, (class L, class R, class T),
                          (const L& left, const R& right, const T& tolerance),
                          detail::approach(left, right, tolerance, message, where, severity))

/// A distance in units in the last place: how many representable values of a floating-point type lie
/// between two of them, plus one.
struct Ulps {
    std::uint64_t count = 4;
};

/// `assert_float_eq` fails unless the floating-point `left` and `right` (float or double) lie within `max`
/// units in the last place of each other in their common type (4 when no bound is given): zeros of either
/// sign are equal, NaN equals nothing, and an infinity equals itself alone. The report shows both operands,
/// their difference and distance in ulps, and the bound.
HARNESS_DETAIL_BOTH_FORMS(float_eq, (class L, class R), (const L& left, const R& right, Ulps max),
                          detail::ulps_equal(left, right, max.count, message, where, severity))
HARNESS_DETAIL_BOTH_FORMS(float_eq, (class L, class R), (const L& left, const R& right),
                          detail::ulps_equal(left, right, Ulps{}.count, message, where, severity))

/// `assert_unordered_eq` fails unless the lists `left` and `right` hold the same elements as often, in any
/// order (elements compared as `assert_eq` compares them), with a report that shows both, what `right`
/// holds more often than `left` (`missing:`) and what `left` holds more often than `right` (`extra:`).
HARNESS_DETAIL_BOTH_FORMS(unordered_eq, (class L, class R), (const L& left, const R& right),
                          detail::relate_unordered(left, right, message, where, severity))

/// `assert_contains` fails unless the text `text` contains the text `part` (a null character pointer
/// contains nothing), with a report that shows both rendered and escaped; `assert_starts_with` and
/// `assert_ends_with` ask for a prefix and a suffix, and report alike.
HARNESS_DETAIL_BOTH_FORMS(contains, (class T, class P), (const T& text, const P& part),
                          detail::relate_text<detail::TextRelation::Contains>(text, part, message, where,
                                                                              severity))
HARNESS_DETAIL_BOTH_FORMS(starts_with, (class T, class P), (const T& text, const P& prefix),
                          detail::relate_text<detail::TextRelation::StartsWith>(text, prefix, message, where,
                                                                                severity))
HARNESS_DETAIL_BOTH_FORMS(ends_with, (class T, class P), (const T& text, const P& suffix),
                          detail::relate_text<detail::TextRelation::EndsWith>(text, suffix, message, where,
                                                                              severity))

/// `assert_throws` fails unless calling `callable` without arguments throws. A failed assertion or a skip
/// inside it is no exception of its own: it goes on as the failure or the skip it is.
HARNESS_DETAIL_BOTH_FORMS(throws, (class F), (F && callable),
                          detail::throws_any(std::forward<F>(callable), message, where, severity))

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

/// `assert_throws_as` fails unless calling `callable` throws an `E` (or a type derived from it) whose
/// `what()` is as `what` asks (equal to a plain text, containing a `harness::containing` one); a missing
/// exception or one of another type is reported with the thrown type's name and `what()`. A failed
/// assertion or a skip inside it goes on as itself, never counting as an `E`.
HARNESS_DETAIL_BOTH_FORMS(throws_as, (class E, class F), (F && callable, WhatText what = {}),
                          detail::throws_as<E>(std::forward<F>(callable), what.text, what.contained, message,
                                               where, severity))

/// `assert_nothrow` fails if calling `callable` throws, with a report that names the thrown type and its
/// `what()`. A failed assertion or a skip inside it goes on as itself.
HARNESS_DETAIL_BOTH_FORMS(nothrow, (class F), (F && callable),
                          detail::throws_nothing(std::forward<F>(callable), message, where, severity))

/// Returns the value held by the optional or `std::expected` `holder`, or fails the running check when it
/// holds none (the report shows an expected's error): a reference into an lvalue, the value moved out of
/// an rvalue, the referent of a `std::reference_wrapper`.
template <class Holder>
requires detail::AnyOptional<Holder> ||(detail::AnyExpected<Holder> && !detail::VoidExpected<Holder>)
    [[nodiscard]] decltype(auto)
        require(Holder&& holder, std::source_location where = std::source_location::current()) {
    detail::require_present(holder, where);
    return detail::held_value(std::forward<Holder>(holder));
}

/// Fails the running check with a report that shows the error of `result` when it holds one.
template <detail::VoidExpected Expected>
void require(const Expected& result, std::source_location where = std::source_location::current()) {
    detail::require_present(result, where);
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
