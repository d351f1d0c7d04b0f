#pragma once

#include "harness/check.hpp"
#include "pool.hpp"
#include "result.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace harness::detail {

/// How an isolated run starts and watches the processes of its checks.
struct IsolateOptions {
    bool run_ignored = false;
    /// Whether the children's standard output and error are captured; otherwise they are inherited.
    bool capture = true;
    /// How many children run at once (one at least).
    unsigned parallel = 1;
    /// How long a child may run before it is stopped; absent: no limit.
    std::optional<std::chrono::seconds> timeout;
    std::size_t capture_limit = 0;
    /// The name the executable was started as, passed on as each child's program name.
    std::string_view program_name;
};

/// What a child started for one check is asked to do.
struct ChildRequest {
    /// The descriptor to write the result record to.
    int record_descriptor = -1;
    std::string_view check_name;
};

/// Returns the request of a child started by an isolated run, when `arguments` (after the program name)
/// are the hidden child command line; none for any other command line.
[[nodiscard]] std::optional<ChildRequest> child_request(std::span<const char* const> arguments);

/// Runs the check of `table` that `request` names on the calling thread, writes its result record and
/// returns the status a child that finished exits with.
[[nodiscard]] int run_child(const ChildRequest& request, std::span<const Check> table);

/// Runs each of `checks` in a child process of its own, at most `options.parallel` at a time, telling
/// `observer` as they start and finish, and returns their records in the order of `checks`. A SIGINT or
/// SIGTERM meanwhile is passed on to the running children, which are recorded as interrupted, and the
/// checks not yet started are recorded as failed without running.
[[nodiscard]] std::vector<CheckResult> run_isolated(std::span<const Check* const> checks,
                                                    const IsolateOptions& options, RunObserver& observer);

} // namespace harness::detail
