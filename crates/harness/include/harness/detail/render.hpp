#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace harness::detail {

// An enumeration whose values do not convert to integers by themselves (C++23 has `std::is_scoped_enum_v`).
template <class T>
inline constexpr bool is_scoped_enum = false;
template <class T>
requires std::is_enum_v<T>
inline constexpr bool is_scoped_enum<T> = !std::is_convertible_v<T, std::underlying_type_t<T>>;

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_pair_or_tuple = false;
template <class A, class B>
inline constexpr bool is_pair_or_tuple<std::pair<A, B>> = true;
// <utility> declares `std::tuple` and its size and elements; a check file that holds a tuple has included
// <tuple>, whose `get` the rendering finds through the tuple's namespace.
template <class... Ts>
inline constexpr bool is_pair_or_tuple<std::tuple<Ts...>> = true;

template <class T>
concept CharType = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Signed and unsigned char count as small integers, so that `std::int8_t` and `std::uint8_t` render as
// numbers.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !CharType<T>;

// A type's own `operator<<`: a free function (or a hidden friend) found for a `std::ostream&`, so that the
// answer does not depend on whether the check file sees the complete stream (<iosfwd> declares it, and the
// header where a type's operator is defined includes <ostream>). The stream's member operators, which a
// type would reach only through a conversion, are never asked.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
    operator<<(out, value);
};

template <class T>
inline constexpr bool is_std_text = false;
template <class C, class Traits, class A>
inline constexpr bool is_std_text<std::basic_string<C, Traits, A>> = true;
template <class C, class Traits>
inline constexpr bool is_std_text<std::basic_string_view<C, Traits>> = true;

// A class of one's own that converts to a text but has an `operator<<` (a JSON value, whose conversion is
// a template, converts to anything) is shown and compared through its own operators, not as a text.
template <class T, class View>
concept ConvertsToText =
    std::is_convertible_v<const T&, View> && !(std::is_class_v<T> && !is_std_text<T> && Streamable<T>);

template <class T>
concept Text = ConvertsToText<T, std::string_view>;

// UTF-8 texts of `char8_t` code units, shown like texts of `char`.
template <class T>
concept U8Text = ConvertsToText<T, std::u8string_view>;

// Texts of wide code units: UTF-16 in `char16_t` (and a 2-byte `wchar_t`), UTF-32 in `char32_t` (and a
// 4-byte `wchar_t`), shown as UTF-8 texts.
template <class T>
concept WideText = ConvertsToText<T, std::wstring_view> || ConvertsToText<T, std::u16string_view> ||
    ConvertsToText<T, std::u32string_view>;

template <class T>
concept ObjectPointer = std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>;

// Lists without <ranges>: what a range-based `for` walks, its begin and end found as the loop finds them (a
// member `begin()`/`end()`, an array's bounds, or free ones found through the type's namespace).
namespace iteration {

using std::begin;
using std::end;

template <class T>
concept Iterable = requires(const T& range) {
    { begin(range) != end(range) } -> std::convertible_to<bool>;
    *begin(range);
    requires requires(decltype(begin(range)) at) { ++at; };
};

template <Iterable T>
using Iterator = decltype(begin(std::declval<const T&>()));

} // namespace iteration

using iteration::Iterable;

template <class It>
struct ElementOf {
    using type = std::remove_cvref_t<decltype(*std::declval<It&>())>;
};

// An iterator's own `value_type` when it has one, so that a proxy that the iterator hands out (a packed
// container's) counts as the value it stands for.
template <class It>
requires requires { typename It::value_type; }
struct ElementOf<It> {
    using type = std::remove_cv_t<typename It::value_type>;
};

/// The type of the elements of the range `T`.
template <Iterable T>
using Element = typename ElementOf<iteration::Iterator<T>>::type;

template <class It>
inline constexpr bool single_pass = false;

// An iterator that says it is an input iterator alone can be walked once: such a list is not compared,
// whose report walks it again.
template <class It>
requires requires { typename It::iterator_category; }
inline constexpr bool single_pass<It> =
    !std::is_convertible_v<typename It::iterator_category, std::forward_iterator_tag>;

/// Holds for a range that can be walked more than once: its iterators copy and compare equal.
template <class T>
concept MultiPass = Iterable<T> && std::copyable<iteration::Iterator<T>> &&
    std::equality_comparable<iteration::Iterator<T>> && !single_pass<iteration::Iterator<T>>;

// What renders as a list: a range whose elements are not ranges of its own type (a path, say), which would
// recurse for ever.
template <class T>
concept List = Iterable<T> && !std::is_same_v<Element<T>, T>;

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
consteval bool renderable() {
    using U = std::remove_cv_t<T>;
    // The tests run in order, so the first branch and the `Streamable` one cannot merge: an optional, a
    // pair, a tuple or an enumeration is judged by what it holds before any streamable type passes.
    if constexpr (std::is_same_v<U, bool> || CharType<U> || Integer<U> || std::is_floating_point_v<U> ||
                  std::is_same_v<U, std::nullopt_t> || std::is_null_pointer_v<U> || Text<U> || U8Text<U> ||
                  WideText<U> || ObjectPointer<U>) { // NOLINT(bugprone-branch-clone)
        return true;
    } else if constexpr (is_optional<U>) {
        return renderable<typename U::value_type>();
    } else if constexpr (is_pair_or_tuple<U>) {
        return []<std::size_t... I>(std::index_sequence<I...> /*indices*/) {
            return (renderable<std::tuple_element_t<I, U>>() && ...);
        }(std::make_index_sequence<std::tuple_size_v<U>>{});
    } else if constexpr (std::is_enum_v<U>) {
        return OwnStreamable<U> || !is_scoped_enum<U>;
    } else if constexpr (Streamable<U>) {
        return true;
    } else if constexpr (List<U>) {
        return renderable<Element<U>>();
    } else {
        return false;
    }
}

using StreamWriter = void (*)(std::ostream& out, const void* value);

[[nodiscard]] std::string render_text(std::string_view text);
[[nodiscard]] std::string render_char(char32_t code_point);
[[nodiscard]] std::string render_byte_char(char c);
// Instantiated for long long, unsigned long long, float, double and long double in the runner.
template <class N>
[[nodiscard]] std::string render_number(N value);
[[nodiscard]] std::string render_address(std::uintptr_t address);
[[nodiscard]] std::string render_streamed(StreamWriter write, const void* value);
/// `{N bytes: 01 02}` for a value with no padding or other bits that do not count, `{?}` otherwise.
[[nodiscard]] std::string render_placeholder(const void* value, std::size_t size, bool bytes_count);
// A text of wide code units, shown as UTF-8; instantiated for char16_t, char32_t and wchar_t in the runner.
template <class Unit>
[[nodiscard]] std::string render_text(std::basic_string_view<Unit> text);

/// How many bytes of a rendered assertion operand, and of an assertion's message, a report keeps: the first
/// half and the last half, with `[N bytes omitted]` in place of the middle.
inline constexpr std::size_t rendering_limit = std::size_t{16} << 10U;

/// Returns `render_text(text)` kept within `limit` bytes as `rendering_limit` describes, N counting the
/// rendered bytes left out; only the kept head and tail are escaped into memory, and neither an escape nor
/// a UTF-8 character is cut.
[[nodiscard]] std::string render_text_within(std::string_view text, std::size_t limit);

/// Returns `rendered`, a rendering as `render_value` makes it, kept within `limit` bytes as `rendering_limit`
/// describes, cut only between characters and escapes.
[[nodiscard]] std::string bound_rendering(std::string rendered, std::size_t limit);

/// Returns `text` made terminal-safe as a message (a newline escaped) and kept within `limit` bytes as
/// `render_text_within` keeps a rendering.
[[nodiscard]] std::string terminal_safe_within(std::string_view text, std::size_t limit);

/// Returns `text` unescaped, kept within `limit` bytes: its first and last half, cut between UTF-8
/// characters, with `[N bytes omitted]` between, N counting the bytes of `text` left out.
[[nodiscard]] std::string raw_text_within(std::string_view text, std::size_t limit);

/// Returns the text of `Char` code units that `value` converts to, or nothing for a null pointer. A
/// character array counts whole, less one null unit that ends it, so that a string literal keeps the null
/// units inside it and an unterminated array its last unit.
template <class Char = char, class T>
requires std::is_convertible_v<const T&, std::basic_string_view<Char>>
[[nodiscard]] std::optional<std::basic_string_view<Char>> text_of(const T& value) {
    using View = std::basic_string_view<Char>;
    if constexpr (std::is_array_v<T>) {
        const View whole(value, std::extent_v<T>);
        return whole.ends_with(Char{}) ? whole.substr(0, whole.size() - 1) : whole;
    } else if constexpr (std::is_pointer_v<T>) {
        if (value == nullptr) {
            return std::nullopt;
        }
    }
    return View(value);
}

/// Returns the bytes of the text of `char` or `char8_t` code units that `value` converts to (both are shown
/// alike, as UTF-8), or nothing for a null pointer.
template <class T>
[[nodiscard]] std::optional<std::string_view> bytes_of(const T& value) {
    if constexpr (Text<T>) {
        return text_of<char>(value);
    } else if (const auto text = text_of<char8_t>(value)) {
        // `char8_t` and `char` have the same size and representation, and `char` may alias any object.
        return std::string_view(reinterpret_cast<const char*>(text->data()), text->size());
    }
    return std::nullopt;
}

/// The code unit of `WideText` `T`: `wchar_t` before `char16_t` before `char32_t`.
template <class T>
using WideUnit = std::conditional_t<
    std::is_convertible_v<const T&, std::wstring_view>, wchar_t,
    std::conditional_t<std::is_convertible_v<const T&, std::u16string_view>, char16_t, char32_t>>;

/// Returns the debug rendering of `value` as `harness::render` describes, a placeholder for a type that
/// `renderable` refuses.
template <class T>
[[nodiscard]] std::string render_value(const T& value) {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<U, char>) {
        return render_byte_char(value);
    } else if constexpr (CharType<U>) {
        return render_char(static_cast<char32_t>(value));
    } else if constexpr (Integer<U>) {
        return render_number(
            static_cast<std::conditional_t<std::is_signed_v<U>, long long, unsigned long long>>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        return render_number(value);
    } else if constexpr (std::is_same_v<U, std::nullopt_t>) {
        return "std::nullopt";
    } else if constexpr (std::is_null_pointer_v<U>) {
        return "nullptr";
    } else if constexpr (Text<U> || U8Text<U>) {
        const auto text = bytes_of(value);
        return text ? render_text(*text) : std::string("nullptr");
    } else if constexpr (WideText<U>) {
        const auto text = text_of<WideUnit<U>>(value);
        return text ? render_text(*text) : std::string("nullptr");
    } else if constexpr (is_optional<U>) {
        return value ? "some(" + render_value(*value) + ")" : "std::nullopt";
    } else if constexpr (is_pair_or_tuple<U>) {
        return [&value]<std::size_t... I>(std::index_sequence<I...> /*indices*/) {
            using std::get;
            std::string out = "(";
            [[maybe_unused]] std::string_view separator;
            ((out += separator, out += render_value(get<I>(value)), separator = ", "), ...);
            return out + ")";
        }(std::make_index_sequence<std::tuple_size_v<U>>{});
    } else if constexpr (ObjectPointer<U>) {
        return render_address(std::bit_cast<std::uintptr_t>(value));
    } else if constexpr (std::is_enum_v<U> && !OwnStreamable<U>) {
        return render_value(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (Streamable<U>) {
        return render_streamed(
            [](std::ostream& out, const void* erased) { operator<<(out, *static_cast<const T*>(erased)); }, &value);
    } else if constexpr (!List<U>) {
        return render_placeholder(&value, sizeof(U), std::has_unique_object_representations_v<U>);
    } else {
        std::string out = "[";
        std::string_view separator;
        for (const auto& element : value) {
            // A proxy that the iterator hands out (for its `value_type`) shows as the value it stands for.
            const Element<U>& shown = element;
            out += separator;
            out += render_value(shown);
            separator = ", ";
        }
        return out + "]";
    }
}

/// Returns the debug rendering of `value` kept within `limit` bytes: a text of `char` or `char8_t` is
/// bounded as it is escaped, other values are rendered whole and then cut.
template <class T>
[[nodiscard]] std::string render_within(const T& value, std::size_t limit = rendering_limit) {
    using U = std::remove_cv_t<T>;
    if constexpr (Text<U> || U8Text<U>) {
        const auto text = bytes_of(value);
        return text ? render_text_within(*text, limit) : std::string("nullptr");
    } else {
        return bound_rendering(render_value(value), limit);
    }
}

} // namespace harness::detail
