#pragma once

#include "harness/check.hpp"
#include "in_process/check_record.hpp"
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

    /// Whether SIGINT, SIGTERM or SIGHUP came since the supervisor was created; `take_interrupted` also
    /// counts the interrupts so far as reported by the caller.
    [[nodiscard]] bool interrupted() const noexcept;
    [[nodiscard]] bool take_interrupted() noexcept;

    /// Returns the reading end of a pipe that gets one byte per interrupt, non-blocking, open from before the
    /// interrupt handlers were installed; negative when it could not be made (`interrupted()` still tells).
    [[nodiscard]] int interrupt_descriptor() const noexcept;

    /// How many interrupts came since the supervisor was created, and the signal of the latest (0: none).
    [[nodiscard]] int interrupt_count() const noexcept;
    [[nodiscard]] int last_interrupt() const noexcept;

    /// Makes a repeated SIGINT an interrupt like the first, counted and passed on, instead of ending the
    /// process at once; for a caller that stops what runs on a repeated interrupt itself.
    void count_repeated_interrupts() noexcept;

    /// Routes SIGCHLD to a pipe of its own for as long as the returned descriptor is open, and unblocks it
    /// and the interrupts on the calling thread, which must be the one that waits for children; returns the
    /// reading end (non-blocking, one byte per SIGCHLD), or a negative number when none could be made.
    /// `stop_watching_children` puts back the SIGCHLD handling and the signal mask it replaced.
    [[nodiscard]] int watch_children() noexcept;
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

// The interrupts (SIGINT, SIGTERM, and SIGHUP unless it was ignored or handled at the start) are counted and
// never handed to a check: every thread of a run in one process blocks them, and the watch reads them from a
// signalfd, since a check's own handler or ignoring disposition must not take one meant for the run.

/// Blocks the interrupts on the calling thread while it exists, as every worker blocks them; for a run in
/// one process, on the thread that called it.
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
};

/// Unblocks the interrupts on the calling thread, which takes them with the runner's handler; for a watch
/// that has no signalfd to read them from.
void take_interrupts_here() noexcept;

/// Puts the runner's handler back on the interrupts and unblocks them on the calling thread, which ends the
/// run: a check still running is abandoned, and a repeated SIGINT must still end the process at once.
void take_interrupts_by_handler() noexcept;

/// Returns a signalfd that reads the interrupts, or -1 when none can be made.
[[nodiscard]] int open_interrupt_reader() noexcept;

/// Counts the interrupt `signal` read from `open_interrupt_reader`'s descriptor as the handler counts one;
/// a repeated SIGINT ends the process at once, with status `exit_failure`.
void take_read_interrupt(int signal) noexcept;

/// Makes the calling process one that runs a single check on the calling thread, as an isolated run's
/// child does: the thread takes the calling thread's slot, so that the failures on every other thread while
/// the check runs are that check's own, and a process the check forks knows itself as such
/// (`in_forked_child`), so that it ends with the check's outcome when it returns.
void own_the_process() noexcept;

} // namespace harness::detail
