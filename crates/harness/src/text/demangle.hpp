#pragma once

#include <string>

namespace harness::detail {

/// Returns the readable name of the type whose mangled name is `mangled` (`std::runtime_error`), or
/// `mangled` itself when it cannot be demangled.
[[nodiscard]] std::string demangled(const char* mangled);

} // namespace harness::detail
