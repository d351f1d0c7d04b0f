#pragma once

#include "report/console.hpp"
#include "report/failure_limit.hpp"
#include "report/format.hpp"
#include "report/result.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

/// What every report shows of a run beyond its results.
struct ReportStyle {
    bool color = false;
    bool report_time = false;
    bool show_output = false;
    /// Whether a line below the pretty report counts the finished checks (a terminal that takes escapes).
    bool progress = false;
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
    virtual void suite_started(const SuiteStart& /*start*/) {}

    /// Closes the report with the records of all selected checks, in the order they were started.
    virtual void suite_finished(std::span<const CheckResult> /*results*/, const Tally& /*tally*/) {}

    /// Returns a line for each report file that could not be written, empty when every one was.
    [[nodiscard]] virtual std::string errors() const { return {}; }
};

/// What a run's reports need to know beyond its results.
struct ReportTargets {
    /// The executable's name without its directory, the JUnit suite's name.
    std::string_view suite_name;
    /// The selected checks in the order the run starts them; they must outlive the reporter.
    std::span<const Check* const> selected;
    /// The files that get a JUnit document of the run beside the report in its own format.
    std::vector<std::string> junit_files;
    /// Where the runner's temporary files go; empty: beside the file they become.
    std::string scratch_directory;
    /// The file that gets the run's timeline (`--trace PATH`); absent: none.
    std::optional<std::string> trace_file = std::nullopt;
    /// Whether the checks run in child processes, whose slots the trace's tracks are.
    bool isolated = false;
    /// Whether each failure also prints a CI annotation on the standard output.
    bool annotations = false;
    /// The directory that an annotation's absolute path is made relative to where it lies below it (the
    /// CI's workspace); empty: the path as the check gives it.
    std::string annotation_root{};
    /// The run's failure limit (`--max-fail`, `--fail-fast`), which must outlive the reporter; null: none.
    const FailureLimit* failure_limit = nullptr;
};

/// Returns the name of `kind` in machine-readable reports: `failure`, `crashed`, `timed_out`,
/// `interrupted`.
[[nodiscard]] std::string_view failure_kind_name(FailureKind kind);

/// Returns the one-line summary of a failed check: its assertion's own message as the check gave it, or
/// else the first line of its report, without the location that starts an assertion's report.
[[nodiscard]] std::string failure_message(const CheckResult& result);

/// Returns an error line of the run (`Tally::run_errors`) as the structured reports carry it: without the
/// leading `error: ` and the final newline.
[[nodiscard]] std::string_view run_error_text(std::string_view line) noexcept;

/// Returns the duration as seconds with `decimals` places, e.g. `0.25`.
[[nodiscard]] std::string seconds(std::chrono::nanoseconds duration, int decimals);

/// Returns a limit the command line set (`--timeout`, `--slow`) as it was given in seconds: `2 s`, `0.25 s`.
[[nodiscard]] std::string limit_text(std::chrono::milliseconds limit);

/// Returns the reporter of `--format json`, writing one object per line to `console`.
[[nodiscard]] std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style, const Console& console);

/// Writes the listing of `checks` under `--format json` to `console`, one object per line.
void list_checks_json(std::span<const Check* const> checks, const Console& console);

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

/// Returns the reporter of `format`, writing to `console`, which must outlive it, and writing a JUnit
/// document to each of `targets.junit_files` when the run finishes.
[[nodiscard]] std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style,
                                                      const Console& console, const ReportTargets& targets);

/// Writes the listing of `checks` in `format` to `console`; the JUnit format lists as the pretty one does.
void list_checks(Format format, std::span<const Check* const> checks, const Console& console);

struct JunitSuite {
    /// The executable's name, the suite's name and every case's class name.
    std::string_view name;
    /// The selected checks in the order the run started them, so that a check without a result (one the
    /// run never reached) still gets its case.
    std::span<const Check* const> selected;
    std::chrono::system_clock::time_point started;
    /// Where given, counts the selected checks looked at while each result finds its case: the document's
    /// tests read it to hold the matching to one look per check and result, whatever their number.
    std::size_t* lookups = nullptr;
    /// The seed of a shuffled run's order, written as the suite's property `shuffle_seed`.
    std::optional<std::uint64_t> shuffle_seed = std::nullopt;
    /// Where the failure limit kept the checks without a result from starting, the reason they are
    /// skipped with; absent: such a check is an error (the run ended before it).
    std::optional<std::string> not_started_reason = std::nullopt;
};

/// Appends `text` to `out` so that the JUnit document stays well-formed XML 1.0 and every byte of `text`
/// stays visible: `&`, `<`, `>`, `"` and `'` as entities; a return as `&#13;`, and inside an `attribute` a
/// newline and a tab as `&#10;` and `&#9;` too, so that no parser normalises them away; the bytes and code
/// points that XML cannot hold or that a reader would act on as the terminal reports show them (`\xNN`,
/// `\u{N}`). The XML fuzz target calls it too.
void append_xml(std::string& out, std::string_view text, bool attribute);

/// Returns the JUnit XML document of a run: one `testsuite` with a `testcase` per selected check, a
/// `failure` for a check that failed, an `error` for one that crashed, timed out, was interrupted or never
/// ran, `skipped` for an ignored one or one the failure limit kept from starting, and captured output in
/// `system-out`.
[[nodiscard]] std::string junit_document(const JunitSuite& suite, std::span<const CheckResult> results,
                                         const Tally& tally);

/// Returns the reporter that writes the run's JUnit document when it finishes: to `console` when one is
/// given, and to each of `targets.junit_files`.
[[nodiscard]] std::unique_ptr<Reporter> make_junit_reporter(const Console* console, ReportTargets targets);

/// Returns the list of the `count` slowest of `results` (ignored checks left out), slowest first, for
/// `--slowest`.
[[nodiscard]] std::string slowest_list(std::span<const CheckResult> results, std::size_t count);

} // namespace harness::detail
