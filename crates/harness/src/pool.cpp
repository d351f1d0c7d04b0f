#include "pool.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace harness::detail {

unsigned thread_count(std::optional<unsigned> requested, std::size_t checks) noexcept {
    const unsigned wanted = requested ? *requested : std::thread::hardware_concurrency();
    const std::size_t capped = std::min<std::size_t>(wanted, checks);
    return static_cast<unsigned>(std::max<std::size_t>(capped, 1));
}

std::vector<CheckResult> run_checks(std::span<const Check* const> checks, unsigned threads,
                                    const Executor& executor, RunObserver& observer) {
    std::vector<CheckResult> results(checks.size());
    std::atomic<std::size_t> next{0};
    std::mutex report_mutex;
    const auto work = [&] {
        for (std::size_t index = next++; index < checks.size(); index = next++) {
            const Check& check = *checks[index];
            {
                const std::scoped_lock lock(report_mutex);
                observer.check_started(check);
            }
            CheckResult result = executor(check);
            const std::scoped_lock lock(report_mutex);
            results[index] = std::move(result);
            observer.check_finished(results[index]);
        }
    };
    if (threads <= 1) {
        work();
        return results;
    }
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (unsigned worker = 0; worker < threads; ++worker) {
            workers.emplace_back(work);
        }
    }
    return results;
}

} // namespace harness::detail
