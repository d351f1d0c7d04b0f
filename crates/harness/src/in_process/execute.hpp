#pragma once

#include "harness/check.hpp"
#include "in_process/capture.hpp"
#include "in_process/process_state.hpp"
#include "report/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

class Supervisor;

/// How the calling thread runs one check.
struct ExecuteOptions {
    bool run_ignored = false;
    bool capture = true;
    /// The standard streams to put right after each check; null: left as the check leaves them.
    StandardStreams* standard_streams = nullptr;
    /// Whether the check runs alone, so that the standard streams' state may be reset after it.
    bool sequential = false;
    /// The bound of the check's captured output, in bytes.
    std::size_t capture_limit = default_capture_limit;
    /// The working directory and umask to put back after each check; null: left as the check leaves them.
    ProcessState* process_state = nullptr;
    /// The supervisor whose signal handling and thread signal mask are put back after each check that changed
    /// them; null: left as the check leaves them.
    const Supervisor* supervisor = nullptr;
};

/// Runs `check` on the calling thread, containing whatever it throws, and returns its record; an ignored
/// check is passed over unless `options.run_ignored`. The first assertion that failed on the thread while
/// the check ran decides its report, even if the check caught it. The C standard output is flushed after the
/// check, so that what it wrote there precedes its result. A child process forked by the check that
/// returns here ends at once, with `exit_failure` when the check failed there and `exit_success`
/// otherwise; `pthread_exit` in the check leaves through here as the forced unwind it is.
[[nodiscard]] CheckResult execute(const Check& check, const ExecuteOptions& options);

/// The report of a check that ended its thread with `pthread_exit`, in either mode.
inline constexpr std::string_view thread_exit_report = "check ended its thread (pthread_exit)";
/// Tells, from inside a check's entry on the calling thread, that the failure text the entry returns is the
/// runner's own report (a fixture's steps), each part of it kept within `rendering_limit` already: it is
/// taken whole, where a text the check's own function returns is kept within that bound.
void entry_result_is_bounded() noexcept;

/// Asks the system for the signal handling, the working directory and the umask once all checks have
/// finished and puts back what a check changed unseen; returns a note line for each change.
[[nodiscard]] std::string restore_after_run(const ExecuteOptions& options);

} // namespace harness::detail
