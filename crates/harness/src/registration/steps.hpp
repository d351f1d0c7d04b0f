#pragma once

// What the steps of a check (a fixture's, a section's) tell about the exception being handled.

#include <string>

namespace harness::detail {

/// Holds while the thread unwinds without a C++ exception (`pthread_exit`, a foreign exception): such an
/// unwinding must go on to the thread's end.
[[nodiscard]] bool unwinding_without_exception() noexcept;

/// Holds while the exception being handled is a skip the check asked for.
[[nodiscard]] bool handling_a_skip();

/// Returns what the exception being handled says: a failed assertion's report, or what was thrown, worded
/// as the runner words what a check throws (`threw std::runtime_error: "boom"`).
[[nodiscard]] std::string thrown_text();

} // namespace harness::detail
