#include "harness/sections.hpp"

#include "harness/check.hpp"
#include "harness/detail/render.hpp"
#include "in_process/check_record.hpp"
#include "text/exception.hpp"

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harness {

namespace {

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

} // namespace

Section::Section(std::string_view name) : unwinding_(std::uncaught_exceptions()) {
    SectionRuns* runs = active_runs;
    // On a thread that runs no check's entry, every section runs.
    entered_ = runs == nullptr;
    if (runs == nullptr) {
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
            // A thread's forced unwinding (no C++ type) goes on to the thread's end.
            if (record == nullptr || !runs.body.entered || abi::__cxa_current_exception_type() == nullptr) {
                throw;
            }
            failed = "check threw " + detail::current_exception_text();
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

} // namespace harness
