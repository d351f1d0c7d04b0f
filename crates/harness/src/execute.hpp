#pragma once

#include "harness/check.hpp"
#include "result.hpp"

#include <optional>
#include <string>

namespace harness::detail {

/// How the calling thread runs one check.
struct ExecuteOptions {
    bool run_ignored = false;
    bool capture = true;
};

/// Runs `check` on the calling thread, containing whatever it throws, and returns its record; an ignored
/// check is passed over unless `options.run_ignored`.
[[nodiscard]] CheckResult execute(const Check& check, const ExecuteOptions& options);

/// Returns the failure report of the exception being handled; it must be called inside a handler.
[[nodiscard]] std::string describe_current_exception();

/// Returns the verdict and report of a check that registered `expected` and ended with `failure` (no
/// value: it returned normally).
[[nodiscard]] std::pair<Verdict, std::string> judge(const ExpectedFailure& expected,
                                                    std::optional<std::string> failure);

} // namespace harness::detail
