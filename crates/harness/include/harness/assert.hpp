#pragma once

#include "harness/detail/assert.hpp"
#include "harness/render.hpp"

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
/// operand and the message are kept to their first and last 8 KiB (`detail::rendering_limit`).
template <Renderable L, Renderable R>
requires EqualityComparableWith<L, R>
void assert_eq(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    if (!detail::equal(left, right)) {
        detail::fail_equality(detail::render_within(left), detail::render_within(right),
                              detail::difference_note(left, right), message, where);
    }
}

/// Rejects at compile time, with a message naming what is missing, operands that cannot be rendered or
/// compared.
template <class L, class R>
requires detail::Unassertable<L, R>
void assert_eq(const L& /*left*/, const R& /*right*/, std::string_view /*message*/ = {},
               std::source_location /*where*/ = std::source_location::current()) {
    static_assert(Renderable<L>, "harness::assert_eq: the left operand's type is not Renderable: give it an "
                                 "operator<< to std::ostream");
    static_assert(Renderable<R>, "harness::assert_eq: the right operand's type is not Renderable: give it an "
                                 "operator<< to std::ostream");
    static_assert(EqualityComparableWith<L, R>,
                  "harness::assert_eq: the operands are not "
                  "EqualityComparableWith each other: `left == right` is not valid");
}

/// Fails the running check with `message` unless `condition` holds.
void assert_true(bool condition, std::string_view message,
                 std::source_location where = std::source_location::current());

/// Fails the running check at once with a report made of the location and `message`.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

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
