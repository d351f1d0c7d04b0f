#include "registration/suite.hpp"

#include "harness/register.hpp"
#include "in_process/check_record.hpp"
#include "in_process/execute.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

namespace harness {

namespace {

// Set before any check runs and read only after; constant-initialised, like the list of suite fixtures,
// which modules link themselves into before `main`.
std::vector<std::string_view> own_arguments; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit std::mutex fixtures_mutex;         // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit detail::SuiteFixture* first_fixture =
    nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
// The fixtures in the order they are set up, and how many of them are.
std::vector<detail::SuiteFixture*> set_up_order; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

/// Runs `entry` as a check of its own named `name`, so that its assertions, exceptions and skips are
/// contained and worded as a check's, and notes its failure as a failure of the run, headed `heading`.
bool run_step(std::string_view name, EntryResult (*entry)(), std::string_view heading) {
    const Check step{.name = name,
                     .source_file = "",
                     .start_line = 0,
                     .start_column = 0,
                     .end_line = 0,
                     .end_column = 0,
                     .entry = entry};
    const detail::CheckResult result = detail::execute(step, {.run_ignored = true, .capture = false});
    if (result.verdict != detail::Verdict::Failed) {
        return true;
    }
    // What the step threw is worded as a fixture's step words it, not as a check's.
    std::string_view report = result.report();
    report.remove_prefix(report.starts_with("check threw ") ? sizeof("check") : 0);
    detail::note_run_failure("error: " + std::string(heading) + ": " + std::string(report) + "\n");
    return false;
}

EntryResult set_up_each() {
    for (detail::SuiteFixture* fixture : set_up_order) {
        fixture->set_up(fixture->storage);
        fixture->constructed = true;
    }
    return {};
}

EntryResult tear_down_each() {
    std::exception_ptr first_error;
    for (auto fixture = set_up_order.rbegin(); fixture != set_up_order.rend(); ++fixture) {
        if (std::exchange((*fixture)->constructed, false)) {
            try {
                (*fixture)->tear_down((*fixture)->storage);
            } catch (...) {
                // The others are torn down still; the first failure is the step's.
                first_error = first_error ? first_error : std::current_exception();
            }
        }
    }
    if (first_error) {
        std::rethrow_exception(first_error);
    }
    return {};
}

} // namespace

std::span<const std::string_view> program_arguments() noexcept {
    return own_arguments;
}

namespace detail {

SuiteFixture::SuiteFixture(void (*up)(void*), void (*down)(void*), void* object,
                           std::source_location place) noexcept
    : set_up(up), tear_down(down), storage(object), where(place) {
    const std::lock_guard lock(fixtures_mutex);
    next = std::exchange(first_fixture, this);
}

SuiteFixture::~SuiteFixture() {
    const std::lock_guard lock(fixtures_mutex);
    for (SuiteFixture** link = &first_fixture; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            return;
        }
    }
}

void set_program_arguments(std::vector<std::string_view> arguments) {
    own_arguments = std::move(arguments);
}

bool set_up_suite() {
    {
        const std::lock_guard lock(fixtures_mutex);
        set_up_order.clear();
        for (SuiteFixture* fixture = first_fixture; fixture != nullptr; fixture = fixture->next) {
            set_up_order.push_back(fixture);
        }
    }
    const auto place = [](const SuiteFixture* fixture) {
        return std::tuple(std::string_view(fixture->where.file_name()), fixture->where.line());
    };
    std::ranges::sort(set_up_order, {}, place);
    // A registration in a header that several files include is one fixture, set up once.
    const auto copies = std::ranges::unique(set_up_order, {}, place);
    set_up_order.erase(copies.begin(), copies.end());
    return set_up_order.empty() ||
           run_step("suite set-up", &set_up_each, "the suite's set-up failed, so no check ran");
}

void tear_down_suite() {
    if (std::ranges::any_of(set_up_order, &SuiteFixture::constructed)) {
        static_cast<void>(run_step("suite tear-down", &tear_down_each, "the suite's tear-down failed"));
    }
}

} // namespace detail

} // namespace harness
