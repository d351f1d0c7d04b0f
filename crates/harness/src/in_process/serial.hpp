#pragma once

// The serial marks of checks, one rule for both run modes: which check may start beside those running.

#include "harness/check.hpp"

#include <algorithm>
#include <span>

namespace harness::detail {

/// Returns whether `check` may start while `running` run: not while a check marked to run alone runs, not
/// itself marked so while any runs, and not while a check of its group runs.
[[nodiscard]] inline bool may_start_beside(const Check& check,
                                           std::span<const Check* const> running) noexcept {
    return std::ranges::none_of(running, [&check](const Check* other) {
        return check.serial.alone || other->serial.alone ||
               (!check.serial.group.empty() && other->serial.group == check.serial.group);
    });
}

/// Returns whether any of `checks` has a serial mark, so that a run of none needs no look at the others.
[[nodiscard]] inline bool any_serial(std::span<const Check* const> checks) noexcept {
    return std::ranges::any_of(
        checks, [](const Check* check) { return check->serial.alone || !check->serial.group.empty(); });
}

} // namespace harness::detail
