#pragma once

#include "harness/detail/assert.hpp"
#include "harness/failure.hpp"

#include <source_location>
#include <string>
#include <string_view>

namespace harness::detail {

/// Returns the opening of a failure report: `FILE:LINE:COLUMN: assertion `CONDITION` failed`, then
/// `: MESSAGE` (escaped and bounded) when there is one.
[[nodiscard]] std::string report_head(std::string_view condition, std::string_view message,
                                      const std::source_location& where);

/// Appends a line `LABEL: VALUE` to `report`, the label right-aligned in six columns as in
/// `assert_eq`'s report.
void add_report_line(std::string& report, std::string_view label, std::string_view value);

/// Returns the structured parts of a failure at `where` with `message`, the message bounded.
[[nodiscard]] AssertionDetails details_of(std::string_view message, const std::source_location& where);

/// Adds the calling thread's contexts to `report` and delivers the failure: recorded against the running
/// check (or kept by a probe), then thrown when `severity` is fatal.
void deliver_failure(std::string report, AssertionDetails details, Severity severity);

} // namespace harness::detail
