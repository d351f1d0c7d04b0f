#pragma once

// The check each thread runs and what it recorded (failures, a skip), which the assertions, the fixtures
// and a child of an isolated run reach without the signal handling of `supervision.hpp`.

#include "harness/check.hpp"
#include "harness/failure.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

struct CheckRecord;

/// One worker's place in a run: the check it runs and since when, readable without a lock from signal
/// handlers and the watchdog. Each is on a cache line of its own, since its worker writes it at every check.
struct alignas(64) WorkerSlot {
    std::atomic<const Check*> check{nullptr};
    std::atomic<std::int64_t> started{0};
    /// The running check's record, which takes the failures noted meanwhile on threads that run no check.
    std::atomic<CheckRecord*> record{nullptr};
};

/// The number of worker slots: one per possible worker and one for the calling thread.
inline constexpr std::size_t slot_count = 1025;

/// Returns the slot at `index`, below `slot_count`.
[[nodiscard]] WorkerSlot& worker_slot(std::size_t index) noexcept;

/// The first slot a thread may have been bound to; with `next_bound_slot`, the walk over those slots that
/// readers of every running check take (the workers' slots up to the highest ever bound, then the calling
/// thread's), so that they touch no memory of slots no thread had. Both are async-signal-safe.
[[nodiscard]] std::size_t first_bound_slot() noexcept;

/// Returns the slot after `index` on that walk, or `slot_count` after the last.
[[nodiscard]] std::size_t next_bound_slot(std::size_t index) noexcept;

/// What a check reported about itself while it ran on its thread: its failed assertions, fatal and
/// non-fatal, in order, and a skip it asked for.
struct CheckRecord {
    /// The failures kept in full, at most `kept_failures` of them.
    std::vector<AssertionFailure> failures;
    /// The failures past `kept_failures`, counted only.
    std::size_t unkept_failures = 0;
    /// The reason of the check's first `harness::skip`, if it called it.
    std::optional<std::string> skip_reason;
    /// Whether a fatal assertion failed: it ended the check, so that what a check does after it swallowed
    /// one is not its report.
    bool ended = false;
    /// The failures noted on threads that run no check while the check ran (threads it started, in all
    /// likelihood), filled by those threads and added to `failures` when the check's scope ends.
    std::vector<AssertionFailure> elsewhere;
    std::size_t unkept_elsewhere = 0;
};

/// How many failures of one check its record keeps in full, so that a non-fatal assertion in a long loop
/// leaves a report of readable size.
inline constexpr std::size_t kept_failures = 100;

/// Keeps `failure` in `kept`, or once `kept_failures` are there, counts it in `unkept`.
inline void keep_failure(std::vector<AssertionFailure>& kept, std::size_t& unkept,
                         const AssertionFailure& failure) {
    if (kept.size() < kept_failures) {
        kept.push_back(failure);
    } else {
        ++unkept;
    }
}

/// Marks `check` as running on the calling thread (in its slot, if it has one) for the scope's lifetime, and
/// keeps in `record` every assertion that fails on the thread meanwhile and a skip it asks for. With a slot,
/// the record also takes the assertions that fail meanwhile on threads that run no check, added after the
/// check's own when the scope ends (see `note_assertion_failure`).
class CheckScope {
public:
    CheckScope(const Check& check, CheckRecord& record) noexcept;
    ~CheckScope();
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;
    CheckScope(CheckScope&&) = delete;
    CheckScope& operator=(CheckScope&&) = delete;

private:
    CheckRecord* previous_record_;
    const Check* previous_check_;
};

/// Records the failed assertion `failure`, `fatal` or not: against the calling thread's check (unless a
/// fatal failure ended it before). On a thread that runs none, it is a failure of the check running in a
/// slot meanwhile, or of each of several with a note naming them (the runner cannot tell which one started
/// the thread), or, when none runs, a failure of the run.
void note_assertion_failure(const AssertionFailure& failure, bool fatal = true);

/// Records that the calling thread's check asked to be skipped for `reason`; the first skip counts. On a
/// thread that runs no check it does nothing.
void note_skip(std::string_view reason);

/// Returns the record of the check that runs on the calling thread, or null when none runs; a step of the
/// check may amend the failures it recorded to say where they failed.
[[nodiscard]] CheckRecord* running_assertion_record() noexcept;

/// Notes `line`, a whole line, as a failure of the run outside its checks (the suite's set-up or tear-down);
/// `take_stray_failures` returns and forgets those and the ones noted on threads that ran no check.
void note_run_failure(std::string line);
[[nodiscard]] std::vector<std::string> take_stray_failures();

/// Whether the calling process is a child forked by a check rather than the runner, which `mark_forked`
/// makes it.
[[nodiscard]] bool in_forked_child() noexcept;
void mark_forked() noexcept;

/// Where a run stands: the lines a thread without a check writes, and the handlers, depend on it.
enum class RunPhase : std::uint8_t {
    Idle,
    Running,
    Finishing,
    Ended,
};

/// Where the run stands (async-signal-safe); it moves under the lock that the failures of threads
/// without a check are noted under.
[[nodiscard]] RunPhase run_phase() noexcept;
void set_run_phase(RunPhase next);

/// Makes `slot` (or none) the calling thread's, so that its checks run in it; returns the slot it had.
WorkerSlot* bind_slot(WorkerSlot* slot) noexcept;

/// Returns the check that runs on the calling thread, or null; async-signal-safe.
[[nodiscard]] const Check* running_check() noexcept;

} // namespace harness::detail
