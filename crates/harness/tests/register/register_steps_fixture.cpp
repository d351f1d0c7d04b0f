// Checks whose steps run apart from their body, registered with the one-line forms and run by the `main` of
// harness::main; register_tests.cpp drives it. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct ExpectingSetUp {
    ExpectingSetUp() { harness::expect_eq(1, 4, "one is four"); }
};

struct ExpectingTearDown {
    ExpectingTearDown() = default;
    ExpectingTearDown(const ExpectingTearDown&) = delete;
    ExpectingTearDown& operator=(const ExpectingTearDown&) = delete;
    ExpectingTearDown(ExpectingTearDown&&) = delete;
    ExpectingTearDown& operator=(ExpectingTearDown&&) = delete;
    ~ExpectingTearDown() noexcept(false) { harness::expect_eq(1, 5, "one is five"); }
};

/// Each case gets a fresh tally: its count starts at zero and its set-up and tear-down are seen.
struct Tally {
    Tally() { harness::out() << "set up\n"; }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;
    Tally(Tally&&) = delete;
    Tally& operator=(Tally&&) = delete;
    ~Tally() { harness::out() << "torn down at " << count << "\n"; }
    int count = 0;
};

constexpr harness::Case<int> additions[] = {
    harness::named_case("once", 1),
    harness::named_case("twice", 2),
    harness::named_case("fails_past_the_limit", 3),
};

constexpr harness::Case<int> numbers[] = {
    harness::named_case("first", 1),
    harness::named_case("second", 2),
};

} // namespace

HARNESS_CHECK_WITH(fails_an_expectation_in_the_set_up, (ExpectingSetUp&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_WITH(fails_an_expectation_in_the_tear_down, (ExpectingTearDown&)) {}

HARNESS_CHECK_CASES(tallies, additions, (Tally& tally, const int& times)) {
    harness::assert_eq(tally.count, 0, "a fresh tally");
    tally.count += times;
    harness::expect_le(tally.count, 2, "within the limit");
}

HARNESS_CHECK_CASES(fails_in_each_set_up, numbers, (ExpectingSetUp&, const int&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_CASES(fails_in_each_tear_down, numbers, (ExpectingTearDown&, const int& number)) {
    harness::expect_eq(number, 1, "the first");
}

// Each run of the body enters one section it has not finished, after a fresh run of what comes before it: a
// fatal failure, a throw or a non-fatal failure in one section leaves the others to run.
HARNESS_CHECK(fails_in_sections) {
    int uses = 0;
    harness::out() << "preamble\n";
    HARNESS_SECTION("outer") {
        ++uses;
        HARNESS_SECTION("inner") {
            harness::out() << "outer / inner\n";
            harness::fail("fatal in a section");
        }
        HARNESS_SECTION("other inner") {
            harness::out() << "outer / other inner\n";
            harness::expect_eq(uses, 2, "one use per run");
        }
        harness::expect_eq(uses, 3, "after the inner ones");
    }
    HARNESS_SECTION("throws") {
        harness::out() << "throws\n";
        throw std::runtime_error("thrown in a section");
    }
    for (const std::string_view name : {"first", "second"}) {
        HARNESS_SECTION("round " + std::string(name)) { harness::out() << "round " << name << "\n"; }
    }
}

// A check with a fixture gets a fresh one for each run of its body.
HARNESS_CHECK_WITH(counts_in_sections, (Tally& tally)) {
    ++tally.count;
    HARNESS_SECTION("once more") { ++tally.count; }
    HARNESS_SECTION("twice more") { tally.count += 2; }
}

// A section's throw that the fixture reports with its tear-down's failure leaves the next section to run.
HARNESS_CHECK_WITH(fails_by_a_throw_in_a_section_and_in_the_tear_down, (ExpectingTearDown&)) {
    HARNESS_SECTION("throws") { throw std::runtime_error("thrown before the tear-down"); }
    HARNESS_SECTION("expects") { harness::expect_eq(1, 7, "one is seven"); }
}
