#pragma once

#include "harness/check.hpp"
#include "harness/failure.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

/// How a selected check ended.
enum class Verdict : std::uint8_t {
    Passed,
    Failed,
    Ignored,
};

/// How a failed check failed; reports that tell a failure from an error (a crash, a timeout) read it.
enum class FailureKind : std::uint8_t {
    Failure,     ///< An assertion, an exception, an unmet expectation: the check's own report says.
    Crashed,     ///< The check's process died of a signal or exited before it finished.
    TimedOut,    ///< The check was still running at its deadline.
    Interrupted, ///< The run was stopped from outside while the check ran.
};

struct CheckResult;

/// What few records carry: kept out of line, so that the record of a check that passed and printed nothing
/// costs one null pointer for all of it. Each part is what the accessor of its name in `CheckResult` reads.
struct ResultDetails {
    std::string output{};
    std::string report{};
    std::optional<AssertionDetails> assertion{};
    std::vector<AssertionFailure> failures{};
    std::optional<std::string> skip_reason{};
    // Without an initialiser, which would need `CheckResult` complete here.
    std::vector<CheckResult> failed_attempts;
};

/// A part of a record that lives on the heap only once it is written: empty, it is one null pointer and
/// allocates nothing. It copies what it holds, so that the record stays a plain value.
template <typename Part>
class HeapPart {
public:
    HeapPart() noexcept = default;
    HeapPart(const HeapPart& other) : part_(other.part_ ? std::make_unique<Part>(*other.part_) : nullptr) {}
    HeapPart& operator=(const HeapPart& other) { return *this = HeapPart(other); }
    HeapPart(HeapPart&&) noexcept = default;
    HeapPart& operator=(HeapPart&&) noexcept = default;
    ~HeapPart() = default;

    /// Returns the part, or null when nothing was written to it.
    [[nodiscard]] const Part* get() const noexcept { return part_.get(); }
    [[nodiscard]] Part* get() noexcept { return part_.get(); }

    /// Returns the part to write to, made empty first when there is none yet.
    [[nodiscard]] Part& made() {
        if (!part_) {
            part_ = std::make_unique<Part>();
        }
        return *part_;
    }

private:
    std::unique_ptr<Part> part_;
};

/// The record of one selected check after it ran or was passed over as ignored. A passing check that
/// printed nothing leaves no allocation behind: its texts and the rest of its details are absent.
struct CheckResult {
    const Check* check = nullptr;
    Verdict verdict = Verdict::Ignored;
    /// Meaningful only when `verdict` is `Verdict::Failed`.
    FailureKind failure_kind = FailureKind::Failure;
    std::chrono::nanoseconds duration{};
    /// When this attempt's check began to run; absent for a check that did not run (ignored without
    /// running, or not reached). The timeline of `--trace` places its slice here.
    std::optional<std::chrono::steady_clock::time_point> started{};
    /// Which worker thread (in one process) or child slot (under `--isolate`) ran this attempt, from 0.
    std::size_t track = 0;
    /// The output, report, assertions, skip reason and earlier attempts of the records that have them;
    /// read them through the functions below.
    HeapPart<ResultDetails> details;

    /// What the check printed, as captured; empty without capture.
    [[nodiscard]] std::string_view output() const noexcept {
        return details.get() != nullptr ? std::string_view(details.get()->output) : std::string_view();
    }
    /// Why the check failed (or passed against an expected failure); empty for a check that passed.
    [[nodiscard]] std::string_view report() const noexcept {
        return details.get() != nullptr ? std::string_view(details.get()->report) : std::string_view();
    }
    /// Sets the output; an empty one makes no details.
    void set_output(std::string text) {
        if (!text.empty() || details.get() != nullptr) {
            details.made().output = std::move(text);
        }
    }
    /// Sets the report; an empty one makes no details.
    void set_report(std::string text) {
        if (!text.empty() || details.get() != nullptr) {
            details.made().report = std::move(text);
        }
    }
    /// The first failed assertion's parts when assertions failed the check; null for every other failure.
    [[nodiscard]] const AssertionDetails* assertion() const noexcept {
        const ResultDetails* part = details.get();
        return part != nullptr && part->assertion ? &*part->assertion : nullptr;
    }
    /// Every failed assertion of a failed check, fatal and non-fatal, in order (the first is `assertion`);
    /// empty for a check that failed otherwise, passed or was ignored.
    [[nodiscard]] std::span<const AssertionFailure> failures() const noexcept {
        return details.get() != nullptr ? std::span<const AssertionFailure>(details.get()->failures)
                                        : std::span<const AssertionFailure>();
    }
    /// The reason a check gave `harness::skip` when it ended ignored that way; null otherwise.
    [[nodiscard]] const std::string* skip_reason() const noexcept {
        const ResultDetails* part = details.get();
        return part != nullptr && part->skip_reason ? &*part->skip_reason : nullptr;
    }
    /// Under `--retries`, the failed attempts before this one, the record of the last attempt; empty when
    /// the check ran once. A check that passed after failed attempts is flaky.
    [[nodiscard]] std::span<const CheckResult> failed_attempts() const noexcept {
        return details.get() != nullptr ? std::span<const CheckResult>(details.get()->failed_attempts)
                                        : std::span<const CheckResult>();
    }
    [[nodiscard]] std::span<CheckResult> failed_attempts() noexcept {
        return details.get() != nullptr ? std::span<CheckResult>(details.get()->failed_attempts)
                                        : std::span<CheckResult>();
    }
};

/// Drops what the check of `result` printed, and its details with it when nothing else is in them: the
/// record of a passing check whose output no report of the run shows keeps nothing of it.
inline void forget_output(CheckResult& result) noexcept {
    ResultDetails* part = result.details.get();
    if (part == nullptr) {
        return;
    }
    if (part->report.empty() && !part->assertion && part->failures.empty() && !part->skip_reason &&
        part->failed_attempts.empty()) {
        result.details = {};
        return;
    }
    std::string().swap(part->output);
}

/// Returns the reason shown for the ignored check of `result`: the one it gave `harness::skip`, or else the
/// registration's; absent when there is neither.
[[nodiscard]] inline std::optional<std::string_view> ignored_reason(const CheckResult& result) {
    if (const std::string* reason = result.skip_reason()) {
        return reason->empty() ? std::nullopt : std::optional<std::string_view>(*reason);
    }
    if (result.check != nullptr && result.check->ignore_reason && !result.check->ignore_reason->empty()) {
        return result.check->ignore_reason;
    }
    return std::nullopt;
}

/// The counts of a finished run, as the summary line states them.
struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::chrono::nanoseconds duration{};
    /// Whether a run that selected no check fails (`--no-tests fail`).
    bool empty_selection_fails = false;
    /// Failures of the run that belong to no check, such as an assertion on a thread a check left behind.
    std::size_t run_failures = 0;
    /// The error lines that say why the run failed beside its checks (`error: ...`, each with its newline),
    /// for the structured reports, which must show it too.
    std::vector<std::string> run_errors{};
    /// The checks that passed after failed attempts; counted among `passed`.
    std::size_t flaky = 0;
    /// Whether the run retries failed checks, so that its summary counts the flaky ones.
    bool counts_flaky = false;
    /// Whether a flaky check fails the run (`--flaky-result fail`).
    bool flaky_fails = false;
};

/// What a run mode hands back to the pipeline: the records of the checks it ran, in the order of the
/// selection, and what went wrong beside the checks.
struct ModeOutcome {
    std::vector<CheckResult> results;
    /// Lines for the standard error: workers that could not start, processes that could not be reaped.
    std::string notes;
    /// What failed in the runner's own code.
    std::optional<std::string> runner_error;
    /// Whether an isolated run was interrupted (one process's interrupts end the run through the watchdog).
    bool interrupted = false;
    /// The checks an interruption or the failure limit kept from starting.
    std::vector<const Check*> not_run;
    /// Whether the run in one process ended before its checks did, at a deadline or an interrupt: those still
    /// running are abandoned, and the line of a deadline says so.
    bool ended_early = false;
    std::optional<std::string> deadline_line = std::nullopt;
};

/// Takes the checks of `checks` whose place in `results` holds no record, which did not run, out of
/// `results` and returns them. The other records close up in place: a second list would double the peak.
[[nodiscard]] std::vector<const Check*> take_not_run(std::vector<CheckResult>& results,
                                                     std::span<const Check* const> checks);

/// Returns the counts of `results`, with `filtered_out` checks left out of the run and its `duration`.
[[nodiscard]] Tally tally_of(std::span<const CheckResult> results, std::size_t filtered_out,
                             std::chrono::nanoseconds duration) noexcept;

/// Returns whether every counted check of `tally` passed or was ignored, and the run selected a check
/// unless an empty selection passes.
[[nodiscard]] inline bool succeeded(const Tally& tally) noexcept {
    const bool empty = tally.passed + tally.failed + tally.ignored == 0;
    return tally.failed == 0 && tally.run_failures == 0 && !(empty && tally.empty_selection_fails) &&
           (!tally.flaky_fails || tally.flaky == 0);
}

/// What the run loop tells about checks as they start and finish; calls never overlap.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    RunObserver() = default;
    RunObserver(const RunObserver&) = delete;
    RunObserver& operator=(const RunObserver&) = delete;
    RunObserver(RunObserver&&) = delete;
    RunObserver& operator=(RunObserver&&) = delete;

    virtual void check_started(const Check& /*check*/) {}

    virtual void check_finished(const CheckResult& /*result*/) {}
};

} // namespace harness::detail
