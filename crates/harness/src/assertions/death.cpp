// The death and exit checks. The callable runs in a forked copy of the check's process with its standard
// error on a pipe of the check's; a second pipe tells a callable that returned or threw from one that ended
// the process, and an `exit` in the copy ends it at once (`on_exit`), skipping the runner's handlers.
#include "harness/death.hpp"
#include "harness/run.hpp"

#include "in_process/capture.hpp"
#include "in_process/process_end.hpp"
#include "system/descriptor.hpp"
#include "system/signal_names.hpp"
#include "text/exception.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// How much of the callable's standard error is kept for the search and the report.
constexpr std::size_t kept_error_output = std::size_t{64} << 10U;
/// How much of it the report shows.
constexpr std::size_t shown_error_output = std::size_t{4} << 10U;

std::string end_text(ProcessEnd end) {
    return end.signalled ? "killed by " + signal_text(end.number)
                         : "exit status " + std::to_string(end.number);
}

/// The forked copy: runs the callable and, when it returns or throws, says so on `word` and exits.
[[noreturn]] void run_in_copy(void (*call)(void*), void* callable, int error, int word) {
    // A copy whose callable hangs must not outlive a run that a timeout ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(error, STDERR_FILENO);
    const Descriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ::dup2(null.get(), STDOUT_FILENO);
    ::on_exit(
        [](int status, void*) {
            std::fflush(nullptr);
            ::_exit(status);
        },
        nullptr);
    // The runner's crash handler would end the copy by re-raising, which a sanitizer may defer past the
    // callable's return: a signal ends the copy at once, as it ends a program.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction now {};
        if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == crash_handler()) {
            ::signal(number, SIG_DFL);
        }
    }
    // The check's capture would keep `std::cerr` and `harness::err()` from the standard error.
    const CaptureScope through(nullptr);
    std::string said = "returned";
    try {
        call(callable);
    } catch (const AssertionFailure& failure) {
        said = "failed an assertion: " + failure.report();
    } catch (...) {
        said = "threw " + current_exception_text();
    }
    std::fflush(nullptr);
    static_cast<void>(write_all(word, said.substr(0, shown_error_output)));
    ::_exit(exit_failure);
}

} // namespace

void judge_process_end(void (*call)(void*), void* callable, ProcessEnd expected, std::string_view text,
                       std::string_view message, const std::source_location& where, Severity severity) {
    std::array<int, 2> error{-1, -1};
    std::array<int, 2> word{-1, -1};
    std::fflush(nullptr);
    const pid_t pid =
        ::pipe2(error.data(), O_CLOEXEC) == 0 && ::pipe2(word.data(), O_CLOEXEC) == 0 ? ::fork() : -1;
    if (pid == 0) {
        run_in_copy(call, callable, error[1], word[1]);
    }
    std::string ended = std::string("never: the process could not start: ") + std::strerror(errno);
    const Descriptor error_read(error[0]);
    const Descriptor word_read(word[0]);
    ::close(error[1]);
    ::close(word[1]);
    std::string output;
    if (pid > 0) {
        output = read_all(error_read.get(), kept_error_output);
        const std::string said = read_all(word_read.get(), shown_error_output);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const ProcessEnd actual =
            WIFSIGNALED(status) ? killed_by(WTERMSIG(status)) : exits_with(WEXITSTATUS(status));
        if (said.empty() && actual == expected && output.find(text) != std::string::npos) {
            return;
        }
        ended = said.empty() ? end_text(actual) : "never: the callable " + said;
    }
    fail_assertion("callable ends its process", message, where, severity,
                   {{"wanted", end_text(expected) +
                                   (text.empty() ? "" : ", standard error containing " + render_text(text))},
                    {"ended", ended},
                    {"stderr", render_text_within(output, shown_error_output)}});
}

} // namespace harness::detail
