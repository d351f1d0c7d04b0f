#include "harness/register.hpp"

#include "report/console.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

// The sections of the loaded modules that have one-line checks, newest first. Constant-initialised, so a
// module's constructor may link its section in before anything of the runner was initialised.
constinit std::mutex modules_mutex;              // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit ModuleSection* first_module = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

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

} // namespace

ModuleSection::ModuleSection(std::span<const Check* const> module_records) noexcept
    : records(module_records) {
    const std::lock_guard lock(modules_mutex);
    next = std::exchange(first_module, this);
}

ModuleSection::~ModuleSection() {
    const std::lock_guard lock(modules_mutex);
    ModuleSection** link = &first_module;
    while (*link != this) {
        link = &(*link)->next;
    }
    *link = next;
}

} // namespace harness::detail

namespace harness {

int run(int argc, const char* const* argv) {
    // The records stay where the compiler put them: the table is their addresses.
    std::vector<const Check*> checks;
    {
        const std::lock_guard lock(detail::modules_mutex);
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
