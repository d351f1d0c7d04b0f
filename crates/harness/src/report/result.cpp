/*
 * Works on finished check records: counts them, separates out the checks that never ran, and
 * repeats failed attempts. The retry loop runs an attempt, asks whether its failure may be
 * repeated, and stores the earlier records inside the last one, from which the report of all
 * attempts is later put together.
 */
#include "report/result.hpp"

#include "report/attempts.hpp"

#include <array>
#include <utility>

namespace harness::detail {

Tally tally_of(std::span<const CheckResult> results, std::size_t filtered_out,
               std::chrono::nanoseconds duration) noexcept {
    Tally tally{.filtered_out = filtered_out, .duration = duration};
    for (const CheckResult& result : results) {
        // In the order of `Verdict`, whose value picks the counter to raise.
        std::array<std::size_t*, 3> counts{&tally.passed, &tally.failed, &tally.ignored};
        ++*counts.at(static_cast<std::size_t>(result.verdict));
        tally.flaky += is_flaky(result) ? 1U : 0U;
    }
    return tally;
}

std::vector<const Check*> take_not_run(std::vector<CheckResult>& results,
                                       std::span<const Check* const> checks) {
    std::vector<const Check*> not_run;
    // Pairs record and check by index, so this must finish before the erase below shifts the
    // records. With records for A and C but none for B, B is returned and A, C remain.
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (results[index].check == nullptr) {
            not_run.push_back(checks[index]);
        }
    }
    std::erase_if(results, [](const CheckResult& result) { return result.check == nullptr; });
    return not_run;
}

// An ordinary failure may always be repeated, a crash or timeout only when isolated, and an
// interruption never.
bool retryable(const CheckResult& result, bool isolated) noexcept {
    const FailureKind kind = result.failure_kind;
    return result.verdict == Verdict::Failed &&
           (kind == FailureKind::Failure || (isolated && kind != FailureKind::Interrupted));
}

CheckResult run_attempts(unsigned retries, bool isolated, const std::function<CheckResult()>& attempt) {
    CheckResult result = attempt();
    std::vector<CheckResult> earlier;
    // `earlier` doubles as the count of retries used: with `retries` at 2, the check runs at most
    // three times.
    while (earlier.size() < retries && retryable(result, isolated)) {
        earlier.push_back(std::move(result));
        result = attempt();
    }
    attach_attempts(result, std::move(earlier));
    return result;
}

void attach_attempts(CheckResult& last, std::vector<CheckResult> earlier) {
    // A check that ran once keeps no details for it.
    if (!earlier.empty()) {
        last.details.made().failed_attempts = std::move(earlier);
    }
}

std::string attempts_report(const CheckResult& result) {
    if (result.failed_attempts().empty() || result.verdict != Verdict::Failed) {
        return std::string(result.report());
    }
    const std::size_t count = attempt_count(result);
    std::string text;
    for (std::size_t number = 1; number <= count; ++number) {
        // The earlier attempts are stored from index 0, and the last number stands for `result`
        // itself.
        const CheckResult& attempt = number < count ? result.failed_attempts()[number - 1] : result;
        text += "attempt " + std::to_string(number) + " of " + std::to_string(count) + ":\n";
        text += attempt.report();
        if (!attempt.report().empty() && attempt.report().back() != '\n' && number < count) {
            text += '\n';
        }
    }
    return text;
}

} // namespace harness::detail
