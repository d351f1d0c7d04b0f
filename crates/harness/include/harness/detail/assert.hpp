#pragma once

#include "harness/detail/render.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness::detail {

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

template <class L, class R>
concept Comparable = comparable<L, R>();

template <class T>
inline constexpr bool is_reference_wrapper = false;
template <class T>
inline constexpr bool is_reference_wrapper<std::reference_wrapper<T>> = true;

template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

[[noreturn]] void fail_equality(std::string_view left, std::string_view right, std::string_view note,
                                std::string_view message, const std::source_location& where);
[[noreturn]] void fail_absent(std::string_view what, const std::source_location& where);

[[nodiscard]] std::string text_difference(std::string_view left, std::string_view right);
[[nodiscard]] std::string list_difference(std::size_t left_size, std::size_t right_size, std::size_t index);

template <class L, class R>
requires Comparable<L, R>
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
concept Unassertable = !renderable<L>() || !renderable<R>() || !Comparable<L, R>;

template <class T>
concept AnyOptional = is_optional<std::remove_cvref_t<T>>;

template <class T>
concept AnyExpected = is_expected<std::remove_cvref_t<T>>;

template <class T>
concept VoidExpected = AnyExpected<T> && std::is_void_v<typename std::remove_cvref_t<T>::value_type>;

/// Fails the running check, with a report that shows the error, when `result` holds one.
template <class Expected>
void require_no_error(const Expected& result, const std::source_location& where) {
    using Error = typename Expected::error_type;
    static_assert(renderable<Error>(), "harness::require: the error type of the std::expected is not "
                                       "Renderable: give it an operator<< to std::ostream");
    if (!result.has_value()) {
        fail_absent("error: " + render_within(result.error()), where);
    }
}

// Raw pointers and smart pointers: anything that dereferences and tests as a truth value, optionals,
// expected values and arrays aside.
template <class P>
concept PointerLike = !AnyOptional<P> && !AnyExpected<P> && !std::is_array_v<std::remove_reference_t<P>> &&
                      requires(const P& pointer) {
    *pointer;
    static_cast<bool>(pointer);
};

/// Returns what the present optional or expected value `holder` holds: a reference into an lvalue, the
/// value moved out of an rvalue, the referent of a `std::reference_wrapper`.
template <class Holder>
[[nodiscard]] decltype(auto) held_value(Holder&& holder) {
    using Value = typename std::remove_cvref_t<Holder>::value_type;
    // The callers test `holder` first, which bugprone-unchecked-optional-access cannot see across the call.
    if constexpr (is_reference_wrapper<Value>) {
        return holder->get(); // NOLINT(bugprone-unchecked-optional-access)
    } else if constexpr (std::is_lvalue_reference_v<Holder>) {
        return *holder; // NOLINT(bugprone-unchecked-optional-access)
    } else {
        // A temporary is gone after the call, so its value leaves by move rather than by reference.
        return Value(*std::forward<Holder>(holder)); // NOLINT(bugprone-unchecked-optional-access)
    }
}

template <class L, class R>
concept ComparableLists =
    Lists<L, R> && Comparable<std::ranges::range_value_t<const L>, std::ranges::range_value_t<const R>>;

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

} // namespace harness::detail
