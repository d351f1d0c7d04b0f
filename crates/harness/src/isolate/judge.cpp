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

/// How an isolated child ended, decoded once from its wait status, its record and what the runner did to
/// it. An interruption and a deadline outrank what the check reports after them.
enum class End {
    Interrupted,
    TimedOut,
    Reported,
    Signalled,
    NoStatus,
    LostRecord,
    Malformed,
    ExitedAfterReporting,
    NoResult,
    ExitedEarly
};

/// A child's end and what the words of its report need: the interrupt, the ending signal or the exit
/// status, the record it wrote (if whole) and the run's timeout.
struct Ending {
    End end = End::NoStatus;
    int number = 0;
    const Record* record = nullptr;
    std::optional<std::chrono::milliseconds> timeout;
};

/// Returns how `child` ended, the first way that applies in the order of `End`.
End end_of(const Child& child, const std::optional<Record>& record) {
    const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
    const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
    if (child.interrupted_by != 0) {
        return End::Interrupted;
    }
    if (child.timed_out) {
        return End::TimedOut;
    }
    if (record && status == child_finished_status) {
        return End::Reported;
    }
    if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
        return End::Signalled;
    }
    if (!exited) {
        // Its status was taken by another wait, or it did not exit.
        return End::NoStatus;
    }
    if (status == child_lost_record_status && child.record.empty()) {
        return End::LostRecord;
    }
    if (status == child_finished_status && !child.record.empty()) {
        // It exited as one that reported, but what came through its record descriptor is no record.
        return End::Malformed;
    }
    if (record) {
        return End::ExitedAfterReporting;
    }
    return status == 0 ? End::NoResult : End::ExitedEarly;
}

/// The record of a child that ended in a way other than its own report: its kind of failure and words.
struct Judgement {
    End end;
    FailureKind kind;
    std::string (*words)(const Ending& ending);
};

constexpr std::array judgements{
    Judgement{End::Interrupted, FailureKind::Interrupted,
              [](const Ending& ending) { return interruption_report(ending.number); }},
    Judgement{End::TimedOut, FailureKind::TimedOut,
              // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
              [](const Ending& ending) { return "timed out after " + limit_text(*ending.timeout); }},
    Judgement{End::Signalled, FailureKind::Crashed,
              [](const Ending& ending) { return "crashed: " + signal_text(ending.number); }},
    Judgement{End::NoStatus, FailureKind::Crashed,
              [](const Ending&) { return std::string("ended without a status the runner could read"); }},
    Judgement{End::LostRecord, FailureKind::Crashed,
              [](const Ending&) {
                  return std::string("the check closed or replaced the runner's record descriptor");
              }},
    Judgement{End::Malformed, FailureKind::Crashed,
              [](const Ending&) {
                  return std::string("its result record was malformed: something else wrote to the runner's "
                                     "record descriptor");
              }},
    Judgement{End::ExitedAfterReporting, FailureKind::Crashed,
              [](const Ending& ending) {
                  const std::string& own = ending.record->report;
                  return "exited with status " + std::to_string(ending.number) +
                         " after reporting its result" + (own.empty() ? "" : "\n" + own);
              }},
    Judgement{End::NoResult, FailureKind::Crashed,
              [](const Ending&) { return std::string("ended without a result"); }},
    Judgement{End::ExitedEarly, FailureKind::Crashed,
              [](const Ending& ending) {
                  return "exited with status " + std::to_string(ending.number) + " before finishing";
              }},
};

// A row for every end but a report of the child's own.
static_assert(judgements.size() == static_cast<std::size_t>(End::ExitedEarly));

/// Gives `result` what a child's own record says of its check.
void take_record(CheckResult& result, const Record& record, bool keep_passing_output) {
    result.verdict = record.verdict;
    result.failure_kind = record.failure_kind;
    result.duration = record.duration;
    result.set_report(record.report);
    if (result.verdict == Verdict::Passed && !keep_passing_output) {
        forget_output(result);
    }
    if (record.skip_reason || !record.failures.empty()) {
        ResultDetails& details = result.details.made();
        details.skip_reason = record.skip_reason;
        details.failures = record.failures;
        if (!details.failures.empty()) {
            details.assertion = details.failures.front().details();
        }
    }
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
    const End end = end_of(child, record);
    if (end == End::Reported) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child that reported wrote a record
        take_record(result, *record, options_.keep_passing_output);
        return result;
    }
    const int status = child.wait_status;
    const int number = end == End::Interrupted ? child.interrupted_by
                       : end == End::Signalled ? WTERMSIG(status)
                                               : WEXITSTATUS(status);
    const auto* judgement = std::ranges::find(judgements, end, &Judgement::end);
    result.failure_kind = judgement->kind;
    std::string report = judgement->words(
        {.end = end, .number = number, .record = record ? &*record : nullptr, .timeout = options_.timeout});
    if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
        report += "\nnote: only a failure the check reports itself counts as the failure it expects";
    }
    result.set_report(std::move(report));
    return result;
}

} // namespace harness::detail
