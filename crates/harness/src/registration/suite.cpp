#include "harness/register.hpp"

#include "in_process/check_record.hpp"
#include "in_process/execute.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace harness {

namespace {

// Set before any check runs and read only after; the list of registrations, constant-initialised, before
// `main`. The fixtures of a run are set up in `order`, the first `set_up` of them.
std::vector<std::string_view> own_arguments;     // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit std::mutex fixtures_mutex;             // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit detail::SuiteFixture* first = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<detail::SuiteFixture*> order;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::size_t set_up = 0;                          // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

/// Runs `step` as a check, so that its assertions and exceptions are contained and worded as a check's, and
/// notes its failure as one of the run, headed `heading`.
bool run_step(const Check& step, std::string_view heading) {
    const detail::CheckResult result = detail::execute(step, {.run_ignored = true, .capture = false});
    if (result.verdict != detail::Verdict::Failed) {
        return true;
    }
    // What a step threw is worded as a fixture's step words it, not as a check's.
    std::string_view report = result.report();
    report.remove_prefix(report.starts_with("check threw ") ? sizeof("check") : 0);
    detail::note_run_failure("error: " + std::string(heading) + ": " + std::string(report) + "\n");
    return false;
}

} // namespace

std::span<const std::string_view> program_arguments() noexcept {
    return own_arguments;
}

namespace detail {

SuiteFixture::SuiteFixture(void (*up)(), void (*down)(), std::source_location place) noexcept
    : set_up(up), tear_down(down), where(place) {
    const std::lock_guard lock(fixtures_mutex);
    next = std::exchange(first, this);
}

SuiteFixture::~SuiteFixture() {
    const std::lock_guard lock(fixtures_mutex);
    SuiteFixture** link = &first;
    while (*link != this) {
        link = &(*link)->next;
    }
    *link = next;
}

void set_program_arguments(std::span<const std::string_view> arguments) {
    own_arguments.assign(arguments.begin(), arguments.end());
}

bool set_up_suite() {
    order.clear();
    {
        const std::lock_guard lock(fixtures_mutex);
        for (SuiteFixture* fixture = first; fixture != nullptr; fixture = fixture->next) {
            order.push_back(fixture);
        }
    }
    const auto place = [](const SuiteFixture* fixture) {
        return std::tuple(std::string_view(fixture->where.file_name()), fixture->where.line());
    };
    std::ranges::sort(order, {}, place);
    // A registration in a header that several files include is one fixture.
    const auto copies = std::ranges::unique(order, {}, place);
    order.erase(copies.begin(), copies.end());
    constexpr auto each = [] {
        for (; set_up < order.size(); ++set_up) {
            order[set_up]->set_up();
        }
    };
    return order.empty() ||
           run_step(check("suite set-up", each), "the suite's set-up failed, so no check ran");
}

void tear_down_suite() {
    // Each is torn down whatever the others throw; the first failure is the step's.
    constexpr auto each = [] {
        std::exception_ptr failure;
        for (; set_up > 0; --set_up) {
            try {
                order[set_up - 1]->tear_down();
            } catch (...) {
                failure = failure ? failure : std::current_exception();
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    if (set_up > 0) {
        static_cast<void>(run_step(check("suite tear-down", each), "the suite's tear-down failed"));
    }
}

} // namespace detail

} // namespace harness
