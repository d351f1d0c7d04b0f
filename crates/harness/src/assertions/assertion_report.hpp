#pragma once

#include "harness/detail/assert.hpp"

#include <initializer_list>
#include <source_location>
#include <string_view>
#include <utility>

namespace harness::detail {

/// A line `LABEL: VALUE` under the head of a failure report, the label right-aligned in six columns.
using ReportLine = std::pair<std::string_view, std::string_view>;

/// Fails an assertion with the report `FILE:LINE:COLUMN: assertion `CONDITION` failed`, then `: MESSAGE`
/// (escaped and bounded) when there is one, each of `lines` whose value is not empty, and the calling
/// thread's contexts: recorded against the running check (or kept by a probe), then thrown when `severity`
/// is fatal. When `operands`, the first two lines are the operands that structured reports carry.
void fail_assertion(std::string_view condition, std::string_view message, const std::source_location& where,
                    Severity severity, std::initializer_list<ReportLine> lines = {}, bool operands = false);

} // namespace harness::detail
