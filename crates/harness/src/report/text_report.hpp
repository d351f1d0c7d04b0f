#pragma once

#include "report/console.hpp"
#include "report/reporter.hpp"

#include <memory>
#include <span>

namespace harness::detail {

/// Returns the pretty report (one line per check), or the terse one (one character per check) when
/// `terse` is set, writing to `console`, which must outlive it.
[[nodiscard]] std::unique_ptr<Reporter> make_text_reporter(bool terse, const ReportStyle& style,
                                                           const Console& console);

/// Writes the listing of `checks` to `console`: `NAME: test` lines and a trailer, or the names alone when
/// `terse` is set.
void list_checks_text(std::span<const Check* const> checks, bool terse, const Console& console);

} // namespace harness::detail
