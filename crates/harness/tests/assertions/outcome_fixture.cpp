// Checks that fail without stopping, skip themselves at run time and fail within contexts, for the driver
// that reads their reports in every format, in one process and under --isolate.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::string_literals;

// Each failed expectation is recorded and the body goes on, which the written text proves. The
// driver's table gives the position of each failing call, so moving one of them here means
// changing its entry there.
void expects_three_and_goes_on() {
    harness::expect_eq(1, 2, "first");
    harness::expect_true(false, "second");
    harness::out() << "reached the end\n";
    harness::expect_contains("abc"s, "x");
}

// The failed expect_lt is kept and the failed assert_ge ends the check, so the report holds
// exactly two failures, in this order.
void expects_then_asserts() {
    harness::expect_lt(3, 2);
    harness::assert_ge(1, 2, "fatal");
    harness::expect_true(false, "never reached");
}

void skips_at_run_time() {
    harness::out() << "before the skip\n";
    harness::skip("needs a network");
    harness::assert_true(false, "after the skip");
}

void skips_after_a_failure() {
    // A failure recorded before the skip outweighs it: the driver expects a failed check, with the
    // skip's text in a closing note instead of as a reason.
    harness::expect_eq(1, 2, "before the skip");
    harness::skip("too late");
}

void swallows_its_skip() {
    try {
        // The exception stops at the handler below and the body returns normally, yet the driver
        // expects the check to be ignored with this reason.
        harness::skip("swallowed skip");
    } catch (...) { // NOLINT(bugprone-empty-catch): swallowing the skip is what this check shows
    }
}

void fails_in_contexts() {
    const harness::Context outer("tenant a");
    {
        // The inner context lasts for this block alone, so the failure in it shows `tenant a` then
        // `case 2`, and the one after it only `tenant a`.
        const harness::Context inner("case 2");
        harness::expect_eq(2, 3);
    }
    harness::assert_true(false, "outside the inner");
}

void asserts_inside_a_throwing_callable() {
    // The driver expects a single report, that of the inner assert_eq, and none from
    // assert_throws_as about what the callable threw.
    harness::assert_throws_as<std::exception>([] { harness::assert_eq(1, 2, "inside"); });
}

void passes_with_every_form() {
    harness::expect_ne(1, 2);
    harness::expect_le(2, 2);
    harness::expect_near(1.0, 1.05, 0.1);
    // In binary floating point 0.1 + 0.2 is not exactly 0.3, so an exact comparison would fail
    // here.
    harness::expect_float_eq(0.1 + 0.2, 0.3);
    harness::expect_starts_with("prefix and more"s, "prefix");
    harness::expect_throws([] { throw std::runtime_error("boom"); });
    harness::assert_nothrow([] {});
}

// One failure past the kept ones: the first hundred are shown, the last only counted.
void expects_101_times() {
    constexpr int failures = 101;
    // No index equals -1, so each round fails, and its left value tells it from the others: 0 to
    // 99 are shown, 100 is the one counted.
    for (int index = 0; index < failures; ++index) {
        harness::expect_eq(index, -1);
    }
}

void skips_twice() {
    try {
        harness::skip("first reason");
    } catch (...) { // NOLINT(bugprone-empty-catch): the second skip shows which reason counts
    }
    harness::skip("second reason");
}

void expects_on_a_thread_it_starts() {
    // The join makes the failure happen before the check returns, and destroying a thread that is
    // still joinable would call std::terminate.
    std::thread([] { harness::expect_eq(1, 2, "on its thread"); }).join();
}

void swallows_an_assertion_on_a_thread_it_starts() {
    std::thread([] {
        // An exception that leaves a thread's function calls std::terminate, so the assertion's
        // has to be caught inside the lambda.
        try {
            harness::assert_eq(3, 4, "swallowed on its thread");
        } catch (...) { // NOLINT(bugprone-empty-catch): the runner must see the failure all the same
        }
    }).join();
}

void expects_in_a_task() {
    std::async(std::launch::async, [] { harness::expect_true(false, "in a task"); }).get();
}

void skips_in_a_task() {
    // get() rethrows the task's exception on the check's own thread, so the skip leaves the body
    // before the assertion below.
    std::async(std::launch::async, [] { harness::skip("no device"); }).get();
    harness::assert_true(false, "after the task's skip");
}

void throws_a_skip_by_hand() {
    throw harness::CheckSkipped("thrown by hand");
}

struct SkipsInItsSetUp {
    SkipsInItsSetUp() { harness::skip("the set-up needs a network"); }
};

struct SkipsInItsTearDown {
    SkipsInItsTearDown() = default;
    SkipsInItsTearDown(const SkipsInItsTearDown&) = delete;
    SkipsInItsTearDown& operator=(const SkipsInItsTearDown&) = delete;
    SkipsInItsTearDown(SkipsInItsTearDown&&) = delete;
    SkipsInItsTearDown& operator=(SkipsInItsTearDown&&) = delete;
    // Destructors are noexcept by default, and a skip thrown from one would then call
    // std::terminate; noexcept(false) lets it reach the runner.
    ~SkipsInItsTearDown() noexcept(false) { harness::skip("the tear-down found no device"); }
};

void fails_if_run(SkipsInItsSetUp& /*fixture*/) {
    harness::assert_true(false, "the body ran after its set-up skipped");
}

void passes_before_its_tear_down(SkipsInItsTearDown& /*fixture*/) {}

// The driver matches results to its own table by position, so a check added, removed or moved here
// needs the same change in outcomes().
constexpr harness::Check checks[] = {
    harness::check<&expects_three_and_goes_on>("expects_three_and_goes_on"),
    harness::check<&expects_then_asserts>("expects_then_asserts"),
    harness::check<&skips_at_run_time>("skips_at_run_time"),
    harness::check<&skips_after_a_failure>("skips_after_a_failure"),
    harness::check<&swallows_its_skip>("swallows_its_skip"),
    harness::check<&fails_in_contexts>("fails_in_contexts"),
    harness::check<&asserts_inside_a_throwing_callable>("asserts_inside_a_throwing_callable"),
    harness::check<&passes_with_every_form>("passes_with_every_form"),
    harness::check<&expects_101_times>("expects_101_times"),
    harness::check<&skips_twice>("skips_twice"),
    harness::check<&expects_on_a_thread_it_starts>("expects_on_a_thread_it_starts"),
    harness::check<&swallows_an_assertion_on_a_thread_it_starts>(
        "swallows_an_assertion_on_a_thread_it_starts"),
    harness::check<&expects_in_a_task>("expects_in_a_task"),
    harness::check<&skips_in_a_task>("skips_in_a_task"),
    harness::check<&throws_a_skip_by_hand>("throws_a_skip_by_hand"),
    // The table form of a check with a fixture, as `HARNESS_CHECK_WITH` registers one.
    harness::check("skips_in_its_set_up", &harness::detail::fixture_entry<SkipsInItsSetUp, &fails_if_run>),
    harness::check("skips_in_its_tear_down",
                   &harness::detail::fixture_entry<SkipsInItsTearDown, &passes_before_its_tear_down>),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
