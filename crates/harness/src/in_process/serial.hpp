#pragma once

// The serial marks of checks, one rule for both run modes: which check may start beside those running.

#include "harness/check.hpp"

#include <span>

namespace harness::detail {

/// Returns whether `check` may start while `running` run: not while a check marked to run alone runs, not
/// itself marked so while any runs, and not while a check of its group runs.
[[nodiscard]] inline bool may_start_beside(const Check& check,
                                           std::span<const Check* const> running) noexcept {
    for (const Check* other : running) {
        if (check.serial.alone || other->serial.alone ||
            (!check.serial.group.empty() && other->serial.group == check.serial.group)) {
            return false;
        }
    }
    return true;
}

/// Returns whether any of `checks` has a serial mark, so that a run of none needs no look at the others.
[[nodiscard]] inline bool any_serial(std::span<const Check* const> checks) noexcept {
    for (const Check* check : checks) {
        if (check->serial.alone || !check->serial.group.empty()) {
            return true;
        }
    }
    return false;
}

} // namespace harness::detail
