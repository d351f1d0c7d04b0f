#pragma once

#include "harness/check.hpp"
#include "result.hpp"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace harness::detail {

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

/// Runs one check and returns its record; it may be called from several threads at once.
using Executor = std::function<CheckResult(const Check&)>;

/// Returns the number of threads a run uses: `requested`, or else the available parallelism, never more
/// than `checks` and never less than one.
[[nodiscard]] unsigned thread_count(std::optional<unsigned> requested, std::size_t checks) noexcept;

/// Runs `checks` through `executor` on `threads` threads, each taking the next check in order, and
/// returns their records in the order of `checks`; with one thread they run on the calling thread.
[[nodiscard]] std::vector<CheckResult> run_checks(std::span<const Check* const> checks, unsigned threads,
                                                  const Executor& executor, RunObserver& observer);

} // namespace harness::detail
