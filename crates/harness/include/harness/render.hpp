#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace harness {

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_pair_or_tuple = false;
template <class A, class B>
inline constexpr bool is_pair_or_tuple<std::pair<A, B>> = true;
template <class... Ts>
inline constexpr bool is_pair_or_tuple<std::tuple<Ts...>> = true;

template <class T>
concept CharType = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Signed and unsigned char count as small integers, so that `std::int8_t` and `std::uint8_t` render as
// numbers.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !CharType<T>;

template <class T>
concept Text = std::is_convertible_v<const T&, std::string_view>;

// UTF-8 texts of `char8_t` code units, shown like texts of `char`.
template <class T>
concept U8Text = std::is_convertible_v<const T&, std::u8string_view>;

// Texts of wide code units: UTF-16 in `char16_t` (and a 2-byte `wchar_t`), UTF-32 in `char32_t` (and a
// 4-byte `wchar_t`), shown as UTF-8 texts.
template <class T>
concept WideText = std::is_convertible_v<const T&, std::wstring_view> ||
    std::is_convertible_v<const T&, std::u16string_view> ||
    std::is_convertible_v<const T&, std::u32string_view>;

template <class T>
concept ObjectPointer = std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>;

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

namespace probe {

template <class E>
concept Enumeration = std::is_enum_v<E>;

struct NotOwn {};

// An exact match for every enumeration: it loses only to an `operator<<` written for that enumeration, and
// beats the stream's own overloads for integers, which an unscoped enumeration would reach by promotion.
template <Enumeration E>
NotOwn operator<<(std::ostream& out, const E& value);

template <class E>
concept OwnStreamable = requires(std::ostream& out, const E& value) {
    { out << value } -> std::same_as<std::ostream&>;
};

} // namespace probe

using probe::OwnStreamable;

template <class T>
consteval bool renderable();

template <class Tuple, std::size_t... I>
consteval bool all_renderable(std::index_sequence<I...> /*indices*/) {
    return (renderable<std::tuple_element_t<I, Tuple>>() && ...);
}

template <class T>
consteval bool renderable() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool> || CharType<U> || Integer<U> || std::is_floating_point_v<U> ||
                  std::is_same_v<U, std::nullopt_t> || std::is_null_pointer_v<U> || Text<U> || U8Text<U> ||
                  WideText<U> || ObjectPointer<U>) {
        return true;
    } else if constexpr (is_optional<U>) {
        return renderable<typename U::value_type>();
    } else if constexpr (is_pair_or_tuple<U>) {
        return all_renderable<U>(std::make_index_sequence<std::tuple_size_v<U>>{});
    } else if constexpr (std::is_enum_v<U>) {
        return OwnStreamable<U> || !std::is_scoped_enum_v<U>;
    } else if constexpr (Streamable<U>) {
        return true;
    } else if constexpr (std::ranges::input_range<const U>) {
        // A range whose elements are ranges of its own type (a path, say) would recurse for ever.
        using Element = std::remove_cv_t<std::ranges::range_value_t<const U>>;
        if constexpr (std::is_same_v<Element, U>) {
            return false;
        } else {
            return renderable<Element>();
        }
    } else {
        return false;
    }
}

} // namespace detail

/// Holds for the types that `render` can show: bool, characters, numbers, texts of any character type,
/// `std::nullopt`, optionals, pairs, tuples and ranges of renderable types, object pointers, enumerations
/// with an `operator<<` of their own, unscoped enumerations (shown as their underlying value without one),
/// and any other type with an `operator<<` to `std::ostream`. A scoped enumeration without `operator<<` is
/// not renderable.
template <class T>
concept Renderable = detail::renderable<T>();

namespace detail {

using StreamWriter = void (*)(std::ostream& out, const void* value);

[[nodiscard]] std::string render_text(std::string_view text);
[[nodiscard]] std::string render_char(char32_t code_point);
[[nodiscard]] std::string render_byte_char(char c);
[[nodiscard]] std::string render_signed(long long value);
[[nodiscard]] std::string render_unsigned(unsigned long long value);
[[nodiscard]] std::string render_floating(float value);
[[nodiscard]] std::string render_floating(double value);
[[nodiscard]] std::string render_floating(long double value);
[[nodiscard]] std::string render_address(std::uintptr_t address);
[[nodiscard]] std::string render_streamed(StreamWriter write, const void* value);
[[nodiscard]] std::string render_text(std::u8string_view text);
[[nodiscard]] std::string render_text(std::u16string_view text);
[[nodiscard]] std::string render_text(std::u32string_view text);
[[nodiscard]] std::string render_text(std::wstring_view text);

/// Returns the text of `Char` code units that `value` converts to, or nothing for a null pointer.
template <class Char = char, class T>
requires std::is_convertible_v<const T&, std::basic_string_view<Char>>
[[nodiscard]] std::optional<std::basic_string_view<Char>> text_of(const T& value) {
    using View = std::basic_string_view<Char>;
    if constexpr (std::is_array_v<T>) {
        // A character array need not be terminated: stop at its first null unit or at its end.
        const View whole(value, std::extent_v<T>);
        return whole.substr(0, whole.find(Char{}));
    } else if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return std::nullopt;
        }
        return View(value);
    } else {
        return View(value);
    }
}

/// Returns the debug rendering of the text `value`, of whichever code unit type it converts to.
template <class T>
[[nodiscard]] std::string render_any_text(const T& value) {
    const auto rendered = [](const auto& text) { return text ? render_text(*text) : std::string("nullptr"); };
    if constexpr (Text<T>) {
        return rendered(text_of<char>(value));
    } else if constexpr (U8Text<T>) {
        return rendered(text_of<char8_t>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
        return rendered(text_of<wchar_t>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
        return rendered(text_of<char16_t>(value));
    } else {
        return rendered(text_of<char32_t>(value));
    }
}

} // namespace detail

/// Returns the debug rendering of `value`: texts (of `char`, `char8_t`, `char16_t`, `char32_t` or
/// `wchar_t`, shown as UTF-8) quoted and escaped, characters in single quotes,
/// optionals as `some(...)` or `std::nullopt`, ranges as `[a, b]`, pairs and tuples as `(a, b)`,
/// pointers as an address or `nullptr`, other types through their `operator<<`.
template <Renderable T>
[[nodiscard]] std::string render(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<U, char>) {
        return detail::render_byte_char(value);
    } else if constexpr (detail::CharType<U>) {
        return detail::render_char(static_cast<char32_t>(value));
    } else if constexpr (detail::Integer<U> && std::is_signed_v<U>) {
        return detail::render_signed(value);
    } else if constexpr (detail::Integer<U>) {
        return detail::render_unsigned(value);
    } else if constexpr (std::is_floating_point_v<U>) {
        return detail::render_floating(value);
    } else if constexpr (std::is_same_v<U, std::nullopt_t>) {
        return "std::nullopt";
    } else if constexpr (std::is_null_pointer_v<U>) {
        return "nullptr";
    } else if constexpr (detail::Text<U> || detail::U8Text<U> || detail::WideText<U>) {
        return detail::render_any_text(value);
    } else if constexpr (detail::is_optional<U>) {
        return value ? "some(" + render(*value) + ")" : "std::nullopt";
    } else if constexpr (detail::is_pair_or_tuple<U>) {
        return std::apply(
            [](const auto&... element) {
                std::string out = "(";
                [[maybe_unused]] std::string_view separator;
                ((out += separator, out += render(element), separator = ", "), ...);
                return out + ")";
            },
            value);
    } else if constexpr (detail::ObjectPointer<U>) {
        return detail::render_address(std::bit_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_enum_v<U> && !detail::OwnStreamable<U>) {
        return render(std::to_underlying(value));
    } else if constexpr (detail::Streamable<U>) {
        return detail::render_streamed(
            [](std::ostream& out, const void* erased) { out << *static_cast<const T*>(erased); }, &value);
    } else {
        std::string out = "[";
        std::string_view separator;
        for (const auto& element : value) {
            out += separator;
            out += render(element);
            separator = ", ";
        }
        return out + "]";
    }
}

} // namespace harness
