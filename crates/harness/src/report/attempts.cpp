/*
 * Runs a check again while its failure is retryable and words the outcome: the failed records
 * gather oldest first, are stored inside the last attempt's record, and are read back from there
 * for the report.
 */
#include "report/attempts.hpp"

#include <utility>

namespace harness::detail {

bool retryable(const CheckResult& result, bool isolated) noexcept {
    const FailureKind kind = result.failure_kind;
    return result.verdict == Verdict::Failed &&
           (kind == FailureKind::Failure || (isolated && kind != FailureKind::Interrupted));
}

CheckResult run_attempts(unsigned retries, bool isolated, const std::function<CheckResult()>& attempt) {
    CheckResult result = attempt();
    std::vector<CheckResult> earlier;
    // With `retries` 2, `earlier` stops at two records, so `attempt` is called at most three
    // times.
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
    // A check that passed in the end gets its own report alone, even after failed attempts.
    if (result.failed_attempts().empty() || result.verdict != Verdict::Failed) {
        return std::string(result.report());
    }
    const std::size_t count = attempt_count(result);
    std::string text;
    for (std::size_t number = 1; number <= count; ++number) {
        // With two earlier failures `count` is 3: numbers 1 and 2 read entries 0 and 1, and 3 is
        // `result` itself.
        const CheckResult& attempt = number < count ? result.failed_attempts()[number - 1] : result;
        text += "attempt " + std::to_string(number) + " of " + std::to_string(count) + ":\n";
        text += attempt.report();
        // Keeps the next heading on a line of its own; the last report's ending stays as it is.
        if (!attempt.report().empty() && attempt.report().back() != '\n' && number < count) {
            text += '\n';
        }
    }
    return text;
}

} // namespace harness::detail
