#pragma once

#include <string>

namespace harness::detail {

/// Describes the exception being handled, as every report of the runner words a thrown exception after
/// `threw`: its type's demangled name and, for a `std::exception`, its `what()` rendered as a text and kept
/// within `rendering_limit` (`std::runtime_error: "disk full"`). Call it only inside a handler.
[[nodiscard]] std::string current_exception_text();

} // namespace harness::detail
