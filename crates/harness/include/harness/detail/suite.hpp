#pragma once

/// What a run holds beyond its checks: the program's own arguments and the suite fixtures, set up once
/// before its first check and torn down once after its last (`HARNESS_SUITE_FIXTURE`).

#include "harness/register.hpp"
#include "harness/sections.hpp"

#include <array>
#include <cstddef>
#include <source_location>
#include <span>
#include <string_view>
#include <type_traits>

namespace harness {

/// Returns the arguments after the second `--` of the command line (`BIN [OPTIONS] [FILTERS] -- [FILTERS]
/// -- ARGUMENTS`), which the runner leaves to the program; the same in an isolated check's process.
[[nodiscard]] std::span<const std::string_view> program_arguments() noexcept;

namespace detail {

/// A suite fixture's registration, which links itself into the runner's list while it lives.
struct SuiteFixture {
    void (*set_up)();
    void (*tear_down)();
    std::source_location where;
    SuiteFixture* next = nullptr;

    SuiteFixture(void (*up)(), void (*down)(), std::source_location place) noexcept;
    ~SuiteFixture();
    SuiteFixture(const SuiteFixture&) = delete;
    SuiteFixture& operator=(const SuiteFixture&) = delete;
    SuiteFixture(SuiteFixture&&) = delete;
    SuiteFixture& operator=(SuiteFixture&&) = delete;
};

/// The storage of the one suite fixture of class `Fixture`, and its steps.
template <class Fixture>
struct SuiteObject {
    static_assert(std::is_class_v<Fixture> && std::is_default_constructible_v<Fixture>,
                  "harness: a suite fixture must be a default-constructible class, whose constructor sets up "
                  "and whose destructor tears down");
    alignas(Fixture) static inline std::array<std::byte, sizeof(Fixture)> storage{};
    static void set_up() { ::new (storage.data()) Fixture(); }
    static void tear_down() { fixture_in<Fixture>(storage.data()).~Fixture(); }
};

/// Keeps `arguments` as the program's own; called before any check runs.
void set_program_arguments(std::span<const std::string_view> arguments);

/// Sets up the suite fixtures in order of file and line, each once however many files registered it, and
/// returns whether all were; a failure is a failure of the run, and the fixtures after it are not set up.
[[nodiscard]] bool set_up_suite();

/// Tears down the suite fixtures that were set up, the last first; a failure is a failure of the run.
void tear_down_suite();

} // namespace detail

} // namespace harness

/// Registers the class `Fixture` as a suite fixture: constructed before a run's first check and destroyed
/// after its last, once (in the runner's own process under `--isolate`); its failures fail the run.
#define HARNESS_SUITE_FIXTURE(Fixture)                                                                       \
    static ::harness::detail::SuiteFixture HARNESS_DETAIL_NAMED(harness_suite_fixture_, __LINE__) {          \
        &::harness::detail::SuiteObject<Fixture>::set_up,                                                    \
            &::harness::detail::SuiteObject<Fixture>::tear_down, ::std::source_location::current()           \
    }
