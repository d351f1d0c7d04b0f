// Checks whose steps run apart from their body, registered with the one-line forms and run by the `main` of
// harness::main; register_tests.cpp drives it. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "harness/output.hpp"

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

} // namespace

HARNESS_CHECK_WITH(fails_an_expectation_in_the_set_up, (ExpectingSetUp&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_WITH(fails_an_expectation_in_the_tear_down, (ExpectingTearDown&)) {}
