#include "report/result.hpp"

#include "report/attempts.hpp"

#include <array>

namespace harness::detail {

Tally tally_of(std::span<const CheckResult> results, std::size_t filtered_out,
               std::chrono::nanoseconds duration) noexcept {
    Tally tally{.filtered_out = filtered_out, .duration = duration};
    for (const CheckResult& result : results) {
        std::array<std::size_t*, 3> counts{&tally.passed, &tally.failed, &tally.ignored};
        ++*counts.at(static_cast<std::size_t>(result.verdict));
        tally.flaky += is_flaky(result) ? 1U : 0U;
    }
    return tally;
}

std::vector<const Check*> take_not_run(std::vector<CheckResult>& results,
                                       std::span<const Check* const> checks) {
    std::vector<const Check*> not_run;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (results[index].check == nullptr) {
            not_run.push_back(checks[index]);
        } else {
            if (kept != index) {
                results[kept] = std::move(results[index]);
            }
            ++kept;
        }
    }
    results.erase(results.begin() + static_cast<std::ptrdiff_t>(kept), results.end());
    return not_run;
}

} // namespace harness::detail
