#pragma once

#include "report/result.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace harness::detail {

/// The largest accepted `--retries` value.
inline constexpr unsigned max_retries = 100;

/// Whether a failed `result` is run again under `--retries`. In one process only what the check reports
/// itself is retried (its assertion, exception or unmet expectation); under `--isolate` a crash or a
/// timeout too. An interrupted check never is: the run is stopping.
[[nodiscard]] bool retryable(const CheckResult& result, bool isolated) noexcept;

/// Runs `attempt` once, and again while it fails in a retryable way, up to `retries` more times; returns
/// the record of the last attempt with the failed ones before it.
[[nodiscard]] CheckResult run_attempts(unsigned retries, bool isolated, const std::function<CheckResult()>& attempt);

/// Makes `last` the record of a check whose earlier attempts all failed as `earlier` holds them.
void attach_attempts(CheckResult& last, std::vector<CheckResult> earlier);

/// Whether the check of `result` passed after failed attempts.
[[nodiscard]] inline bool is_flaky(const CheckResult& result) noexcept {
    return result.verdict == Verdict::Passed && !result.failed_attempts().empty();
}

/// How many times the check of `result` ran.
[[nodiscard]] inline std::size_t attempt_count(const CheckResult& result) noexcept {
    return result.failed_attempts().size() + 1;
}

/// The report of a failed check: its own report, or for a check that failed several attempts each
/// attempt's report under the line `attempt K of N:`.
[[nodiscard]] std::string attempts_report(const CheckResult& result);

} // namespace harness::detail
