#pragma once

#include "harness/check.hpp"

#include <span>

namespace harness {

/// Exit status of a run in which every selected check passed.
inline constexpr int exit_success = 0;

/// Exit status of a run in which a check failed or the command line was rejected.
inline constexpr int exit_failure = 101;

/// Parses the command line, runs the selected checks of `table`, prints their results and a summary,
/// and returns the process exit status. A test executable's `main` is `return harness::run(argc, argv,
/// table);`.
[[nodiscard]] int run(int argc, const char* const* argv, std::span<const Check> table);

} // namespace harness
