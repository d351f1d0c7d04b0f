#pragma once

#include "harness/detail/render.hpp"

#include <string>

namespace harness {

/// Holds for the types that `render` can show: bool, characters, numbers, texts of any character type,
/// `std::nullopt`, optionals, pairs, tuples and ranges of renderable types, object pointers, enumerations
/// with an `operator<<` of their own, unscoped enumerations (shown as their underlying value without one),
/// any other type with an `operator<<` of its own to `std::ostream` (a free function or a hidden friend,
/// which the check file calls with the stream only declared; a conversion to a type the stream writes does
/// not count, and a class with its own counts as no text whatever it converts to), and what a range-based
/// `for` walks. A scoped enumeration without `operator<<` is not renderable. An assertion's report shows a
/// value that is not renderable as a placeholder (`detail::render_placeholder`).
template <class T>
concept Renderable = detail::renderable<T>();

/// Returns the debug rendering of `value`: texts (of `char`, `char8_t`, `char16_t`, `char32_t` or
/// `wchar_t`, shown as UTF-8) quoted and escaped, a character array whole but for a null unit that ends
/// it, characters in single quotes, optionals as `some(...)` or `std::nullopt`, ranges as `[a, b]`, pairs
/// and tuples as `(a, b)`, pointers as an address or `nullptr`, other types through their `operator<<` in
/// the classic locale, whatever the global one.
template <Renderable T>
[[nodiscard]] std::string render(const T& value) {
    return detail::render_value(value);
}

} // namespace harness
