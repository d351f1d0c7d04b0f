#pragma once

#include <type_traits>

namespace harness::detail {

template <auto Body>
void call_body() {
    Body();
}

/// Returns the `void()` pointer that runs `Body`: its own when it converts to one (a function, a lambda
/// without captures), so that registering it instantiates nothing; otherwise a function made for it.
template <auto Body>
[[nodiscard]] consteval auto body_of() {
    using Pointer = void (*)();
    if constexpr (std::is_convertible_v<decltype(Body), Pointer>) {
        return static_cast<Pointer>(Body);
    } else {
        return &call_body<Body>;
    }
}

} // namespace harness::detail
