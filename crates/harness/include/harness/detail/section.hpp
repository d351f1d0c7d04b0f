#pragma once

/// Where the one-line forms' records are gathered: each module's linker section of record addresses and the
/// constructor that links a loaded module's section into the runner's list.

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

} // namespace harness::detail

namespace harness {

/// Returns the checks that the one-line forms registered in the calling program or shared library (its
/// own, not those of other loaded modules), gathered by the linker before the program starts, in no
/// particular order; null entries are gaps where the compiler aligned an array further. Hidden, like
/// everything here that reads the bounds: a copy that the dynamic linker bound to another module's would
/// read that module's section.
[[nodiscard, gnu::visibility("hidden")]] inline std::span<const Check* const> registered_checks() noexcept {
    const Check* const* first = detail::__start_harness_checks;
    const Check* const* last = detail::__stop_harness_checks;
    if (first == nullptr || last == nullptr) {
        return {};
    }
    return {first, last};
}

} // namespace harness

namespace harness::detail {

/// One loaded module's section, which links itself into the runner's list while the module is loaded:
/// before `main` for the program and the libraries it links, at `dlopen` for one opened later. It allocates
/// nothing and cannot fail.
struct ModuleSection {
    std::span<const Check* const> records;
    ModuleSection* next = nullptr;

    explicit ModuleSection(std::span<const Check* const> module_records) noexcept;
    ~ModuleSection();
    ModuleSection(const ModuleSection&) = delete;
    ModuleSection& operator=(const ModuleSection&) = delete;
    ModuleSection(ModuleSection&&) = delete;
    ModuleSection& operator=(ModuleSection&&) = delete;
};

// One per module: hidden, the compiler keeps a copy in each module, which reads that module's bounds.
// `used`: emitted in every translation unit that includes this header, whether or not it names it.
[[gnu::used, gnu::visibility("hidden")]] inline ModuleSection module_registration{registered_checks()};

/// Runs the checks at the addresses `table` holds, in that order, as `run(argc, argv, table)` runs a table.
[[nodiscard]] int run_checks(int argc, const char* const* argv, std::span<const Check* const> table);

} // namespace harness::detail
