#include "harness/sections.hpp"

#include "harness/check.hpp"
#include "harness/detail/render.hpp"
#include "in_process/check_record.hpp"
#include "registration/steps.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// The sections of one call of a check's entry: which are finished, and where the current run of the body
/// stands among them.
struct SectionRuns {
    /// A section the run is in, or the body itself: whether the run entered a section inside it, and whether
    /// one inside it is left for a later run.
    struct Level {
        std::size_t path_size = 0;
        bool entered = false;
        bool deferred = false;
    };

    /// The paths of the sections that need no further run.
    std::vector<std::string> finished;
    /// The path of the innermost section the run is in (`outer / inner`), empty in the body itself.
    std::string path;
    std::vector<Level> levels;
    /// The path of the innermost section an exception left in this run, finished whatever is inside it.
    std::string unwound;
    /// How many of the check's recorded failures were looked at for the path they failed in.
    std::size_t placed = 0;
    bool progressed = false;

    void start_run() {
        path.clear();
        levels.assign(1, Level{});
        unwound.clear();
        progressed = false;
    }

    /// Adds the path of the section the run is in to the failures recorded since the last call.
    void place_failures() {
        CheckRecord* record = running_assertion_record();
        for (; record != nullptr && placed < record->failures.size(); ++placed) {
            if (!path.empty()) {
                AssertionFailure& failure = record->failures[placed];
                AssertionDetails details = failure.details();
                failure = AssertionFailure(failure.report() +
                                               "\n  section: " + terminal_safe_within(path, rendering_limit),
                                           std::move(details));
            }
        }
    }
};

thread_local SectionRuns* active_runs = nullptr;

} // namespace

} // namespace harness::detail

namespace harness {

Section::Section(std::string_view name) : unwinding_(std::uncaught_exceptions()) {
    detail::SectionRuns* runs = detail::active_runs;
    if (runs == nullptr) {
        // On a thread that runs no check's entry, every section runs.
        entered_ = true;
        return;
    }
    std::string path = runs->path.empty() ? std::string(name) : runs->path + " / " + std::string(name);
    detail::SectionRuns::Level& parent = runs->levels.back();
    if (std::ranges::find(runs->finished, path) != runs->finished.end()) {
        return;
    }
    if (parent.entered) {
        parent.deferred = true;
        return;
    }
    parent.entered = true;
    runs->place_failures();
    runs->levels.push_back({.path_size = runs->path.size()});
    runs->path = std::move(path);
    entered_ = true;
}

Section::~Section() {
    detail::SectionRuns* runs = detail::active_runs;
    if (!entered_ || runs == nullptr) {
        return;
    }
    runs->place_failures();
    const detail::SectionRuns::Level level = runs->levels.back();
    runs->levels.pop_back();
    // The innermost section an exception leaves is finished; one around it runs again for the sections after
    // the one that failed, which that run never reached.
    bool finished = !level.deferred && std::uncaught_exceptions() == unwinding_;
    if (std::uncaught_exceptions() > unwinding_ && runs->unwound.empty()) {
        runs->unwound = runs->path;
        finished = true;
    }
    if (finished) {
        runs->finished.push_back(runs->path);
        runs->progressed = true;
    } else {
        runs->levels.back().deferred = true;
    }
    runs->path.resize(level.path_size);
}

// Out of line, so that a check file does not compile the copies and destruction of an `EntryResult`. The body
// runs once per innermost section it has, until each finished: a failure in one section, fatal or not, leaves
// the others to run.
EntryResult Entry::operator()() const {
    detail::SectionRuns runs;
    detail::SectionRuns* const outer = std::exchange(detail::active_runs, &runs);
    struct Restore {
        detail::SectionRuns* outer;
        ~Restore() { detail::active_runs = outer; }
    } const restore{outer};
    EntryResult failure;
    for (;;) {
        runs.start_run();
        detail::CheckRecord* record = detail::running_assertion_record();
        // A run that a failure left may not have reached the sections after the one it failed in.
        bool left = true;
        try {
            if (body_ != nullptr) {
                body_();
            } else if (EntryResult result = returning_(); !result && failure) {
                failure = std::move(result);
            }
            left = false;
        } catch (const AssertionFailure& /*failure*/) {
            // Recorded when it failed, with its section's path.
            if (!runs.levels.front().entered || record == nullptr) {
                throw;
            }
        } catch (...) {
            if (!runs.levels.front().entered || record == nullptr || detail::unwinding_without_exception() ||
                detail::handling_a_skip()) {
                throw;
            }
            std::string report = "check " + detail::thrown_text();
            if (!runs.unwound.empty()) {
                report +=
                    "\n  section: " + detail::terminal_safe_within(runs.unwound, detail::rendering_limit);
            }
            if (record->failures.size() < detail::kept_failures) {
                record->failures.emplace_back(std::move(report), AssertionDetails{});
            } else {
                ++record->unkept_failures;
            }
            runs.placed = record->failures.size();
        }
        if (!runs.progressed || !(left || runs.levels.front().deferred)) {
            return failure;
        }
        if (record != nullptr) {
            // A fatal failure ended its run alone.
            record->ended = false;
        }
    }
}

} // namespace harness
