#include "harness/register.hpp"

#include "harness/failure.hpp"
#include "in_process/check_record.hpp"
#include "in_process/execute.hpp"
#include "text/exception.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace harness::detail {

namespace {

/// Holds while the thread unwinds without a C++ exception (`pthread_exit`, a foreign exception): such an
/// unwinding must go on to the thread's end.
bool unwinding_without_exception() noexcept {
    return abi::__cxa_current_exception_type() == nullptr;
}

/// Holds while the exception being handled is a skip the check asked for.
bool handling_a_skip() {
    try {
        throw;
    } catch (const CheckSkipped& /*skipped*/) {
        return true;
    } catch (...) {
        return false;
    }
}

/// Returns what the exception being handled says: a failed assertion's report, or what was thrown, worded
/// as the runner words what a check throws (`threw std::runtime_error: "boom"`).
std::string thrown_text() {
    try {
        throw;
    } catch (const AssertionFailure& failure) {
        return failure.report();
    } catch (...) {
        return "threw " + current_exception_text();
    }
}

/// The failed assertions of the running check, which the runner reports in place of what the entry returns:
/// each step rewords the ones it recorded as that step's.
class Record {
public:
    Record() noexcept : record_(running_assertion_record()) {}

    /// How many failures the check has recorded so far.
    [[nodiscard]] std::size_t count() const noexcept {
        return record_ == nullptr ? 0 : record_->failures.size();
    }

    /// Puts `prefix` before the report of each failure recorded from `first` on, keeping its message and
    /// location, and returns those reports, one after the other.
    std::string prefix_since(std::size_t first, std::string_view prefix) const {
        std::string reports;
        for (std::size_t index = first; index < count(); ++index) {
            AssertionFailure& failure = record_->failures[index];
            reports += (reports.empty() ? "" : "\n") + failure.report();
            failure = AssertionFailure(std::string(prefix) + failure.report(), failure.details());
        }
        return reports;
    }

    /// Adds a failure the check's record did not take (a step's assertion after a fatal one ended the
    /// check, or an exception), so that the report keeps it after the others.
    void add(std::string report) const {
        if (record_ != nullptr) {
            record_->failures.emplace_back(std::move(report), AssertionDetails{});
        }
    }

    /// Forgets the failures recorded from `first` on, whose reports are part of a failure the entry returns.
    void forget_since(std::size_t first) const noexcept {
        if (record_ == nullptr || first >= count()) {
            return;
        }
        record_->failures.erase(record_->failures.begin() + static_cast<std::ptrdiff_t>(first),
                                record_->failures.end());
        if (record_->failures.empty()) {
            record_->ended = false;
        }
    }

private:
    CheckRecord* record_;
};

/// The failure of one step: what the step threw, or the reports of the assertions it recorded.
struct StepFailure {
    std::string report;
    bool recorded = false;
};

/// Runs `step` on `storage`, and returns its failure: an escaped exception, or the assertions that failed in
/// it (even ones the step caught itself), which the record keeps reworded as the step's (`prefix`). A skip
/// the step asked for before any of its assertions failed goes on to the caller, which skips the check: a
/// set-up or a tear-down may say the check cannot run here.
template <class Step>
std::optional<StepFailure> run_step(const Record& record, Step step, void* storage, std::string_view prefix) {
    const std::size_t recorded_before = record.count();
    std::optional<StepFailure> failure;
    try {
        step(storage);
    } catch (...) {
        if (unwinding_without_exception() || (handling_a_skip() && record.count() == recorded_before)) {
            throw;
        }
        failure = StepFailure{.report = thrown_text()};
    }
    if (record.count() > recorded_before) {
        failure = StepFailure{.report = record.prefix_since(recorded_before, prefix), .recorded = true};
    }
    return failure;
}

/// Returns the result of a check whose only failure is `failure`, of a step: recorded, the record alone
/// reports it (returned as well, a non-fatal one would be reported twice); thrown, the entry returns it.
EntryResult step_failed(const StepFailure& failure, std::string_view prefix) {
    return failure.recorded ? EntryResult() : EntryResult::failure(std::string(prefix) + failure.report);
}

} // namespace

EntryResult run_with_fixture(const FixtureSteps& steps, void* storage) {
    // Each text the steps' report is made of is bounded where it is taken (a thrown text, an assertion's
    // report): the report is not cut again as a whole, which would lose the parts in its middle.
    entry_result_is_bounded();
    const Record record;
    bool constructed = false;
    std::optional<StepFailure> set_up = run_step(
        record,
        [&](void* fixture) {
            steps.set_up(fixture);
            constructed = true;
        },
        storage, "set-up failed: ");
    if (set_up) {
        EntryResult result = step_failed(*set_up, "set-up failed: ");
        if (constructed) {
            // The set-up caught its own failed assertion and finished: what it made is still torn down.
            static_cast<void>(run_step(record, steps.tear_down, storage, "tear-down failed: "));
        }
        return result;
    }

    const std::size_t body_first = record.count();
    std::exception_ptr body_error;
    try {
        steps.body(storage);
    } catch (...) {
        if (unwinding_without_exception()) {
            try {
                steps.tear_down(storage);
            } catch (...) {
                // The thread ends whatever the tear-down says; it must not end the unwinding.
                static_cast<void>(0);
            }
            throw;
        }
        body_error = std::current_exception();
    }
    const bool body_recorded = record.count() > body_first;

    const std::size_t tear_down_first = record.count();
    std::optional<StepFailure> tear_down;
    try {
        tear_down = run_step(record, steps.tear_down, storage, "tear-down failed: ");
    } catch (...) {
        // A skip in the tear-down skips a check whose body passed; after a body that failed or skipped
        // itself, that outcome stands (the record notes the skip that came after a failure).
        if (unwinding_without_exception() || (!body_error && !body_recorded)) {
            throw;
        }
    }
    if (!tear_down) {
        if (body_error) {
            std::rethrow_exception(body_error);
        }
        // The body's failed assertions are in the check's record, which the runner reports: returned as
        // well, a non-fatal one would be reported twice.
        return {};
    }
    if (!body_error && !body_recorded) {
        return step_failed(*tear_down, "tear-down failed: ");
    }
    // Both failed: the body's failure comes first, the tear-down's after it.
    if (body_recorded) {
        if (!tear_down->recorded) {
            record.add("tear-down failed: " + tear_down->report);
        }
        return {};
    }
    std::string report;
    try {
        std::rethrow_exception(body_error);
    } catch (...) {
        report = "check " + thrown_text() + "\ntear-down failed: " + tear_down->report;
    }
    // The tear-down's assertions are part of the report now, not failures of their own.
    record.forget_since(tear_down_first);
    return std::unexpected(std::move(report));
}

} // namespace harness::detail
