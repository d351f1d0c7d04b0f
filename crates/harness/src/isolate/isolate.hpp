#pragma once

#include "harness/check.hpp"
#include "in_process/supervision.hpp"
#include "report/console.hpp"
#include "report/failure_limit.hpp"
#include "report/result.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace harness::detail {

/// How an isolated run starts and watches the processes of its checks.
struct IsolateOptions {
    bool run_ignored = false;
    /// Whether the children's standard output and error are captured; otherwise they are inherited.
    bool capture = true;
    /// How many children run at once (one at least).
    unsigned parallel = 1;
    /// How long a child may run before it is stopped; absent: no limit.
    std::optional<std::chrono::milliseconds> timeout;
    std::size_t capture_limit = 0;
    /// The name the executable was started as, passed on as each child's program name.
    std::string_view program_name;
    /// The program's own arguments, passed on to each child.
    std::span<const std::string_view> program_arguments;
    /// The executable's whole table, which each child runs too: a child is told its check's place in it.
    std::span<const Check* const> table;
    /// Counts each finished check; once it is reached no further child starts. Absent: no limit.
    FailureLimit* failure_limit = nullptr;
    /// How many more times a check whose process failed, crashed or timed out runs (`--retries`).
    unsigned retries = 0;
    /// How long a child runs before the runner names its check on `console` (`--slow`); absent: never.
    std::optional<std::chrono::milliseconds> slow;
    const Console* console = nullptr;
    /// Whether a report shows the output of passing checks (`--show-output`, JUnit); otherwise a passing
    /// check's record keeps none of it.
    bool keep_passing_output = true;
};

/// What a child started for one check is asked to do.
struct ChildRequest {
    /// The runner's process ID: the child ends at once if its parent is another process already.
    pid_t runner = -1;
    /// The check's position in the table, and the table's size as the runner saw it.
    std::size_t index = 0;
    std::size_t table_size = 0;
    /// The program's own arguments, which the runner passes on after the request's.
    std::span<const char* const> program_arguments;
};

/// Returns the request of a child started by an isolated run, when `arguments` (after the program name)
/// are the hidden child command line; none for any other command line.
[[nodiscard]] std::optional<ChildRequest> child_request(std::span<const char* const> arguments);

/// Runs the check of `table` that `request` names on the calling thread, writes its result record and
/// returns the status a child that finished exits with. The child dies with the runner
/// (`PR_SET_PDEATHSIG`), and a process the check forked that returns here ends at once without a record.
[[nodiscard]] int run_child(const ChildRequest& request, std::span<const Check* const> table);

/// Runs each of `checks` in a child process of its own, at most `options.parallel` at a time, telling
/// `observer` as they start and finish; `supervisor` routes the signals it waits for. A SIGINT, SIGTERM or
/// SIGHUP meanwhile is passed on to the running children, which are recorded as interrupted whatever they
/// report, and the checks not yet started are left out of the results and named in `not_run`. Must run on a
/// thread that lives until it returns (the main thread): the children's death signal is tied to the thread
/// that started them.
[[nodiscard]] ModeOutcome run_isolated(std::span<const Check* const> checks, const IsolateOptions& options,
                                       Supervisor& supervisor, RunObserver& observer);

/// `--find-interference NAME`: reruns the selected check `name` after halves of the checks of `selection`
/// before it, each run a child of `program` on one thread, and prints the smallest set after which it fails
/// with the command that reproduces it. Returns the program's status: success once it found one.
[[nodiscard]] int find_interference(std::span<const Check* const> selection, std::string_view name,
                                    std::string_view program, const Console& console);

} // namespace harness::detail
