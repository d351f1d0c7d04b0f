// Judging an isolated child: its end is decoded once into how it ended, and each way but a report of its
// own maps to the words of its record in one table.

#include "isolate/isolated_run.hpp"

#include "isolate/record.hpp"
#include "report/reporter.hpp"
#include "system/signal_names.hpp"

#include <array>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <utility>

namespace harness::detail {

namespace {

/// How an isolated child ended, the first way that applies in this order: an interruption and a deadline
/// outrank what the check reports after them.
enum class End : std::uint8_t {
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

/// How a child ended, and what its report names: the interrupt or the signal, the limit, the exit status.
struct Ending {
    End end;
    std::string detail{};
};

/// Decodes the end of `child` from its wait status, whether it wrote a `record` and what the runner did to
/// it.
Ending ending_of(const Child& child, bool record, const IsolateOptions& options) {
    const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
    const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
    if (child.interrupted_by != 0) {
        return {.end = End::Interrupted, .detail = signal_name(child.interrupted_by)};
    }
    if (child.timed_out) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
        return {.end = End::TimedOut, .detail = limit_text(*options.timeout)};
    }
    if (record && status == child_finished_status) {
        return {.end = End::Reported};
    }
    if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
        return {.end = End::Signalled, .detail = signal_text(WTERMSIG(child.wait_status))};
    }
    if (!exited) {
        // Another wait took its status, or it did not exit.
        return {.end = End::NoStatus};
    }
    if (status == child_lost_record_status && child.record.total() == 0) {
        return {.end = End::LostRecord};
    }
    if (status == child_finished_status && child.record.total() != 0) {
        // It exited as one that reported, but what came through its record descriptor is no record.
        return {.end = End::Malformed};
    }
    if (record) {
        return {.end = End::ExitedAfterReporting, .detail = std::to_string(status)};
    }
    return {.end = status == 0 ? End::NoResult : End::ExitedEarly, .detail = std::to_string(status)};
}

/// The record of a child that ended in each way but its own report, by `End`: its kind of failure, and the
/// words before and after the ending's detail.
struct Judgement {
    FailureKind kind;
    std::string_view before;
    std::string_view after = {};
};

constexpr std::array<Judgement, static_cast<std::size_t>(End::ExitedEarly) + 1> judgements{{
    {.kind = FailureKind::Interrupted, .before = "interrupted: the run received "},
    {.kind = FailureKind::TimedOut, .before = "timed out after "},
    {.kind = FailureKind::Failure, .before = ""}, // Reported: the record the child wrote is its result
    {.kind = FailureKind::Crashed, .before = "crashed: "},
    {.kind = FailureKind::Crashed, .before = "ended without a status the runner could read"},
    {.kind = FailureKind::Crashed, .before = "the check closed or replaced the runner's record descriptor"},
    {.kind = FailureKind::Crashed,
     .before = "its result record was malformed: something else wrote to the runner's record descriptor"},
    {.kind = FailureKind::Crashed, .before = "exited with status ", .after = " after reporting its result"},
    {.kind = FailureKind::Crashed, .before = "ended without a result"},
    {.kind = FailureKind::Crashed, .before = "exited with status ", .after = " before finishing"},
}};

std::string words_of(End end, std::string_view detail) {
    const Judgement& judgement = judgements.at(static_cast<std::size_t>(end));
    return std::string(judgement.before).append(detail).append(judgement.after);
}

} // namespace

std::string interruption_report(int number) {
    return words_of(End::Interrupted, signal_name(number));
}

CheckResult IsolatedRun::judged(const Child& child) const {
    const Check& check = *checks_[child.index];
    std::optional<CheckResult> record = decode(child.record.text());
    const Ending ending = ending_of(child, record.has_value(), options_);
    CheckResult result;
    if (ending.end == End::Reported) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child that reported wrote a record
        result = std::move(*record);
        result.check = &check;
    } else {
        std::string report = words_of(ending.end, ending.detail);
        if (ending.end == End::ExitedAfterReporting && record && !record->report().empty()) {
            report.append("\n").append(record->report());
        }
        if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
            report += "\nnote: only a failure the check reports itself counts as the failure it expects";
        }
        result = record_of(check, Verdict::Failed, judgements.at(static_cast<std::size_t>(ending.end)).kind,
                           std::move(report));
        result.duration = Clock::now() - child.started;
    }
    result.started = child.started;
    result.track = child.slot;
    if (result.verdict != Verdict::Passed || options_.keep_passing_output) {
        result.set_output(child.captured.text());
    }
    return result;
}

} // namespace harness::detail
