#pragma once

#include "report/reporter.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace harness::detail {

/// Returns the reporter that writes the run as a timeline to `targets.trace_file` when the run ends: a
/// trace-event JSON object (`{"traceEvents":[...]}`) with one track per worker thread, or per child slot
/// under `--isolate`, named by a `thread_name` metadata event, and one complete event (`"ph":"X"`, times in
/// microseconds from the earliest start) per attempt of each check that ran, its outcome and attempt
/// number in `args`. A check that did not run (ignored, or still running when the run was stopped) has no
/// slice. A file that cannot be written is named by `errors`.
[[nodiscard]] std::unique_ptr<Reporter> make_trace_reporter(const ReportTargets& targets);

/// Appends `duration` as the trace writes a time: microseconds with three decimals, exactly (the
/// fraction zero-padded, 1005 ns as `1.005`), so that no rounding can make two slices of a track overlap
/// that did not; a negative duration as `0.000`.
void append_microseconds(std::string& out, std::chrono::nanoseconds duration);

/// Returns `text` escaped for a workflow command of a CI runner: `%`, CR and LF as `%25`, `%0D` and `%0A`,
/// and for a property (`file=...`, `title=...`) `:` and `,` as `%3A` and `%2C` too.
[[nodiscard]] std::string workflow_escaped(std::string_view text, bool property);

/// Returns the reporter that prints, on the standard output after each failed check's result, the
/// annotation `::error file=F,line=L,title=NAME::MESSAGE` for a CI runner, escaped by `workflow_escaped`
/// and then made terminal-safe, on a line of its own: `after_marks` (the terse report, whose marks leave
/// their line open) starts it on a new line. A check that passed, skipped itself or was ignored gets none.
[[nodiscard]] std::unique_ptr<Reporter> make_annotation_reporter(const Console& console, bool after_marks);

} // namespace harness::detail
