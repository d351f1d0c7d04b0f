#pragma once

// The serialised end of the process: the line that names what crashed or ended it, written by one thread
// alone with `write` (a signal handler may be the writer), then `_exit` with `exit_failure`.

#include "harness/check.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace harness::detail {

/// Readies the end lines of a run of `selected` on `descriptor`, until `forget_the_end`.
void prepare_the_end(int descriptor, std::span<const Check* const> selected);

/// Tells the end lines how many selected checks were handed out, so that they can list the rest.
void track_end_progress(const std::atomic<std::size_t>* next) noexcept;

/// Returns where the run stands, for a thread that runs no check: ` while check 'a' ran`, ` while checks
/// 'a', 'b' ran`, ` while no check ran` or ` after the last check finished`.
[[nodiscard]] std::string whereabouts();

/// Returns `head` and the quoted names of `checks` as the lines that end the process list them: after
/// commas, wrapped at 100 columns onto lines indented by two spaces, at most 20 lines and then how many more.
[[nodiscard]] std::string listed_line(std::string_view head, std::span<const Check* const> checks);

/// Waits (a few seconds at most) for a thread that is writing its end line, forgets the run's names and
/// returns the run's descriptor; the lines of later ends go to the standard error.
[[nodiscard]] int forget_the_end() noexcept;

/// Ends the process with `line`, a whole line, as the other ends do.
[[noreturn]] void end_with_line(std::string_view line) noexcept;

/// Makes the calling thread the one that writes the line that ends the process, and returns. When another
/// thread is already ending it (two checks crashing at once), waits for that one's `_exit`, so that no
/// second `_exit` cuts its line short, and ends the process itself only if that never comes. The thread
/// that ends the process may claim again (a handler that interrupts its own end). Async-signal-safe.
void claim_the_end() noexcept;

/// Ends the run at once, on a repeated SIGINT, with a line that says so.
[[noreturn]] void end_at_once() noexcept;

/// Returns the handler of a signal that ends the process: it names the running checks and the checks not
/// run, and ends the process (a child a check forked dies of the signal as it would outside the runner).
[[nodiscard]] sighandler_t crash_handler() noexcept;

/// Ends the process on `std::terminate`, naming the running checks and what was thrown.
[[noreturn]] void end_on_terminate() noexcept;

/// Ends the process on `exit` or `quick_exit` during a run, naming the check or thread that called it.
void end_on_exit();

} // namespace harness::detail
