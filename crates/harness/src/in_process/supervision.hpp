#pragma once

#include "harness/check.hpp"
#include "harness/failure.hpp"
#include "report/console.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

/// Makes `slot` the calling thread's own for the thread's lifetime or until the next call; with a slot, the
/// thread gets the signal mask the supervisor's creator had with the interrupts blocked, which
/// `Supervisor::restore_after_check` puts back on it after each check. Unbinding it (null) counts the
/// interrupts that wait for that thread alone, raised at it by its checks.
void bind_worker(WorkerSlot* slot) noexcept;

/// Blocks the interrupts the runner took over (SIGINT, SIGTERM, and SIGHUP unless it was ignored or handled
/// at the start) on the calling thread while it exists, as every worker blocks them, so that the system
/// leaves them to the watch's signalfd and never hands one to a check's own handler or ignoring disposition.
/// Used for a run in one process, on the thread that called it.
class InterruptsElsewhere;

/// Unblocks the interrupts on the calling thread, which takes them with the runner's handler, whatever the
/// thread that started it blocked; for a watch that has no signalfd to read them from.
void take_interrupts_here() noexcept;

/// Puts the runner's handler back on the interrupts and unblocks them on the calling thread, which ends the
/// run: a check still running is abandoned, and a repeated SIGINT must still end the process at once.
void take_interrupts_by_handler() noexcept;

/// Returns a signalfd that reads the interrupts the runner took over, which every thread of the run blocks,
/// or -1 when none can be made.
[[nodiscard]] int open_interrupt_reader() noexcept;

/// Counts the interrupt `signal`, read from `open_interrupt_reader`'s descriptor, as the handler counts one
/// it handles; a repeated SIGINT ends the process at once, with status `exit_failure`.
void take_read_interrupt(int signal) noexcept;

class InterruptsElsewhere {
public:
    InterruptsElsewhere() noexcept;
    ~InterruptsElsewhere();
    InterruptsElsewhere(const InterruptsElsewhere&) = delete;
    InterruptsElsewhere& operator=(const InterruptsElsewhere&) = delete;
    InterruptsElsewhere(InterruptsElsewhere&&) = delete;
    InterruptsElsewhere& operator=(InterruptsElsewhere&&) = delete;

private:
    sigset_t previous_{};
    bool changed_ = false;
};

/// While it exists, the process ends with `exit_failure` and a line naming the running checks on `exit` or
/// `quick_exit` from any thread, on a signal whose default action ends the process (SIGSEGV, SIGBUS,
/// SIGFPE, SIGILL, SIGABRT, and SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
/// SIGTRAP, SIGQUIT, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals where nothing else handles or
/// ignores them at its start) and on `std::terminate`; SIGPIPE is caught and dropped so that a failed write
/// returns an error; and SIGINT, SIGTERM and SIGHUP (the last unless ignored or handled at its start) are
/// counted and wake `interrupt_descriptor`. Every check's name is escaped for those lines when it is created,
/// so that the handlers write prepared bytes only. Only one may exist at a time, created before the first
/// check and destroyed after the last report write; an interrupt that came and was not taken with
/// `take_interrupted` then ends the process with `exit_failure` too.
class Supervisor {
public:
    Supervisor(const Console& console, std::span<const Check* const> selected);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;
    Supervisor(Supervisor&&) = delete;
    Supervisor& operator=(Supervisor&&) = delete;

    /// Tells the handlers how many selected checks were handed out, so that they can list the rest.
    void track_progress(const std::atomic<std::size_t>* next) noexcept;

    /// Tells the handlers that every check has finished and only the report remains.
    void checks_finished() noexcept;

    /// Returns whether SIGINT, SIGTERM or SIGHUP came since the supervisor was created.
    [[nodiscard]] bool interrupted() const noexcept;

    /// Returns `interrupted()` and counts the interrupts so far as reported by the caller.
    [[nodiscard]] bool take_interrupted() noexcept;

    /// Returns the reading end of a pipe that gets one byte per interrupt, non-blocking, open from before the
    /// interrupt handlers were installed; negative when it could not be made (`interrupted()` still tells).
    [[nodiscard]] int interrupt_descriptor() const noexcept;

    /// Returns how many interrupts came since the supervisor was created.
    [[nodiscard]] int interrupt_count() const noexcept;

    /// Returns the signal of the latest interrupt (SIGINT, SIGTERM or SIGHUP), or 0 when none came.
    [[nodiscard]] int last_interrupt() const noexcept;

    /// Makes a repeated SIGINT an interrupt like the first, counted and passed on, instead of ending the
    /// process at once; for a caller that stops what runs on a repeated interrupt itself.
    void count_repeated_interrupts() noexcept;

    /// Routes SIGCHLD to a pipe of its own for as long as the returned descriptor is open, and unblocks it
    /// and the interrupts on the calling thread, which must be the one that waits for children; returns the
    /// reading end (non-blocking, one byte per SIGCHLD), or a negative number when none could be made.
    /// `stop_watching_children` ends it.
    [[nodiscard]] int watch_children() noexcept;

    /// Puts back the SIGCHLD handling and the signal mask that `watch_children` replaced.
    void stop_watching_children() noexcept;

    /// Puts back the calling thread's signal mask, and with `handling` the runner's handling of each signal
    /// it handles, where the check just run changed them, and returns a note line for each change (empty
    /// when none). It may be called from several threads at once.
    [[nodiscard]] std::string restore_after_check(bool handling = true) const;

    /// Returns whether the handling of the signal `number` is no longer the runner's, where the runner
    /// handles it: one system call, where `restore_after_check` makes one per handled signal.
    [[nodiscard]] bool handling_changed(int number) const noexcept;

private:
    struct Saved;
    Saved* saved_;
};

/// An alternate signal stack for the calling thread while it exists, so that a stack overflow still
/// reaches the handler; the thread's previous one (a sanitizer's, say) is put back afterwards.
class AlternateStack {
public:
    AlternateStack() noexcept;
    ~AlternateStack();
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;
    AlternateStack(AlternateStack&&) = delete;
    AlternateStack& operator=(AlternateStack&&) = delete;

private:
    void* memory_;
    stack_t previous_{};
};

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

/// Makes the calling process one that runs a single check on the calling thread, as an isolated run's
/// child does: the thread takes the calling thread's slot, so that the failures on every other thread while
/// the check runs are that check's own, and a process the check forks knows itself as such
/// (`in_forked_child`), so that it ends with the check's outcome when it returns.
void own_the_process() noexcept;

/// Records that the calling thread's check asked to be skipped for `reason`; the first skip counts. On a
/// thread that runs no check it does nothing.
void note_skip(std::string_view reason);

/// Returns the record of the check that runs on the calling thread, or null when none runs; a step of the
/// check may amend the failures it recorded to say where they failed.
[[nodiscard]] CheckRecord* running_assertion_record() noexcept;

/// Returns and forgets the failures of the run noted on threads that ran no check, each a whole line.
[[nodiscard]] std::vector<std::string> take_stray_failures();

/// Returns whether the calling process is a child forked by a check rather than the runner.
[[nodiscard]] bool in_forked_child() noexcept;

/// Returns the running checks for a message: `check 'a'`, `checks 'a', 'b'`, or empty when none runs.
[[nodiscard]] std::string running_checks_text();

} // namespace harness::detail
