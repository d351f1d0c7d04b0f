#pragma once

#include "report/console.hpp"
#include "report/reporter.hpp"

#include <memory>
#include <span>

namespace harness::detail {

/// Returns the reporter of `--format json`, writing one object per line to `console`.
[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style, const Console& console);

/// Writes the listing of `checks` under `--format json` to `console`, one object per line.
void list_checks_json(std::span<const Check* const> checks, const Console& console);

} // namespace harness::detail
