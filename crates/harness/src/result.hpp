#pragma once

#include "harness/check.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace harness::detail {

/// How a selected check ended.
enum class Verdict : std::uint8_t {
    Passed,
    Failed,
    Ignored,
};

/// The record of one selected check after it ran or was passed over as ignored.
struct CheckResult {
    const Check* check = nullptr;
    Verdict verdict = Verdict::Ignored;
    std::string output;
    std::string report;
    std::chrono::nanoseconds duration{};
};

/// The counts of a finished run, as the summary line states them.
struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::chrono::nanoseconds duration{};
};

/// Returns whether every counted check of `tally` passed or was ignored.
[[nodiscard]] inline bool succeeded(const Tally& tally) noexcept {
    return tally.failed == 0;
}

} // namespace harness::detail
