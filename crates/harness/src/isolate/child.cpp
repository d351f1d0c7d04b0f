// The child's side of an isolated run: the executable started for one check runs it and writes its record.
#include "isolate/isolate.hpp"

#include "harness/run.hpp"
#include "in_process/execute.hpp"
#include "in_process/supervision.hpp"
#include "isolate/record.hpp"
#include "system/descriptor.hpp"

#include <algorithm>
#include <csignal>
#include <cxxabi.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// Writes `text` as an error line of the child's own and returns `status`.
int refuse(const std::string& text, int status = exit_failure) {
    static_cast<void>(write_all(STDERR_FILENO, "error: " + text + "\n"));
    return status;
}

/// Writes the record of `result` to `record`, the descriptor that was `given` when the check started, and
/// returns the child's status.
int send_record(int record, const struct stat& given, const CheckResult& result) {
    struct stat now {};
    if (::fstat(record, &now) != 0 || now.st_dev != given.st_dev || now.st_ino != given.st_ino) {
        return refuse("the check closed or replaced the runner's record descriptor",
                      child_lost_record_status);
    }
    // A record that could not be written whole is none: the runner must not read a pass into the status.
    const int written = write_all(record, encode(result));
    ::close(record);
    return written == 0 ? child_finished_status : exit_failure;
}

} // namespace

std::optional<ChildRequest> child_request(std::span<const char* const> arguments) {
    constexpr std::size_t count = 4;
    if (arguments.size() < count || std::ranges::find(arguments, nullptr) != arguments.end() ||
        arguments[0] != child_flag) {
        return std::nullopt;
    }
    const auto runner = whole_number<pid_t>(arguments[1]);
    const auto index = whole_number<std::size_t>(arguments[2]);
    const auto size = whole_number<std::size_t>(arguments[3]);
    if (!runner || !index || !size || *runner <= 0) {
        return std::nullopt;
    }
    return ChildRequest{.runner = *runner,
                        .index = *index,
                        .table_size = *size,
                        .program_arguments = arguments.subspan(count)};
}

int run_child(const ChildRequest& request, std::span<const Check* const> table) {
    // The child dies with the runner (with the thread that started it, the runner's main thread); a runner
    // gone before this line leaves another parent, and the check must not run unwatched.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != request.runner) {
        return refuse("the runner " + std::to_string(request.runner) + " ended before the check started");
    }
    if (request.table_size != table.size() || request.index >= table.size()) {
        return refuse("the runner asked for check " + std::to_string(request.index) + " of " +
                      std::to_string(request.table_size) + ", but the table has " +
                      std::to_string(table.size()));
    }
    // Far from the low numbers a check opens and closes, and closed on exec.
    const int record = move_high(child_record_descriptor);
    ::fcntl(record, F_SETFD, FD_CLOEXEC);
    struct stat given {};
    if (::fstat(record, &given) != 0 || !S_ISFIFO(given.st_mode)) {
        return refuse("the record descriptor " + std::to_string(record) + " is not the runner's pipe");
    }
    // A process the check forks ends in `execute` as it does in one process, with the check's outcome in
    // it as its status, and neither reports nor writes a record.
    own_the_process();
    const Check& check = *table[request.index];
    CheckResult result;
    try {
        result = execute(check, {.run_ignored = true, .capture = false});
    } catch (...) {
        // Only the unwinding of `pthread_exit` in the check (or a foreign exception) has no C++ type: the
        // thread cannot go on, but the process can still say so before the unwinding reaches the runner's
        // frames. Anything else is the runner's own error.
        if (abi::__cxa_current_exception_type() != nullptr) {
            throw;
        }
        result = record_of(check, Verdict::Failed, FailureKind::Crashed, std::string(thread_exit_report));
        ::_exit(send_record(record, given, result));
    }
    return send_record(record, given, result);
}

} // namespace harness::detail
