// Judging an isolated child: its end is decoded once into how it ended, and each way but a report of its
// own maps to the words of its record in one table.

#include "isolate/isolated_run.hpp"

#include "isolate/record.hpp"
#include "report/attempts.hpp"
#include "report/reporter.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <utility>

namespace harness::detail {

namespace {

struct SignalName {
    int number;
    std::string_view name;
    std::string_view description;
};

constexpr std::array signal_names{
    SignalName{.number = SIGSEGV, .name = "SIGSEGV", .description = "segmentation fault"},
    SignalName{.number = SIGABRT, .name = "SIGABRT", .description = "aborted"},
    SignalName{.number = SIGBUS, .name = "SIGBUS", .description = "bus error"},
    SignalName{.number = SIGFPE, .name = "SIGFPE", .description = "floating-point exception"},
    SignalName{.number = SIGILL, .name = "SIGILL", .description = "illegal instruction"},
    SignalName{.number = SIGTRAP, .name = "SIGTRAP", .description = "trace trap"},
    SignalName{.number = SIGSYS, .name = "SIGSYS", .description = "bad system call"},
    SignalName{.number = SIGKILL, .name = "SIGKILL", .description = "killed"},
    SignalName{.number = SIGTERM, .name = "SIGTERM", .description = "terminated"},
    SignalName{.number = SIGINT, .name = "SIGINT", .description = "interrupted"},
    SignalName{.number = SIGQUIT, .name = "SIGQUIT", .description = "quit"},
    SignalName{.number = SIGHUP, .name = "SIGHUP", .description = "hangup"},
    SignalName{.number = SIGPIPE, .name = "SIGPIPE", .description = "broken pipe"},
    SignalName{.number = SIGALRM, .name = "SIGALRM", .description = "alarm clock"},
    SignalName{.number = SIGUSR1, .name = "SIGUSR1", .description = "user signal 1"},
    SignalName{.number = SIGUSR2, .name = "SIGUSR2", .description = "user signal 2"},
    SignalName{.number = SIGXCPU, .name = "SIGXCPU", .description = "cpu time limit exceeded"},
    SignalName{.number = SIGXFSZ, .name = "SIGXFSZ", .description = "file size limit exceeded"},
};

/// Returns `SIGSEGV (segmentation fault)`, or `signal N` for a signal without a name here.
std::string signal_text(int number) {
    const auto* found = std::ranges::find(signal_names, number, &SignalName::number);
    if (found == signal_names.end()) {
        return "signal " + std::to_string(number);
    }
    return std::string(found->name) + " (" + std::string(found->description) + ")";
}

std::string_view signal_name(int number) {
    const auto* found = std::ranges::find(signal_names, number, &SignalName::number);
    return found == signal_names.end() ? std::string_view("a signal") : found->name;
}

} // namespace

CheckResult record_of(const Check& check, Verdict verdict, FailureKind kind, std::string report) {
    CheckResult result;
    result.check = &check;
    result.verdict = verdict;
    result.failure_kind = kind;
    result.set_report(std::move(report));
    return result;
}

std::string interruption_report(int number) {
    return "interrupted: the run received " + std::string(signal_name(number));
}

CheckResult IsolatedRun::judged(const Child& child) const {
    const Check& check = *checks_[child.index];
    CheckResult result = record_of(check, Verdict::Failed, FailureKind::Crashed);
    result.set_output(child.captured.text());
    result.duration = Clock::now() - child.started;
    result.started = child.started;
    result.track = child.slot;
    const std::optional<Record> record = decode(child.record);
    const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
    const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
    std::string report;
    // An interruption and a deadline outrank what the check reports after them.
    if (child.interrupted_by != 0) {
        result.failure_kind = FailureKind::Interrupted;
        report = "interrupted: the run received " + std::string(signal_name(child.interrupted_by));
    } else if (child.timed_out) {
        result.failure_kind = FailureKind::TimedOut;
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
        report = "timed out after " + limit_text(*options_.timeout);
    } else if (record && status == child_finished_status) {
        result.verdict = record->verdict;
        result.failure_kind = record->failure_kind;
        result.duration = record->duration;
        result.set_report(record->report);
        if (result.verdict == Verdict::Passed && !options_.keep_passing_output) {
            forget_output(result);
        }
        if (record->skip_reason || !record->failures.empty()) {
            ResultDetails& details = result.details.made();
            details.skip_reason = record->skip_reason;
            details.failures = record->failures;
            if (!details.failures.empty()) {
                details.assertion = details.failures.front().details();
            }
        }
        return result;
    } else if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
        report = "crashed: " + signal_text(WTERMSIG(child.wait_status));
    } else if (!exited) {
        report = "ended without a status the runner could read";
    } else if (status == child_lost_record_status && child.record.empty()) {
        report = "the check closed or replaced the runner's record descriptor";
    } else if (status == child_finished_status && !child.record.empty()) {
        report = "its result record was malformed: something else wrote to the runner's record "
                 "descriptor";
    } else if (record) {
        report = "exited with status " + std::to_string(status) + " after reporting its result";
        if (!record->report.empty()) {
            report += "\n" + record->report;
        }
    } else if (status == 0) {
        report = "ended without a result";
    } else {
        report = "exited with status " + std::to_string(status) + " before finishing";
    }
    if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
        report += "\nnote: only a failure the check reports itself counts as the failure it expects";
    }
    result.set_report(std::move(report));
    return result;
}

} // namespace harness::detail
