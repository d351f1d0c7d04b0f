#pragma once

// The parent's side of an isolated run, shared by the files that do its jobs: start.cpp starts the
// children, isolate.cpp watches them until they end, judge.cpp turns each one's end into its record.

#include "harness/check.hpp"
#include "in_process/supervision.hpp"
#include "isolate/isolate.hpp"
#include "report/result.hpp"
#include "system/descriptor.hpp"
#include "text/output_bound.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace harness::detail {

using Clock = std::chrono::steady_clock;

/// One running child and what the runner has gathered from it.
struct Child {
    std::size_t index = 0;
    /// The lowest number no other running child had when this one started: its track in `--trace`.
    std::size_t slot = 0;
    pid_t pid = -1;
    Descriptor output;
    Descriptor record_pipe;
    BoundedOutput captured;
    /// A result record larger than its bound keeps its ends only, and is no record.
    BoundedOutput record{std::size_t{64} << 20U};
    Clock::time_point started;
    std::optional<Clock::time_point> deadline;
    std::optional<Clock::time_point> kill_at{};
    /// When the runner names the check as slow (`--slow`); reset once it did.
    std::optional<Clock::time_point> notice_at = std::nullopt;
    bool timed_out = false;
    int interrupted_by = 0;
    bool reaped = false;
    int wait_status = 0;
};

/// Why a child could not be started.
struct SpawnFailure {
    std::string text;
    bool shortage = false;
};

/// Returns the report of a check whose run received the interrupt `number`.
[[nodiscard]] std::string interruption_report(int number);

/// One isolated run: starts a child per check, at most `parallel` at a time, and watches them until the
/// last one ends.
class IsolatedRun {
public:
    IsolatedRun(std::span<const Check* const> checks, const IsolateOptions& options, Supervisor& supervisor,
                RunObserver& observer);

    ModeOutcome run();

private:
    bool interrupted() const noexcept { return seen_interrupts_ > 0; }

    /// Tells the failure limit and the observer that the check at `index` ended with its record.
    void finish(std::size_t index) {
        if (options_.failure_limit != nullptr) {
            options_.failure_limit->count(results_[index]);
        }
        observer_.check_finished(results_[index]);
    }

    // Starting children (start.cpp).
    ModeOutcome outcome();
    bool run_again(std::size_t index);
    void start_children();
    void finish_unspawned(std::size_t index, CheckResult result);
    CheckResult unstartable(std::size_t index, const SpawnFailure& failure) const;
    std::expected<void, SpawnFailure> spawn(std::size_t index);

    // Watching them (isolate.cpp).
    void wait_for_events(std::optional<std::chrono::milliseconds> longest = std::nullopt);
    void handle_interrupts();
    void reap();
    void handle_deadlines();
    void finish_reaped();
    std::size_t sweep_orphans(bool everything);

    // Judging their ends (judge.cpp).
    CheckResult judged(const Child& child) const;

    std::span<const Check* const> checks_;
    const IsolateOptions& options_;
    /// Each check's position in the table.
    std::unordered_map<const Check*, std::size_t> positions_;
    Supervisor& supervisor_;
    RunObserver& observer_;
    std::vector<CheckResult> results_;
    std::string program_;
    pid_t self_;
    /// Whether `/proc` names the processes the checks leave behind (the sweeps need it).
    bool proc_usable_ = false;
    std::vector<pid_t> preexisting_;
    std::list<Child> running_;
    /// Each check's failed attempts so far (under `--retries`), and the checks waiting to run again.
    std::vector<std::vector<CheckResult>> earlier_attempts_;
    std::deque<std::size_t> retry_queue_;
    std::size_t next_ = 0;
    /// Whether the check at `next_` was named to the observer already, while it waits for descriptors.
    bool announced_ = false;
    int wake_ = -1;
    int interrupt_wake_ = -1;
    int seen_interrupts_ = 0;
    int interrupt_by_ = 0;
    /// Whether a child ended since the last sweep for what the checks left behind.
    bool child_ended_ = false;
    std::string notes_;
};

} // namespace harness::detail
