#include "isolate/isolate.hpp"

#include "harness/run.hpp"
#include "in_process/execute.hpp"
#include "isolate/record.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The child's side of an isolated run: the executable started for one check runs it and writes its record.

namespace harness::detail {

namespace {

/// Whether the check failed in the process that ran it, before its expectation was judged: what a process
/// the check forked reports with its status when it returns into the runner.
bool failed_before_judging(const Check& check, const CheckResult& result) {
    switch (check.expected_failure.outcome) {
    case ExpectedOutcome::Pass:
        return result.verdict == Verdict::Failed;
    case ExpectedOutcome::AnyFailure:
        return result.verdict == Verdict::Passed;
    case ExpectedOutcome::FailureMessage:
        // The one report of an expectation the check did not fail at all.
        return result.verdict == Verdict::Passed ||
               result.report() != "note: check was expected to fail with a report containing " +
                                      quoted(check.expected_failure.message);
    }
    return true;
}

bool same_file(const struct stat& left, const struct stat& right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

template <typename Number>
std::optional<Number> whole_number(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view = text;
    Number number{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), number);
    if (error != std::errc{} || end != view.data() + view.size() || view.empty()) {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<ChildRequest> child_request(std::span<const char* const> arguments) {
    constexpr std::size_t count = 5;
    if (arguments.size() != count || arguments[0] == nullptr || arguments[0] != child_flag) {
        return std::nullopt;
    }
    const auto descriptor = whole_number<int>(arguments[1]);
    const auto runner = whole_number<pid_t>(arguments[2]);
    const auto index = whole_number<std::size_t>(arguments[3]);
    const auto size = whole_number<std::size_t>(arguments[4]);
    if (!descriptor || !runner || !index || !size || *descriptor < 0 || *runner <= 0) {
        return std::nullopt;
    }
    return ChildRequest{
        .record_descriptor = *descriptor, .runner = *runner, .index = *index, .table_size = *size};
}

int run_child(const ChildRequest& request, std::span<const Check* const> table) {
    // The child dies with the runner (with the thread that started it, the runner's main thread); a runner
    // gone before this line leaves another parent, and the check must not run unwatched.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != request.runner) {
        static_cast<void>(write_all(STDERR_FILENO, "error: the runner " + std::to_string(request.runner) +
                                                       " ended before the check started\n"));
        return exit_failure;
    }
    if (request.table_size != table.size() || request.index >= table.size()) {
        static_cast<void>(
            write_all(STDERR_FILENO, "error: the runner asked for check " + std::to_string(request.index) +
                                         " of " + std::to_string(request.table_size) +
                                         ", but the table has " + std::to_string(table.size()) + "\n"));
        return exit_failure;
    }
    // Far from the low numbers a check opens and closes, and closed on exec.
    const int record = move_high(request.record_descriptor);
    ::fcntl(record, F_SETFD, FD_CLOEXEC);
    struct stat given {};
    if (::fstat(record, &given) != 0 || !S_ISFIFO(given.st_mode)) {
        static_cast<void>(write_all(STDERR_FILENO, "error: the record descriptor " + std::to_string(record) +
                                                       " is not the runner's pipe\n"));
        return exit_failure;
    }
    const pid_t own = ::getpid();
    const Check& check = *table[request.index];
    const CheckResult result = execute(check, {.run_ignored = true, .capture = false});
    if (::getpid() != own) {
        // A process the check forked came back: as in one process, it ends at once with the check's
        // outcome in it as its status, and neither reports nor writes a record.
        ::_exit(failed_before_judging(check, result) ? exit_failure : exit_success);
    }
    struct stat now {};
    if (::fstat(record, &now) != 0 || !same_file(now, given)) {
        static_cast<void>(
            write_all(STDERR_FILENO, "error: the check closed or replaced the runner's record descriptor\n"));
        return child_lost_record_status;
    }
    // A record that could not be written whole is none: the runner must not read a pass into the status.
    const int written = write_all(record, encode(result));
    ::close(record);
    return written == 0 ? child_finished_status : exit_failure;
}

} // namespace harness::detail
