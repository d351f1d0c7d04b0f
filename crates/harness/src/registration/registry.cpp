// What registers itself before `main`: each loaded module's section of one-line checks, which
// `harness::run(argc, argv)` runs, and the suite fixtures, set up before a run's first check.
#include "harness/register.hpp"

#include "in_process/check_record.hpp"
#include "in_process/execute.hpp"
#include "report/console.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

// The sections of the loaded modules that have one-line checks, and the suite fixtures, each list newest
// first. Constant-initialised, so a module's constructor may link its own in before anything of the runner
// was initialised.
constinit std::mutex registrations_mutex;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit ModuleSection* first_module = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit SuiteFixture* first_fixture = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Set before any check runs and read only after. The fixtures of a run are set up in `suite_order`, the first
// `set_up` of them.
std::vector<std::string_view> own_arguments; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::vector<SuiteFixture*> suite_order;      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::size_t set_up = 0;                      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

/// Links `node` in at the head of the list that starts at `first`.
template <class Node>
void link_in(Node*& first, Node& node) {
    const std::lock_guard lock(registrations_mutex);
    node.next = std::exchange(first, &node);
}

/// Unlinks `node` from the list that starts at `first`, which holds it.
template <class Node>
void unlink(Node*& first, const Node& node) {
    const std::lock_guard lock(registrations_mutex);
    Node** link = &first;
    while (*link != &node) {
        link = &(*link)->next;
    }
    *link = node.next;
}

/// Compares two records by source file, line, column and name.
std::strong_ordering compare_places(const Check& left, const Check& right) noexcept {
    // The records of one file share its name's literal, whose bytes then need no comparison.
    if (left.source_file.data() != right.source_file.data() ||
        left.source_file.size() != right.source_file.size()) {
        if (const std::strong_ordering order = left.source_file <=> right.source_file; order != 0) {
            return order;
        }
    }
    return std::tie(left.start_line, left.start_column, left.name) <=>
           std::tie(right.start_line, right.start_column, right.name);
}

/// Orders `checks` by file and position, the same on every build whatever the link line and the order of
/// loading, and keeps one record of each place. GCC emits an object file's records in reverse source order:
/// each descending run is turned around first, so that a program of one file, or of files linked in order,
/// needs no sort.
void order_by_place(std::vector<const Check*>& checks) {
    const auto before = [](const Check* left, const Check* right) {
        return compare_places(*left, *right) < 0;
    };
    for (auto first = checks.begin(); first != checks.end();) {
        auto last = std::next(first);
        while (last != checks.end() && before(*last, *std::prev(last))) {
            ++last;
        }
        std::reverse(first, last);
        first = last;
    }
    if (!std::ranges::is_sorted(checks, before)) {
        std::ranges::sort(checks, before);
    }
    const auto copies = std::ranges::unique(
        checks, [](const Check* left, const Check* right) { return compare_places(*left, *right) == 0; });
    checks.erase(copies.begin(), copies.end());
}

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

ModuleSection::ModuleSection(std::span<const Check* const> module_records) noexcept
    : records(module_records) {
    link_in(first_module, *this);
}

ModuleSection::~ModuleSection() {
    unlink(first_module, *this);
}

SuiteFixture::SuiteFixture(void (*up)(), void (*down)(), std::source_location place) noexcept
    : set_up(up), tear_down(down), where(place) {
    link_in(first_fixture, *this);
}

SuiteFixture::~SuiteFixture() {
    unlink(first_fixture, *this);
}

void set_program_arguments(std::span<const std::string_view> arguments) {
    own_arguments.assign(arguments.begin(), arguments.end());
}

bool set_up_suite() {
    suite_order.clear();
    {
        const std::lock_guard lock(registrations_mutex);
        for (SuiteFixture* fixture = first_fixture; fixture != nullptr; fixture = fixture->next) {
            suite_order.push_back(fixture);
        }
    }
    const auto place = [](const SuiteFixture* fixture) {
        return std::tuple(std::string_view(fixture->where.file_name()), fixture->where.line());
    };
    std::ranges::sort(suite_order, {}, place);
    // A registration in a header that several files include is one fixture.
    const auto copies = std::ranges::unique(suite_order, {}, place);
    suite_order.erase(copies.begin(), copies.end());
    constexpr auto each = [] {
        for (; set_up < suite_order.size(); ++set_up) {
            suite_order[set_up]->set_up();
        }
    };
    return suite_order.empty() ||
           run_step(check("suite set-up", each), "the suite's set-up failed, so no check ran");
}

void tear_down_suite() {
    // Each is torn down whatever the others throw; the first failure is the step's.
    constexpr auto each = [] {
        std::exception_ptr failure;
        for (; set_up > 0; --set_up) {
            try {
                suite_order[set_up - 1]->tear_down();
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

} // namespace harness::detail

namespace harness {

std::span<const std::string_view> program_arguments() noexcept {
    return detail::own_arguments;
}

int run(int argc, const char* const* argv) {
    // The records stay where the compiler put them: the table is their addresses.
    std::vector<const Check*> checks;
    {
        const std::lock_guard lock(detail::registrations_mutex);
        for (const detail::ModuleSection* module = detail::first_module; module != nullptr;
             module = module->next) {
            std::ranges::copy_if(module->records, std::back_inserter(checks),
                                 [](const Check* check) { return check != nullptr; });
        }
    }
    if (checks.empty()) {
        // A program that uses the one-line forms' run has one-line checks: none at all means they were
        // lost, and a run of nothing must not pass.
        std::fflush(stdout);
        const detail::Console console;
        console.write_err(
            "error: no check is registered: the program and its shared libraries hold no one-line check "
            "(were their files linked in, and did a linker's garbage collection drop the section "
            "'harness_checks'?)\n");
        return exit_failure;
    }
    // A check in a header that several files include has a record in each of them, all at one place under
    // one name: one definition, run once. Another check of the same name stays, and clashes.
    detail::order_by_place(checks);
    return detail::run_checks(argc, argv, checks);
}

} // namespace harness
