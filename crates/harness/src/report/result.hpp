#pragma once

#include "harness/check.hpp"
#include "harness/failure.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

/// The record of one selected check after it ran or was passed over as ignored.
struct CheckResult {
    const Check* check = nullptr;
    Verdict verdict = Verdict::Ignored;
    /// Meaningful only when `verdict` is `Verdict::Failed`.
    FailureKind failure_kind = FailureKind::Failure;
    std::string output;
    std::string report;
    std::chrono::nanoseconds duration{};
    /// When this attempt's check began to run; absent for a check that did not run (ignored without
    /// running, or not reached). The timeline of `--trace` places its slice here.
    std::optional<std::chrono::steady_clock::time_point> started{};
    /// Which worker thread (in one process) or child slot (under `--isolate`) ran this attempt, from 0.
    std::size_t track = 0;
    /// The first failed assertion's parts when assertions failed the check; absent for every other failure.
    std::optional<AssertionDetails> assertion{};
    /// Every failed assertion of a failed check, fatal and non-fatal, in order (the first is `assertion`);
    /// empty for a check that failed otherwise, passed or was ignored.
    std::vector<AssertionFailure> failures{};
    /// The reason a check gave `harness::skip` when it ended ignored that way; absent otherwise.
    std::optional<std::string> skip_reason{};
    /// Under `--retries`, the failed attempts before this one, the record of the last attempt; empty when
    /// the check ran once. A check that passed after failed attempts is flaky.
    std::vector<CheckResult> failed_attempts{};
};

/// Returns the reason shown for the ignored check of `result`: the one it gave `harness::skip`, or else the
/// registration's; absent when there is neither.
[[nodiscard]] inline std::optional<std::string_view> ignored_reason(const CheckResult& result) {
    if (result.skip_reason) {
        return result.skip_reason->empty() ? std::nullopt : std::optional<std::string_view>(*result.skip_reason);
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
    /// The checks that passed after failed attempts; counted among `passed`.
    std::size_t flaky = 0;
    /// Whether the run retries failed checks, so that its summary counts the flaky ones.
    bool counts_flaky = false;
    /// Whether a flaky check fails the run (`--flaky-result fail`).
    bool flaky_fails = false;
};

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

    /// Tells that `check` is about to run.
    virtual void check_started(const Check& check) = 0;

    /// Tells the record of a check that just finished.
    virtual void check_finished(const CheckResult& result) = 0;
};

} // namespace harness::detail
