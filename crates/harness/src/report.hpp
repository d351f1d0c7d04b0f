#pragma once

#include "cli.hpp"
#include "console.hpp"
#include "pool.hpp"
#include "result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace harness::detail {

/// What every report shows of a run beyond its results.
struct ReportStyle {
    bool color = false;
    bool report_time = false;
    bool show_output = false;
};

/// The facts a report opens with.
struct SuiteStart {
    std::size_t count = 0;
    std::optional<std::uint64_t> shuffle_seed;
    bool sequential = false;
};

/// One shape of the runner's report, fed as the run goes on.
class Reporter : public RunObserver {
public:
    /// Opens the report of a run.
    virtual void suite_started(const SuiteStart& start) = 0;

    /// Closes the report with the records of all selected checks, in the order they were started.
    virtual void suite_finished(std::span<const CheckResult> results, const Tally& tally) = 0;
};

/// Returns the reporter of `format`, writing to `console`, which must outlive it.
[[nodiscard]] std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style,
                                                      const Console& console);

/// Writes the listing of `checks` in `format` to `console`.
void list_checks(Format format, std::span<const Check* const> checks, const Console& console);

/// Returns the duration as seconds with `decimals` places, e.g. `0.25`.
[[nodiscard]] std::string seconds(std::chrono::nanoseconds duration, int decimals);

} // namespace harness::detail
