// How a check's entry runs: its body once per innermost section (`Entry::operator()`, `Section`), and a
// check with a fixture, whose set-up and tear-down are steps of their own (`run_with_fixture`).
#include "harness/register.hpp"
#include "harness/sections.hpp"

#include "harness/detail/render.hpp"
#include "harness/failure.hpp"
#include "in_process/check_record.hpp"
#include "in_process/execute.hpp"
#include "text/exception.hpp"

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness {

namespace {

/// Holds while the thread unwinds without a C++ exception (`pthread_exit`, a foreign exception): such an
/// unwinding must go on to the thread's end.
bool unwinding_without_exception() noexcept {
    return abi::__cxa_current_exception_type() == nullptr;
}

/// Returns what the exception being handled says: a failed assertion's report, or what was thrown, worded
/// as the runner words what a check throws (`threw std::runtime_error: "boom"`).
std::string thrown_text() {
    try {
        throw;
    } catch (const AssertionFailure& failure) {
        return failure.report();
    } catch (...) {
        return "threw " + detail::current_exception_text();
    }
}

/// Per section a run is in, and for the body: where its path ends, whether the run entered a section inside
/// it, and whether it left one inside it for a later run.
struct Level {
    std::size_t path_size = 0;
    bool entered = false;
    bool deferred = false;
};

/// The sections of the entry that runs on the thread: those finished, and where its current run stands.
struct SectionRuns {
    std::vector<std::string> finished;
    std::string path; // `outer / inner`; empty in the body itself
    Level body;
    std::vector<Level> levels;
    std::string unwound;    // the innermost section an exception left in the run: finished, whatever it holds
    std::size_t placed = 0; // the check's recorded failures that were given the path they failed in
    bool progressed = false;

    Level& innermost() { return levels.empty() ? body : levels.back(); }

    /// Adds the path of the section the run is in to the failures recorded since the last call.
    void place_failures() {
        detail::CheckRecord* record = detail::running_assertion_record();
        for (; record != nullptr && placed < record->failures.size(); ++placed) {
            if (!path.empty()) {
                AssertionFailure& failure = record->failures[placed];
                failure = AssertionFailure(failure.report() + section_line(path), failure.details());
            }
        }
    }

    static std::string section_line(std::string_view path) {
        return "\n  section: " + detail::terminal_safe_within(path, detail::rendering_limit);
    }
};

thread_local SectionRuns* active_runs = nullptr;

/// The failed assertions of the running check, which the runner reports in place of what the entry returns:
/// each step rewords the ones it recorded as that step's.
class Record {
public:
    Record() noexcept : record_(detail::running_assertion_record()) {}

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
    detail::CheckRecord* record_;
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
    } catch (const CheckSkipped& /*skipped*/) {
        if (record.count() == recorded_before) {
            throw;
        }
        failure = StepFailure{.report = thrown_text()};
    } catch (...) {
        if (unwinding_without_exception()) {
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

Section::Section(std::string_view name) : unwinding_(std::uncaught_exceptions()) {
    SectionRuns* runs = active_runs;
    if (runs == nullptr) {
        entered_ = true; // on a thread that runs no check's entry, every section runs
        return;
    }
    std::string path = runs->path + (runs->path.empty() ? "" : " / ") + std::string(name);
    Level& parent = runs->innermost();
    if (std::ranges::find(runs->finished, path) != runs->finished.end()) {
        return;
    }
    parent.deferred = parent.deferred || parent.entered;
    if (parent.entered) {
        return;
    }
    parent.entered = true;
    runs->place_failures();
    runs->levels.push_back({.path_size = runs->path.size()});
    runs->path = std::move(path);
    entered_ = true;
}

Section::~Section() {
    SectionRuns* runs = active_runs;
    if (!entered_ || runs == nullptr) {
        return;
    }
    runs->place_failures();
    const Level level = runs->levels.back();
    runs->levels.pop_back();
    // The innermost section an exception leaves is finished; those around it run again, for the sections
    // after it that the run did not reach.
    const bool unwinding = std::uncaught_exceptions() > unwinding_;
    const bool finished = unwinding ? runs->unwound.empty() : !level.deferred;
    if (unwinding && finished) {
        runs->unwound = runs->path;
    }
    if (finished) {
        runs->finished.push_back(runs->path);
        runs->progressed = true;
    }
    runs->innermost().deferred = runs->innermost().deferred || !finished;
    runs->path.resize(level.path_size);
}

// Out of line, so that a check file does not compile the copies and destruction of an `EntryResult`. The body
// runs once per innermost section it has, until each finished: a failure in one leaves the others to run.
EntryResult Entry::operator()() const {
    SectionRuns runs;
    SectionRuns* const outer = std::exchange(active_runs, &runs);
    const struct Restore {
        SectionRuns* outer;
        ~Restore() { active_runs = outer; }
    } restore{outer};
    for (;;) {
        runs.path.clear();
        runs.body = {};
        runs.unwound.clear();
        runs.progressed = false;
        detail::CheckRecord* record = detail::running_assertion_record();
        std::optional<std::string> failed; // what the run returned or threw, which the record did not take
        bool left = true;                  // by a failure, maybe before sections after the one it failed in
        try {
            if (body_ != nullptr) {
                body_();
            } else if (EntryResult result = returning_(); !result) {
                failed = std::move(result).error();
            }
            left = failed.has_value();
        } catch (const AssertionFailure& /*recorded*/) {
            if (record == nullptr || !runs.body.entered) {
                throw;
            }
        } catch (const CheckSkipped& /*recorded*/) {
            throw;
        } catch (...) {
            if (record == nullptr || !runs.body.entered || unwinding_without_exception()) {
                throw;
            }
            failed = "check " + thrown_text();
        }
        if (failed && (record == nullptr || !runs.body.entered)) {
            return EntryResult::failure(std::move(*failed));
        }
        if (failed) {
            // Kept in order among the other runs' failures, with the path of the section the run failed in.
            record->ended = false;
            detail::note_assertion_failure(
                AssertionFailure(*failed +
                                 (runs.unwound.empty() ? "" : SectionRuns::section_line(runs.unwound))),
                false);
            runs.placed = record->failures.size();
        }
        if (!runs.progressed || !(left || runs.body.deferred)) {
            return {};
        }
        if (record != nullptr) {
            record->ended = false; // a fatal failure ended its run alone
        }
    }
}

EntryResult detail::run_with_fixture(const detail::FixtureSteps& steps, void* storage) {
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

} // namespace harness
