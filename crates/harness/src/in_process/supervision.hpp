#pragma once

#include "harness/check.hpp"
#include "in_process/check_record.hpp"
#include "in_process/interrupts.hpp"
#include "report/console.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <span>
#include <string>

namespace harness::detail {

/// Makes `slot` the calling thread's own for the thread's lifetime or until the next call; with a slot, the
/// thread gets the signal mask the supervisor's creator had with the interrupts blocked, which
/// `Supervisor::restore_after_check` puts back on it after each check. Unbinding it (null) counts the
/// interrupts that wait for that thread alone, raised at it by its checks.
void bind_worker(WorkerSlot* slot) noexcept;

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

/// Makes the calling process one that runs a single check on the calling thread, as an isolated run's
/// child does: the thread takes the calling thread's slot, so that the failures on every other thread while
/// the check runs are that check's own, and a process the check forks knows itself as such
/// (`in_forked_child`), so that it ends with the check's outcome when it returns.
void own_the_process() noexcept;

} // namespace harness::detail
