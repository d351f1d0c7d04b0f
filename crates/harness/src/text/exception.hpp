#pragma once

#include <optional>
#include <string>

namespace harness::detail {

/// Returns the readable name of the type whose mangled name is `mangled` (`std::runtime_error`), or
/// `mangled` itself when it cannot be demangled.
[[nodiscard]] std::string demangled(const char* mangled);

/// Returns the `what()` of the exception being handled when it is a `std::exception` (null when `what()`
/// returned a null pointer): the exception's own text, which lives as long as the handler that called this,
/// so that a huge text is never copied whole. Call it only inside a handler.
[[nodiscard]] std::optional<const char*> current_what();

/// Describes the exception being handled, as every report of the runner words a thrown exception after
/// `threw`: its type's demangled name and, for a `std::exception`, its `what()` rendered as a text and kept
/// within `rendering_limit` (`std::runtime_error: "disk full"`). Call it only inside a handler.
[[nodiscard]] std::string current_exception_text();

} // namespace harness::detail
