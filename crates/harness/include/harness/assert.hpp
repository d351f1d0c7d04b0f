#pragma once

#include "harness/render.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness {

namespace detail {

template <class L, class R>
concept OperatorEqual = requires(const L& left, const R& right) {
    { left == right } -> std::convertible_to<bool>;
};

template <class L, class R>
concept Lists =
    !Text<L> && !Text<R> && std::ranges::forward_range<const L> && std::ranges::forward_range<const R>;

template <class L, class R>
consteval bool comparable() {
    if constexpr ((Text<L> && Text<R>) || (Integer<L> && Integer<R>) || OperatorEqual<L, R>) {
        return true;
    } else if constexpr (Lists<L, R>) {
        return comparable<std::ranges::range_value_t<const L>, std::ranges::range_value_t<const R>>();
    } else {
        return false;
    }
}

} // namespace detail

/// Holds when `assert_eq` can compare an `L` with an `R`: two texts of any string type (compared byte for
/// byte), two integers of any signedness (compared by value), any pair for which `left == right` is valid,
/// and two ranges of such elements (compared element by element).
template <class L, class R>
concept EqualityComparableWith = detail::comparable<L, R>();

namespace detail {

template <class T>
inline constexpr bool is_reference_wrapper = false;
template <class T>
inline constexpr bool is_reference_wrapper<std::reference_wrapper<T>> = true;

[[noreturn]] void fail_equality(std::string_view left, std::string_view right, std::string_view note,
                                std::string_view message, const std::source_location& where);
[[noreturn]] void fail_absent(std::string_view what, const std::source_location& where);

[[nodiscard]] std::string text_difference(std::string_view left, std::string_view right);
[[nodiscard]] std::string list_difference(std::size_t left_size, std::size_t right_size, std::size_t index);

template <class L, class R>
requires EqualityComparableWith<L, R>
[[nodiscard]] bool equal(const L& left, const R& right) {
    if constexpr (Text<L> && Text<R>) {
        // Compared as texts, so that two character pointers never compare as addresses.
        return text_of(left) == text_of(right);
    } else if constexpr (Integer<L> && Integer<R>) {
        return std::cmp_equal(left, right);
    } else if constexpr (OperatorEqual<L, R>) {
        return static_cast<bool>(left == right);
    } else {
        return std::ranges::equal(left, right, [](const auto& l, const auto& r) { return equal(l, r); });
    }
}

template <class L, class R>
concept Unassertable = !Renderable<L> || !Renderable<R> || !EqualityComparableWith<L, R>;

template <class T>
concept AnyOptional = is_optional<std::remove_cvref_t<T>>;

// Raw pointers and smart pointers: anything that dereferences and tests as a truth value, optionals and
// arrays aside.
template <class P>
concept PointerLike =
    !AnyOptional<P> && !std::is_array_v<std::remove_reference_t<P>> && requires(const P& pointer) {
    *pointer;
    static_cast<bool>(pointer);
};

template <class L, class R>
concept ComparableLists = Lists<L, R> &&
    EqualityComparableWith<std::ranges::range_value_t<const L>, std::ranges::range_value_t<const R>>;

/// Returns a note on where two unequal values first differ, or an empty text when there is nothing to add.
template <class L, class R>
[[nodiscard]] std::string difference_note(const L& left, const R& right) {
    if constexpr (is_optional<L>) {
        return left ? difference_note(*left, right) : std::string();
    } else if constexpr (is_optional<R>) {
        return right ? difference_note(left, *right) : std::string();
    } else if constexpr (Text<L> && Text<R>) {
        const std::optional<std::string_view> left_text = text_of(left);
        const std::optional<std::string_view> right_text = text_of(right);
        return left_text && right_text ? text_difference(*left_text, *right_text) : std::string();
    } else if constexpr (ComparableLists<L, R>) {
        auto left_at = std::ranges::begin(left);
        auto right_at = std::ranges::begin(right);
        std::size_t index = 0;
        while (left_at != std::ranges::end(left) && right_at != std::ranges::end(right) &&
               equal(*left_at, *right_at)) {
            ++left_at;
            ++right_at;
            ++index;
        }
        return list_difference(static_cast<std::size_t>(std::ranges::distance(left)),
                               static_cast<std::size_t>(std::ranges::distance(right)), index);
    } else {
        return {};
    }
}

} // namespace detail

/// Fails the running check unless `left == right`, with a report that shows the location, `message`
/// where one is given, both operands rendered and, for texts and lists, where they first differ.
template <Renderable L, Renderable R>
requires EqualityComparableWith<L, R>
void assert_eq(const L& left, const R& right, std::string_view message = {},
               std::source_location where = std::source_location::current()) {
    if (!detail::equal(left, right)) {
        detail::fail_equality(render(left), render(right), detail::difference_note(left, right), message,
                              where);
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
    using Value = typename std::remove_cvref_t<Optional>::value_type;
    if (!value) {
        detail::fail_absent("empty optional", where);
    }
    if constexpr (detail::is_reference_wrapper<Value>) {
        return value->get();
    } else if constexpr (std::is_lvalue_reference_v<Optional>) {
        return *value;
    } else {
        // A temporary optional is gone after the call, so its value leaves by move rather than by reference.
        return Value(*std::forward<Optional>(value));
    }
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
