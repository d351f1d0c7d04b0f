#pragma once

#include <csignal>
#include <cstdint>
#include <sys/types.h>

namespace harness::detail {

/// Returns how many times the process changed a signal disposition, a thread's signal mask, the working
/// directory or the umask through the C library's functions since it started (`sigaction`, `signal`,
/// `sigset`, `bsd_signal`, `sysv_signal`, `ssignal`, `sigignore`, `siginterrupt`, `sighold`, `sigrelse`,
/// `sigprocmask`, `pthread_sigmask`, `chdir`, `fchdir`, `umask`), which the runner's library defines and
/// forwards to the next definition (a sanitizer's or the C library's). Reading it makes no system call.
[[nodiscard]] std::uint64_t state_generation() noexcept;

/// Returns whether `state_generation` sees those changes: false in a build under a sanitizer, whose own
/// definitions of the signal functions the runner does not stack on, and where a function to forward to
/// could not be found. Then the runner asks the system after every check.
[[nodiscard]] bool state_changes_seen() noexcept;

/// The next definitions of `umask`, `pthread_sigmask` and `sigaction`, past the counting ones: for the
/// runner's own restorations, which must not make the next check look as if it changed something.
mode_t umask_uncounted(mode_t mask) noexcept;
int pthread_sigmask_uncounted(int how, const sigset_t* set, sigset_t* previous) noexcept;
int sigaction_uncounted(int signal, const struct sigaction* action, struct sigaction* previous) noexcept;

/// Finds the functions the definitions forward to, so that none needs looking up later, in a signal handler.
void prepare_forwarding() noexcept;

} // namespace harness::detail
