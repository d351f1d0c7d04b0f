#pragma once

#include "report/result.hpp"

#include <atomic>
#include <cstddef>
#include <optional>

namespace harness::detail {

/// The failure limit of `--max-fail N` and `--fail-fast`, shared by both run modes: each finished check's
/// final record is counted as it finishes, and once `limit` of them failed no further check starts. The
/// checks already running finish and are reported; the others are left out and named as not run.
class FailureLimit {
public:
    explicit FailureLimit(std::optional<std::size_t> limit) noexcept : limit_(limit.value_or(0)) {}

    /// Counts `result` when it is a failure.
    void count(const CheckResult& result) noexcept {
        if (limit_ != 0 && result.verdict == Verdict::Failed) {
            failed_.fetch_add(1);
        }
    }

    /// Whether the limit stops the run from starting further checks; safe from any thread.
    [[nodiscard]] bool reached() const noexcept { return limit_ != 0 && failed_.load() >= limit_; }

    /// The limit; 0: none.
    [[nodiscard]] std::size_t limit() const noexcept { return limit_; }

private:
    std::size_t limit_;
    std::atomic<std::size_t> failed_{0};
};

} // namespace harness::detail
