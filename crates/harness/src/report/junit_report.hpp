#pragma once

#include "report/console.hpp"
#include "report/reporter.hpp"
#include "report/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace harness::detail {

/// What a JUnit document describes beyond the results.
struct JunitSuite {
    /// The executable's name, the suite's name and every case's class name.
    std::string_view name;
    /// The selected checks in the order the run started them, so that a check without a result (one the
    /// run never reached) still gets its case.
    std::span<const Check* const> selected;
    /// When the run started.
    std::chrono::system_clock::time_point started;
    /// Where given, counts the selected checks looked at while each result finds its case: the document's
    /// tests read it to hold the matching to one look per check and result, whatever their number.
    std::size_t* lookups = nullptr;
    /// The seed of a shuffled run's order, written as the suite's property `shuffle_seed`.
    std::optional<std::uint64_t> shuffle_seed = std::nullopt;
    /// Where the failure limit kept the checks without a result from starting, the reason they are
    /// skipped with; absent: such a check is an error (the run ended before it).
    std::optional<std::string> not_started_reason = std::nullopt;
};

/// Returns the JUnit XML document of a run: one `testsuite` with a `testcase` per selected check, a
/// `failure` for a check that failed, an `error` for one that crashed, timed out, was interrupted or never
/// ran, `skipped` for an ignored one or one the failure limit kept from starting, and captured output in
/// `system-out`.
[[nodiscard]] std::string junit_document(const JunitSuite& suite, std::span<const CheckResult> results,
                                         const Tally& tally);

/// Returns the reporter that writes the run's JUnit document when it finishes: to `console` when one is
/// given, and to each of `targets.junit_files`.
[[nodiscard]] std::unique_ptr<Reporter> make_junit_reporter(const Console* console, ReportTargets targets);

} // namespace harness::detail
