// Runs one check and asks the system afterwards what it changed: the shared state only now and then, and by
// one thread at a time, since those queries cost some 50 system calls and take a lock of the whole process.
#include "in_process/execute.hpp"

#include "harness/detail/render.hpp"
#include "harness/failure.hpp"
#include "harness/run.hpp"
#include "in_process/capture.hpp"
#include "in_process/supervision.hpp"
#include "report/console.hpp"
#include "text/escape.hpp"
#include "text/exception.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <stdio_ext.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace harness::detail {

namespace {

/// Set by `entry_result_is_bounded` during the entry the calling thread runs.
thread_local bool entry_result_bounded = false;

/// Returns the verdict and report of a check that registered `expected` and ended with `failure` (no
/// value: it returned normally).
std::pair<Verdict, std::string> judge(const ExpectedFailure& expected, std::optional<std::string> failure) {
    std::pair<Verdict, std::string> passed{Verdict::Passed, {}};
    switch (expected.outcome) {
    case ExpectedOutcome::Pass:
        return failure ? std::pair{Verdict::Failed, std::move(*failure)} : passed;
    case ExpectedOutcome::AnyFailure:
        return failure ? passed : std::pair{Verdict::Failed, std::string("note: check was expected to fail")};
    case ExpectedOutcome::FailureMessage: {
        if (failure && failure->find(expected.message) != std::string::npos) {
            return passed;
        }
        std::string report =
            "note: check was expected to fail with a report containing " + quoted(expected.message);
        if (failure) {
            report += ", but its report was:\n" + *failure;
        }
        return {Verdict::Failed, std::move(report)};
    }
    }
    return {Verdict::Failed, "note: unknown expectation of the check's outcome"};
}

/// How a check's entry ended: with a failure's report (absent when it returned success or skipped itself),
/// and whether that failure was a failed assertion.
struct Ending {
    std::optional<std::string> failure{};
    bool by_assertion = false;
    /// The reason of a skip that ended the entry, which may have been asked for on another thread (a task
    /// whose result the check took) or thrown by hand, so that the check's record lacks it.
    std::optional<std::string> skip{};
};

Ending run_entry(Entry entry) {
    // Each exception is told by the handler that catches it, so that it unwinds once.
    try {
        entry_result_bounded = false;
        if (auto result = entry(); !result) {
            if (result.error().empty()) {
                return {.failure = "check failed without a message"};
            }
            // Kept within the bound where it is taken, as a thrown text is; a fixture's report, whose
            // every part is bounded, whole.
            if (entry_result_bounded) {
                return {.failure = std::move(result.error())};
            }
            return {.failure = raw_text_within(result.error(), rendering_limit)};
        }
        return {};
    } catch (const AssertionFailure& failure) {
        return {.failure = failure.report(), .by_assertion = true};
    } catch (const CheckSkipped& skipped) {
        // A skip asked for on this thread is in the check's record already, where a handler in the check
        // could not remove it; one that travelled here is the check's skip all the same.
        return {.skip = skipped.reason()};
    } catch (...) {
        // `pthread_exit` unwinds as an exception without a C++ type (so does a foreign one), which no
        // typed handler above takes: the thread must unwind to its end, and the runner's worker records
        // the check.
        if (abi::__cxa_current_exception_type() == nullptr) {
            throw;
        }
        return {.failure = "check threw " + current_exception_text()};
    }
}

/// Returns the report of a check whose record holds failed assertions: each failure's report in order up
/// to the first fatal one, a count of those not kept, and how the entry ended when that was no assertion
/// and no fatal failure came before.
std::string joined_report(const CheckRecord& record, const Ending& ending) {
    std::string report;
    for (const AssertionFailure& failure : record.failures) {
        if (!report.empty()) {
            report += '\n';
        }
        report += failure.report();
    }
    if (record.unkept_failures > 0) {
        report +=
            "\nnote: " + counted(record.unkept_failures, "more failed assertion", "more failed assertions") +
            " not shown";
    }
    if (ending.failure && !ending.by_assertion && !record.ended) {
        report += '\n' + *ending.failure;
    }
    return report;
}

/// How often a thread asks the system for the whole of the state the threads share, which a check may change
/// unseen by the quicker looks after each check: after at most this many checks, or this long since it last
/// asked; and, when several threads are due, once per `shared_query_every` for the whole process: those
/// queries take a lock of the process in the kernel, which workers asking at once queue on.
constexpr unsigned full_query_every_checks = 64;
constexpr std::chrono::milliseconds full_query_every{5};
constexpr std::chrono::microseconds shared_query_every{1000};

/// When the calling thread last asked the system for the state the threads share (never: the clock's
/// epoch), and how many checks it finished since.
struct FullQuery {
    std::chrono::steady_clock::time_point when{};
    unsigned checks_since = 0;
};

thread_local FullQuery last_full_query;

/// When the state the threads share was last asked for, in nanoseconds of the steady clock, and by which
/// thread (the address of its `last_full_query`).
std::atomic<std::int64_t> last_shared_query{0};
std::atomic<const void*> last_shared_querier{nullptr};

/// Whether the calling thread, whose periodic query is due at `now`, asks for the shared state: always
/// when it was the last to ask (a thread alone keeps its every-few-checks net), else once the interval
/// since anyone asked has passed. Two threads deciding at once may both ask, which costs a query, no more.
bool claim_shared_query(std::chrono::steady_clock::time_point now) noexcept {
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const void* self = &last_full_query;
    if (last_shared_querier.load(std::memory_order_relaxed) != self &&
        at - last_shared_query.load(std::memory_order_relaxed) <
            std::chrono::duration_cast<std::chrono::nanoseconds>(shared_query_every).count()) {
        return false;
    }
    last_shared_query.store(at, std::memory_order_relaxed);
    last_shared_querier.store(self, std::memory_order_relaxed);
    return true;
}

/// Returns whether the state the threads share (the handling of every signal the runner handles, the
/// working directory, the umask: about 50 system calls) must be asked of the system after a check that
/// ended at `now`. It is after the thread's first check, and as a net every few checks and milliseconds,
/// in a run of several threads by one of them at a time. In a one-thread run, where what changed since the
/// last check is that check's doing, a quick look after every check (the working directory and the
/// handling of SIGINT, two system calls) asks for the rest as soon as it finds one of them changed.
bool full_query_due(std::chrono::steady_clock::time_point now, const ExecuteOptions& options) noexcept {
    FullQuery& last = last_full_query;
    const bool periodic = last.when == std::chrono::steady_clock::time_point{} ||
                          ++last.checks_since >= full_query_every_checks ||
                          now - last.when >= full_query_every;
    if (periodic) {
        last = {.when = now, .checks_since = 0};
    }
    if (options.sequential) {
        return periodic || (options.process_state != nullptr && options.process_state->directory_moved()) ||
               (options.supervisor != nullptr && options.supervisor->handling_changed(SIGINT));
    }
    return periodic && claim_shared_query(now);
}

/// Returns `notes` with each `note: check` made `note: a check`, for changes found after the run.
std::string of_some_check(std::string notes) {
    constexpr std::string_view own = "note: check ";
    for (std::size_t at = notes.find(own); at != std::string::npos; at = notes.find(own, at + own.size())) {
        notes.replace(at, own.size(), "note: a check ");
    }
    return notes;
}

} // namespace

void entry_result_is_bounded() noexcept {
    entry_result_bounded = true;
}

std::string restore_after_run(const ExecuteOptions& options) {
    std::string notes =
        options.supervisor != nullptr ? options.supervisor->restore_after_check() : std::string();
    if (options.process_state != nullptr) {
        notes += options.process_state->restore_after_check(true, true);
    }
    return of_some_check(std::move(notes));
}

CheckResult execute(const Check& check, const ExecuteOptions& options) {
    CheckResult result;
    result.check = &check;
    if (check.ignored && !options.run_ignored) {
        result.verdict = Verdict::Ignored;
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    result.started = start;
    Ending ending;
    CheckRecord record;
    BoundedOutput captured(options.capture_limit);
    {
        const CheckScope running(check, record);
        const CaptureScope scope(options.capture ? &captured : nullptr);
        ending = run_entry(check.entry);
    }
    // The failures on threads that run no check, after the check's own: the scope is over, so no thread
    // adds to them any longer.
    for (const AssertionFailure& elsewhere : record.elsewhere) {
        keep_failure(record.failures, record.unkept_failures, elsewhere);
    }
    record.unkept_failures += record.unkept_elsewhere;
    if (ending.skip && !record.skip_reason) {
        record.skip_reason = std::move(ending.skip);
    }
    if (in_forked_child()) {
        // A child that the check forked came back: it must neither report nor touch the runner's locks.
        ::_exit(ending.failure || !record.failures.empty() ? exit_failure : exit_success);
    }
    const auto end = std::chrono::steady_clock::now();
    const bool shared = full_query_due(end, options);
    // First, so that the runner's own work after the check has its handlers and mask again. The thread's
    // signal mask is asked for after every check: one call, which puts it back too.
    std::string notes =
        options.supervisor != nullptr ? options.supervisor->restore_after_check(shared) : std::string();
    std::optional<std::string> failure =
        record.failures.empty() ? std::move(ending.failure) : joined_report(record, ending);
    result.duration = end - start;
    std::string output = options.capture ? captured.text() : std::string();
    if (options.standard_streams != nullptr) {
        notes += options.standard_streams->restore_after_check(options.sequential);
    }
    if (options.process_state != nullptr) {
        // The environment only where no other check runs, which may be changing it.
        notes += options.process_state->restore_after_check(shared, options.sequential);
    }
    if (!notes.empty()) {
        if (!output.empty() && output.back() != '\n') {
            output += '\n';
        }
        output += notes;
    }
    result.set_output(std::move(output));
    // The runner's lines bypass the C stream, and capture cannot see it: flushing keeps what a check wrote
    // there (`printf`, or `std::cout` without capture) before its result. Only a stream holding bytes
    // needs it, and asking costs no lock.
    if (__fpending(stdout) > 0) {
        // After the runner's held lines, which the check's own came after.
        flush_held_output();
        std::fflush(stdout);
    }
    if (failure && record.skip_reason) {
        *failure += "\nnote: the check asked to be skipped after it failed: ";
        append_terminal_safe(*failure, *record.skip_reason, Newlines::Escaped);
    }
    if (!failure && record.skip_reason) {
        // A skip ends a check that had not failed as ignored, whatever its registration expects.
        result.verdict = Verdict::Ignored;
        result.details.made().skip_reason = std::move(record.skip_reason);
        return result;
    }
    auto [verdict, report] = judge(check.expected_failure, std::move(failure));
    result.verdict = verdict;
    result.set_report(std::move(report));
    if (verdict == Verdict::Failed && !record.failures.empty()) {
        ResultDetails& details = result.details.made();
        details.assertion = record.failures.front().details();
        details.failures = std::move(record.failures);
    }
    return result;
}

} // namespace harness::detail
