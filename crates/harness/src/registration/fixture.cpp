#include "harness/register.hpp"

#include "harness/failure.hpp"
#include "in_process/supervision.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

namespace harness::detail {

namespace {

std::string demangled(const char* mangled) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

/// Holds while the thread unwinds without a C++ exception (`pthread_exit`, a foreign exception): such an
/// unwinding must go on to the thread's end.
bool unwinding_without_exception() noexcept {
    return abi::__cxa_current_exception_type() == nullptr;
}

/// Returns what the exception being handled says: a failed assertion's report, or what was thrown, worded
/// as the runner words what a check throws (`threw std::runtime_error: boom`).
std::string thrown_text() {
    try {
        throw;
    } catch (const AssertionFailure& failure) {
        return failure.report();
    } catch (const std::exception& error) {
        const char* what = error.what();
        return "threw " + demangled(typeid(error).name()) + ": " +
               (what == nullptr ? std::string("(what() returned a null pointer)") : std::string(what));
    } catch (...) {
        return "threw an exception of type " + demangled(abi::__cxa_current_exception_type()->name());
    }
}

/// The first failed assertion of the running check, which the runner reports in place of what the entry
/// returns: each step that records it rewords it as that step's.
class Record {
public:
    Record() noexcept : record_(running_assertion_record()) {}

    [[nodiscard]] bool filled() const noexcept { return record_ != nullptr && record_->has_value(); }

    /// The recorded report; only for a record that is `filled`.
    [[nodiscard]] std::string report() const {
        const std::optional<AssertionFailure>& failure = *record_;
        return failure.has_value() ? failure->report() : std::string();
    }

    /// Replaces the recorded report by `report`, keeping the assertion's message and location.
    void reword(std::string report) const {
        std::optional<AssertionFailure>& failure = *record_;
        if (!failure.has_value()) {
            return;
        }
        AssertionDetails details = failure->details();
        failure.emplace(std::move(report), std::move(details));
    }

    /// Forgets the record, whose report is part of a failure that the entry returns.
    void forget() const noexcept {
        if (record_ != nullptr) {
            record_->reset();
        }
    }

private:
    std::optional<AssertionFailure>* record_;
};

/// The failure of one step: what the step threw, or the assertion it recorded.
struct StepFailure {
    std::string report;
    bool recorded = false;
};

/// Runs `step` on `storage`, and returns its failure: an escaped exception or an assertion that failed in
/// it (even one that the step caught itself) while no earlier one was recorded.
template <class Step>
std::optional<StepFailure> run_step(const Record& record, Step step, void* storage) {
    const bool recorded_before = record.filled();
    std::optional<StepFailure> failure;
    try {
        step(storage);
    } catch (...) {
        if (unwinding_without_exception()) {
            throw;
        }
        failure = StepFailure{.report = thrown_text()};
    }
    if (!recorded_before && record.filled()) {
        failure = StepFailure{.report = record.report(), .recorded = true};
    }
    return failure;
}

} // namespace

EntryResult run_with_fixture(const FixtureSteps& steps, void* storage) {
    const Record record;
    bool constructed = false;
    std::optional<StepFailure> set_up = run_step(
        record,
        [&](void* fixture) {
            steps.set_up(fixture);
            constructed = true;
        },
        storage);
    if (set_up) {
        std::string report = "set-up failed: " + set_up->report;
        if (set_up->recorded) {
            record.reword(report);
        }
        if (constructed) {
            // The set-up caught its own failed assertion and finished: what it made is still torn down.
            static_cast<void>(run_step(record, steps.tear_down, storage));
        }
        return std::unexpected(std::move(report));
    }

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
    const bool body_recorded = record.filled();

    std::optional<StepFailure> tear_down = run_step(record, steps.tear_down, storage);
    if (!tear_down) {
        if (body_error) {
            std::rethrow_exception(body_error);
        }
        if (body_recorded) {
            return std::unexpected(record.report());
        }
        return {};
    }
    if (!body_error && !body_recorded) {
        std::string report = "tear-down failed: " + tear_down->report;
        if (tear_down->recorded) {
            record.reword(report);
        }
        return std::unexpected(std::move(report));
    }
    // Both failed: the body's failure comes first, the tear-down's after it.
    std::string report;
    if (body_recorded) {
        report = record.report() + "\ntear-down failed: " + tear_down->report;
        record.reword(report);
        return std::unexpected(std::move(report));
    }
    try {
        std::rethrow_exception(body_error);
    } catch (...) {
        report = "check " + thrown_text() + "\ntear-down failed: " + tear_down->report;
    }
    // The tear-down's assertion is part of the report now, not the check's first failure.
    record.forget();
    return std::unexpected(std::move(report));
}

} // namespace harness::detail
