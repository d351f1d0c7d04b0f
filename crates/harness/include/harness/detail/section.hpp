#pragma once

/// Where the one-line forms' records are gathered: each module's linker section of record addresses, the
/// constructor that links a loaded module's section into the runner's list, and the runs over that list.

#include "harness/check.hpp"

#include <span>

namespace harness::detail {

// The linker gathers the address of each record of the one-line forms into this section and defines these
// bounds around it in each program and shared library that has one; weak, they are null where none has.
// Hidden, each module's bounds are its own.
extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
[[gnu::weak, gnu::visibility("hidden")]] extern const ::harness::Check* const __start_harness_checks[];
[[gnu::weak, gnu::visibility("hidden")]] extern const ::harness::Check* const __stop_harness_checks[];
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
}

/// Returns the section of record addresses of the calling module; it may hold null gaps where the
/// compiler aligned an array further. Hidden, like everything here that reads the bounds: a copy that the
/// dynamic linker bound to another module's would read that module's section.
[[nodiscard, gnu::visibility("hidden")]] inline std::span<const Check* const> registered_section() noexcept {
    const Check* const* first = __start_harness_checks;
    const Check* const* last = __stop_harness_checks;
    if (first == nullptr || last == nullptr) {
        return {};
    }
    return {first, last};
}

/// One loaded module's section, linked into the runner's list while the module is loaded.
struct ModuleSection {
    std::span<const Check* const> records;
    ModuleSection* next = nullptr;
};

/// Links `section` into the list of loaded modules' sections; it allocates nothing and cannot fail.
void add_module_section(ModuleSection& section) noexcept;

/// Takes `section` out of the list again.
void remove_module_section(ModuleSection& section) noexcept;

/// Links the calling module's section into the runner's list when the module is loaded (before `main`
/// for the program and the libraries it links, at `dlopen` for one opened later) and takes it out when it
/// is unloaded. One per module: the variable below is hidden, and the compiler keeps one copy of it in
/// each module.
struct [[gnu::visibility("hidden")]] ModuleRegistration {
    ModuleSection section;

    ModuleRegistration() noexcept : section{.records = registered_section(), .next = nullptr} {
        if (!section.records.empty()) {
            add_module_section(section);
        }
    }
    ~ModuleRegistration() {
        if (!section.records.empty()) {
            remove_module_section(section);
        }
    }
    ModuleRegistration(const ModuleRegistration&) = delete;
    ModuleRegistration& operator=(const ModuleRegistration&) = delete;
    ModuleRegistration(ModuleRegistration&&) = delete;
    ModuleRegistration& operator=(ModuleRegistration&&) = delete;
};

// `used`: emitted in every translation unit that includes this header, whether or not it names it.
[[gnu::used, gnu::visibility("hidden")]] inline ModuleRegistration module_registration;

/// Runs the records of every loaded module's section (null entries skipped) as a table sorted by source
/// file and position, each definition once; with no record at all it refuses to run, as a program whose
/// checks were lost.
[[nodiscard]] int run_registered_modules(int argc, const char* const* argv);

/// Runs the checks at the addresses `table` holds, in that order, as `run(argc, argv, table)` runs a table.
[[nodiscard]] int run_checks(int argc, const char* const* argv, std::span<const Check* const> table);

} // namespace harness::detail
