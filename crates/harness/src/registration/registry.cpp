#include "harness/register.hpp"

#include "report/console.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <span>
#include <tuple>
#include <vector>

namespace harness::detail {

namespace {

// The sections of the loaded modules that have one-line checks, newest first. Constant-initialised, so a
// module's constructor may link its section in before anything of the runner was initialised.
constinit std::mutex modules_mutex;              // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
constinit ModuleSection* first_module = nullptr; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

} // namespace

void add_module_section(ModuleSection& section) noexcept {
    const std::lock_guard lock(modules_mutex);
    section.next = first_module;
    first_module = &section;
}

void remove_module_section(ModuleSection& section) noexcept {
    const std::lock_guard lock(modules_mutex);
    for (ModuleSection** link = &first_module; *link != nullptr; link = &(*link)->next) {
        if (*link == &section) {
            *link = section.next;
            section.next = nullptr;
            return;
        }
    }
}

int run_registered_modules(int argc, const char* const* argv) {
    // The linker's order depends on the link line and the compiler's placement, the modules' on the order
    // of loading; an order by file and position is the same on every build, and follows each file from top
    // to bottom.
    std::vector<Check> table;
    {
        const std::lock_guard lock(modules_mutex);
        for (const ModuleSection* module = first_module; module != nullptr; module = module->next) {
            for (const Check* check : module->records) {
                if (check != nullptr) {
                    table.push_back(*check);
                }
            }
        }
    }
    if (table.empty()) {
        // A program that uses the one-line forms' run has one-line checks: none at all means they were
        // lost, and a run of nothing must not pass.
        std::fflush(stdout);
        const Console console;
        console.write_err(
            "error: no check is registered: the program and its shared libraries hold no one-line check "
            "(were their files linked in, and did a linker's garbage collection drop the section "
            "'harness_checks'?)\n");
        return exit_failure;
    }
    std::ranges::sort(table, [](const Check& left, const Check& right) {
        return std::tie(left.source_file, left.start_line, left.start_column, left.name) <
               std::tie(right.source_file, right.start_line, right.start_column, right.name);
    });
    return run(argc, argv, table);
}

} // namespace harness::detail
