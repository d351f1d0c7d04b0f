/*
 * Counts a run's records by verdict into the tally that the summary and the run's success are read
 * from.
 */
#include "report/result.hpp"

namespace harness::detail {

Tally tally_of(std::span<const CheckResult> results, std::size_t filtered_out,
               std::chrono::nanoseconds duration) noexcept {
    Tally tally{.filtered_out = filtered_out, .duration = duration};
    for (const CheckResult& result : results) {
        switch (result.verdict) {
        case Verdict::Passed:
            ++tally.passed;
            // A flaky check counts in `passed` and `flaky` alike, so passed, failed and ignored
            // still add up to the number of records.
            if (!result.failed_attempts().empty()) {
                ++tally.flaky;
            }
            break;
        case Verdict::Failed:
            ++tally.failed;
            break;
        case Verdict::Ignored:
            ++tally.ignored;
            break;
        }
    }
    return tally;
}

} // namespace harness::detail
