#pragma once

/// What the provided `main` gives a run beyond its checks: the program's own arguments and the suite-wide
/// fixtures, set up once before the first check and torn down once after the last (`HARNESS_SUITE_FIXTURE`).

#include "harness/register.hpp"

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

/// A suite fixture's registration, linked into the runner's list before `main`: the steps that set up and
/// tear down its object in `storage`, and where it was registered.
struct SuiteFixture {
    void (*set_up)(void* storage);
    void (*tear_down)(void* storage);
    void* storage;
    std::source_location where;
    SuiteFixture* next = nullptr;
    bool constructed = false;

    SuiteFixture(void (*up)(void*), void (*down)(void*), void* object, std::source_location place) noexcept;
    ~SuiteFixture();
    SuiteFixture(const SuiteFixture&) = delete;
    SuiteFixture& operator=(const SuiteFixture&) = delete;
    SuiteFixture(SuiteFixture&&) = delete;
    SuiteFixture& operator=(SuiteFixture&&) = delete;
};

/// The storage of one suite fixture of class `Fixture`, and its registration.
template <class Fixture>
struct SuiteFixtureOf {
    static_assert(std::is_class_v<Fixture> && std::is_default_constructible_v<Fixture>,
                  "harness: a suite fixture must be a default-constructible class, whose constructor sets up "
                  "and whose destructor tears down");
    alignas(Fixture) std::array<std::byte, sizeof(Fixture)> storage{};
    SuiteFixture registration;

    explicit SuiteFixtureOf(std::source_location where) noexcept
        : registration(&set_up_fixture<Fixture>, &tear_down_fixture<Fixture>, storage.data(), where) {}
};

} // namespace detail

} // namespace harness

#define HARNESS_DETAIL_JOIN(left, right) left##right
#define HARNESS_DETAIL_NAMED(prefix, line) HARNESS_DETAIL_JOIN(prefix, line)

/// Registers the class `Fixture` as a suite fixture: the runner constructs one before the first check of a
/// run and destroys it after the last, once (in the runner's own process under `--isolate`); its failures
/// fail the run, reported as the suite's set-up's or tear-down's.
#define HARNESS_SUITE_FIXTURE(Fixture)                                                                       \
    [[gnu::used]] static ::harness::detail::SuiteFixtureOf<Fixture> HARNESS_DETAIL_NAMED(                    \
        harness_suite_fixture_, __LINE__) {                                                                  \
        ::std::source_location::current()                                                                    \
    }
