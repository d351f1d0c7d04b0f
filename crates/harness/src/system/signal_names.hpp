#pragma once

#include <array>
#include <string>
#include <string_view>

namespace harness::detail {

/// Room for the longest text `describe_signal` writes.
using SignalTextBuffer = std::array<char, 48>;

/// Writes the signal `number`'s name and what it means into `buffer` and returns it: `SIGSEGV (segmentation
/// fault)`, `SIGRTMIN+3 (real-time signal)`, or `signal 70` for a number without a name. Async-signal-safe.
[[nodiscard]] std::string_view describe_signal(int number, SignalTextBuffer& buffer) noexcept;

/// Returns `describe_signal`'s text for `number`.
[[nodiscard]] std::string signal_text(int number);

/// Returns the signal's name alone: `SIGSEGV`, `SIGRTMIN+3`, or `signal 70`.
[[nodiscard]] std::string signal_name(int number);

} // namespace harness::detail
