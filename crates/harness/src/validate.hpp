#pragma once

#include "harness/check.hpp"

#include <span>
#include <string>
#include <vector>

namespace harness::detail {

/// Returns what is wrong with `table` (a check without a name, one without an entry, a name registered
/// more than once), one message per fault in table order; empty when the table can run.
[[nodiscard]] std::vector<std::string> table_faults(std::span<const Check> table);

} // namespace harness::detail
