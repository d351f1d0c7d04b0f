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
    for (std::size_t index = 0; index < results.size(); ++index) {
        if (results[index].check == nullptr) {
            not_run.push_back(checks[index]);
        }
    }
    std::erase_if(results, [](const CheckResult& result) { return result.check == nullptr; });
    return not_run;
}

} // namespace harness::detail
