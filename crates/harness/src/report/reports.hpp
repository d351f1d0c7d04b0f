#pragma once

#include "report/console.hpp"
#include "report/format.hpp"
#include "report/reporter.hpp"

#include <memory>
#include <span>

namespace harness::detail {

/// Returns the reporter of `format`, writing to `console`, which must outlive it, and writing a JUnit
/// document to each of `targets.junit_files` when the run finishes.
[[nodiscard]] std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style,
                                                      const Console& console, const ReportTargets& targets);

/// Writes the listing of `checks` in `format` to `console`; the JUnit format lists as the pretty one does.
void list_checks(Format format, std::span<const Check* const> checks, const Console& console);

} // namespace harness::detail
