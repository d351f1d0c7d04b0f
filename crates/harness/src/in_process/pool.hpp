#pragma once

#include "harness/check.hpp"
#include "report/console.hpp"
#include "report/failure_limit.hpp"
#include "report/result.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harness::detail {

struct WorkerSlot;

/// Runs one check and returns its record; it may be called from several threads at once.
using Executor = std::function<CheckResult(const Check&)>;

/// Returns the number of threads a run uses: `requested`, or else the CPUs of the process's affinity mask
/// within its cgroup's CPU limit (`cpu.max` of cgroup v2, the strictest of its cgroup and those above it),
/// never more than `checks` and never less than one.
[[nodiscard]] unsigned thread_count(std::optional<unsigned> requested, std::size_t checks) noexcept;

/// What is left of a run stopped where it stood: the records of the finished checks and of the checks
/// that were running, in the order of the checks, and the checks that never started.
struct StoppedRun {
    std::vector<CheckResult> results;
    std::vector<const Check*> not_run;
};

/// Runs checks on worker threads, each taking the next check in order, and keeps their records. It starts
/// one worker, and the others only when the run lasts long enough for them to help. A worker whose check
/// ends its thread (`pthread_exit`) records the check as failed and is replaced; a worker that cannot be
/// started leaves its share to the others, or to the calling thread when none started. Checks with serial
/// marks wait, in order, until they may start beside those running (`may_start_beside`).
///
/// The observer is told without a lock: each worker publishes its events on a list of its own, and whichever
/// thread finds no one else reporting reports every event published so far, in one write of `console`.
class Pool {
    /// The size of a cache line on the machines the runner is built for.
    static constexpr std::size_t cache_line = 64;

public:
    /// Each finished check is counted in `limit` (neither it nor `console` may be null), and no check starts
    /// once it is reached: the checks no worker started keep empty records (without a check).
    Pool(std::span<const Check* const> checks, Executor executor, RunObserver& observer,
         const Console* console, FailureLimit* limit);
    ~Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    Pool(Pool&&) = delete;
    Pool& operator=(Pool&&) = delete;

    /// Runs the checks on at most `threads` workers and returns their records in the order of the checks;
    /// `notes` receives a line for each worker that could not be started. Once the workers are started the
    /// calling thread calls `wait` (when given), which must return once `workers_finished` has been called:
    /// the last worker calls it when it ends.
    [[nodiscard]] std::vector<CheckResult> run(unsigned threads, std::string& notes,
                                               const std::function<void()>& wait = {},
                                               std::function<void()> workers_finished = {});

    /// Returns how many checks have been handed out, for handlers that list the checks never run.
    [[nodiscard]] const std::atomic<std::size_t>& progress() const noexcept { return next_; }

    /// Returns the message of an exception that escaped the runner's own code in a worker, if one did.
    [[nodiscard]] std::optional<std::string> runner_error() const { return runner_error_; }

    /// Stops handing out checks, records each running check as failed in the way and with the report that
    /// `report_of` returns for it, tells the observer, and returns what is left of the run. The observer
    /// is told nothing more afterwards: the caller must end the process. Once every check has finished it
    /// does nothing and returns nothing.
    [[nodiscard]] std::optional<StoppedRun>
    stop(const std::function<std::pair<FailureKind, std::string>(const Check&)>& report_of);

private:
    /// A check's start or end, as published for the observer: its place in `events_` says which.
    struct Event {
        Event* next = nullptr;
    };

    void work(WorkerSlot* slot);
    void thread_exited(std::size_t index, WorkerSlot* slot, std::chrono::steady_clock::time_point began);
    bool start_worker(WorkerSlot* slot, std::string& why);
    /// Hands out the next check's index (or one past the last), waiting, in a run with serial marks, until
    /// that check may start beside those running; `taken_ended` tells that the check at `index` ended.
    std::size_t take();
    void taken_ended(std::size_t index);
    /// Publishes the events from `newest` down its `next` links to `oldest` at once on the list of `track`.
    void publish(std::size_t track, Event& newest, Event& oldest) noexcept;
    [[nodiscard]] std::atomic<Event*>& track_list(std::size_t track) noexcept;
    [[nodiscard]] bool anything_published() noexcept;
    void deliver();
    void report_published();
    void take_reporting() noexcept;
    /// Counts a worker's end, and calls `workers_finished_` when it was the last.
    void worker_ended();

    std::span<const Check* const> checks_;
    Executor executor_;
    RunObserver& observer_;
    const Console& console_;
    FailureLimit& limit_;
    std::vector<CheckResult> results_;
    /// Two per check: its start, then its end.
    std::vector<Event> events_;
    /// The events a worker slot published and no one has reported yet, newest first, on a cache line of
    /// its own, so that workers publish without meeting.
    struct alignas(cache_line) Track {
        std::atomic<Event*> events{nullptr};
    };
    /// One per worker slot a run of these checks can use, the calling thread's last.
    std::vector<Track> published_;
    /// The worker slots below this one that may have published, beside the calling thread's.
    std::atomic<std::size_t> tracks_in_use_{0};
    /// Each atomic that every worker writes is on a cache line of its own. Whether a thread is reporting:
    /// the one that set it alone touches the three fields below it.
    alignas(cache_line) std::atomic<bool> reporting_{false};
    /// What the observer was told of each check: 0 nothing, 1 its start, 2 its end too.
    std::vector<char> told_;
    bool finished_ = false;
    alignas(cache_line) std::atomic<std::size_t> next_{0};
    alignas(cache_line) std::atomic<bool> stopped_{false};
    /// When the first check was taken, in ticks of the steady clock; 0 before.
    std::atomic<std::chrono::steady_clock::rep> first_taken_{0};
    alignas(cache_line) std::mutex workers_mutex_;
    std::condition_variable workers_done_;
    /// Whether a check has a serial mark: then the checks running, under `workers_mutex_`, decide `take`.
    bool serial_;
    std::vector<const Check*> running_;
    std::condition_variable may_take_;
    std::deque<std::thread> workers_;
    /// The workers started and not yet ended, under `workers_mutex_`.
    unsigned live_workers_ = 0;
    std::function<void()> workers_finished_;
    std::string replacement_notes_;
    std::optional<std::string> runner_error_;
};

} // namespace harness::detail
