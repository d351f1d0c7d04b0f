// Judging an isolated child: its end is read once, the first way that applies in order, into the kind of
// failure and the words of its record; only a child that wrote its own record and exited as one that did
// keeps what it reported.

#include "isolate/isolated_run.hpp"

#include "isolate/record.hpp"
#include "report/reporter.hpp"
#include "system/signal_names.hpp"

#include <optional>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace harness::detail {

namespace {

/// How a child that did not end with its own report failed.
struct Ending {
    FailureKind kind = FailureKind::Crashed;
    std::string report;
};

/// Returns how `child` failed, from its wait status, its decoded `record` and what the runner did to it:
/// an interruption and a deadline outrank what the check reports after them. None when it reported.
std::optional<Ending> ending_of(const Child& child, const std::optional<CheckResult>& record,
                                const IsolateOptions& options) {
    const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
    const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
    if (child.interrupted_by != 0) {
        return Ending{.kind = FailureKind::Interrupted, .report = interruption_report(child.interrupted_by)};
    }
    if (child.timed_out) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
        const std::string limit = limit_text(*options.timeout);
        return Ending{.kind = FailureKind::TimedOut, .report = "timed out after " + limit};
    }
    if (record && status == child_finished_status) {
        return std::nullopt;
    }
    if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
        return Ending{.report = "crashed: " + signal_text(WTERMSIG(child.wait_status))};
    }
    if (!exited) {
        // Another wait took its status, or it did not exit.
        return Ending{.report = "ended without a status the runner could read"};
    }
    if (status == child_lost_record_status && child.record.total() == 0) {
        return Ending{.report = "the check closed or replaced the runner's record descriptor"};
    }
    if (status == child_finished_status && child.record.total() != 0) {
        // It exited as one that reported, but what came through its record descriptor is no record.
        return Ending{.report =
                          "its result record was malformed: something else wrote to the runner's record "
                          "descriptor"};
    }
    if (record) {
        std::string report = "exited with status " + std::to_string(status) + " after reporting its result";
        if (!record->report().empty()) {
            report.append("\n").append(record->report());
        }
        return Ending{.report = std::move(report)};
    }
    if (status == 0) {
        return Ending{.report = "ended without a result"};
    }
    return Ending{.report = "exited with status " + std::to_string(status) + " before finishing"};
}

} // namespace

std::string interruption_report(int number) {
    return "interrupted: the run received " + signal_name(number);
}

CheckResult IsolatedRun::judged(const Child& child) const {
    const Check& check = *checks_[child.index];
    std::optional<CheckResult> record = decode(child.record.text());
    std::optional<Ending> ending = ending_of(child, record, options_);
    CheckResult result;
    if (!ending) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child that reported wrote a record
        result = std::move(*record);
        result.check = &check;
    } else {
        if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
            ending->report +=
                "\nnote: only a failure the check reports itself counts as the failure it expects";
        }
        result = record_of(check, Verdict::Failed, ending->kind, std::move(ending->report));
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
