#pragma once

// The interrupts (SIGINT, SIGTERM, SIGHUP): counted, never handed to a check, and read by the watch; every
// thread of a run in one process blocks them, since a check's own handling must not take one meant for it.

#include <csignal>

namespace harness::detail {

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

/// Takes over the interrupts in `taken` for a run whose starting thread blocks `runner_mask`, none counted
/// yet, each to write a byte to `wake` (unless negative) once counted; a child a check forks unblocks those
/// that thread did not block (`unblock_interrupts_in_child`).
void take_over_interrupts(const sigset_t& taken, const sigset_t& runner_mask, int wake) noexcept;

/// Stops waking anything on an interrupt, at the end of a run.
void release_interrupts() noexcept;

/// Returns whether an interrupt came that was not counted as reported (`Supervisor::take_interrupted`).
[[nodiscard]] bool interrupts_unreported() noexcept;

/// Counts the interrupts that wait, blocked, for the calling thread alone: one that a check raised at its
/// own thread (`raise`) reaches neither the check's handler nor the watch.
void take_own_interrupts() noexcept;

/// Unblocks, in a child a check forked, the interrupts that the run blocked on its own.
void unblock_interrupts_in_child() noexcept;

/// Returns the runner's handling of an interrupt.
[[nodiscard]] struct sigaction interrupt_action() noexcept;

} // namespace harness::detail
