// Runs the fault fixture with one fault at a time, on one thread and on several, and holds each run to a
// row of expectations: its exit status, a fragment of its message, the results still reported beside the
// fault, its peak memory, and above all that no run whose selection holds a failing or faulty check exits
// with 0.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "launch.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sched.h>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using harness_tests::EnvironmentChange;
using harness_tests::Finished;
using harness_tests::Launch;
using harness_tests::Output;
using namespace std::chrono_literals;

// The build has to define the macro as a string. It is the first argument of every launch below:
// the program that holds the checks which the rows select by name.
constexpr std::string_view fixture = HARNESS_FAULT_FIXTURE;
// The status a row expects unless it sets another. It is taken from the harness and not written as
// a number, so that the expectations follow the runner if its exit codes change.
constexpr int failure = harness::exit_failure;
constexpr int success = harness::exit_success;
#ifdef HARNESS_UNDER_SANITIZER
// Used in three ways: it picks the larger memory bounds, lets judge() stop early for rows marked
// `sanitizer_may_own`, and makes workers_that_cannot_start() pass without a launch.
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

/// A short constant list of texts.
template <std::size_t Capacity>
class Texts {
public:
    // Takes the count from the list and copies only the views, so the texts themselves must
    // outlive the object; the string literals of the rows do. A list longer than `Capacity` would
    // write past the array. In the constexpr tables below that is no constant expression, so a row
    // with an eleventh argument, say, does not compile until the capacity of `arguments` is
    // raised.
    constexpr Texts(std::initializer_list<std::string_view> texts) : count_(texts.size()) {
        std::ranges::copy(texts, items_.begin());
    }

    // Gives only the first `count_` entries, so the unused slots, which are empty views, are not
    // taken for texts: without the count, a row with three arguments would hand the fixture seven
    // empty ones as well. The span points into this object and must not outlive it.
    [[nodiscard]] constexpr std::span<const std::string_view> view() const noexcept {
        return {items_.data(), count_};
    }

private:
    std::array<std::string_view, Capacity> items_{};
    std::size_t count_;
};

/// One fault and what every run of it must show.
struct Row {
    std::string_view name;
    /// The selection and options, without the thread count.
    Texts<10> arguments;
    /// The thread counts to run it with; 0 ends the list.
    std::array<unsigned, 2> threads{1, 4};
    Launch setup{};
    /// Whether the selection holds a failing or faulty check, so that the run must not exit with 0.
    bool faulty = true;
    int status = failure;
    /// A text the standard output or error must hold; empty: none.
    std::string_view fragment{};
    /// More texts the standard output or error must hold.
    Texts<2> also{};
    /// Texts neither the standard output nor the standard error may hold.
    Texts<2> absent{};
    /// Whole lines the standard output must hold, whatever the thread count.
    Texts<6> reported{};
    /// Whole lines the standard output or error must hold when the run has one thread.
    Texts<4> reported_sequentially{};
    /// Whether the lines of `reported` must come in their order.
    bool in_order = false;
    /// Whether a sanitizer may take the fault over (a signal it owns), which only has to fail the run.
    bool sanitizer_may_own = false;
    /// How much more peak resident memory than a run of one empty check the run may take, in KiB; 0: not
    /// checked.
    long max_peak_growth_kib = 0;
    /// The most bytes the standard output may hold; 0: not checked.
    std::size_t max_output_bytes = 0;
    /// The most bytes a line of the standard error may hold; 0: not checked.
    std::size_t max_error_line_bytes = 0;
    /// Whether the run gets a file of its own to write to (`FAULT_FIXTURE_FILE`, in a new temporary
    /// folder), into which no line of the report may go.
    bool gets_a_file = false;
};

/// The bound of the 100 MB case: a small multiple of the 1 MiB capture bound (the buffer, the text taken from
/// it, the report built from that) over what the executable needs anyway; a sanitizer's shadow memory
/// multiplies each of them.
constexpr long bounded_capture_growth_kib = (under_sanitizer ? 32L : 8L) * 1024;

/// The bound of the 30 MB operand case: the two operands the check makes (60 MB) and a little more; a
/// rendering of them whole, escaped, copied into the report, would take several times that. A sanitizer's
/// shadow memory and quarantine of freed blocks add their own multiple.
constexpr long bounded_operand_growth_kib = (under_sanitizer ? 512L : 120L) * 1024;

/// The environment of a program that handles SIGALRM itself before the run.
constexpr std::array own_sigalrm{EnvironmentChange{.name = "FAULT_FIXTURE_OWN_SIGALRM", .value = "1"}};

/// A row where `check` ends the process after three quick passing checks on one thread: every earlier
/// check's line comes out first, in order, then `started`, the crashing check's name, then `fragment`.
constexpr Row after_quick_checks(std::string_view name, std::string_view check, std::string_view started,
                                 std::string_view fragment) {
    // `started` is the line of the crashing check without a result, such as "test exits ... " with
    // its trailing space. As has_line() wants whole lines, a line break must follow right after
    // that space. One thread, since with more the lines could come in another order. The order is
    // held for the five lines of `reported` only; `fragment` is looked for anywhere in either
    // stream.
    return {.name = name,
            .arguments = {"--include-ignored", "--exact", "passes_plainly", "passes_quickly_1",
                          "passes_quickly_2", "passes_quickly_3", check, "passes_last"},
            .threads = {1, 0},
            .fragment = fragment,
            .reported = {"test passes_plainly ... ok", "test passes_quickly_1 ... ok",
                         "test passes_quickly_2 ... ok", "test passes_quickly_3 ... ok", started},
            .in_order = true};
}

constexpr Row rows[] = {
    // Ordinary checks, as a control: a pass passes, a failure fails.
    {.name = "passing_checks_pass",
     .arguments = {"--exact", "passes_plainly", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test passes_plainly ... ok", "test passes_last ... ok"}},
    {.name = "a_failing_check_fails",
     .arguments = {"--exact", "fails_plainly", "passes_last"},
     .fragment = "plain failure",
     .reported = {"test fails_plainly ... FAILED", "test passes_last ... ok"}},

    // Failures that a check or its threads try to hide.
    {.name = "a_swallowed_assertion_fails_its_check",
     .arguments = {"--include-ignored", "--exact", "swallows_its_assertion", "passes_last"},
     .fragment = "assertion `left == right` failed: swallowed",
     .reported = {"test swallows_its_assertion ... FAILED", "test passes_last ... ok"}},
    // A thread that runs no check and fails while one check runs counts as that check's: here the thread
    // outlived the check that started it, and fails the one running then, which the report shows.
    {.name = "an_assertion_on_a_left_thread_fails_the_check_running_then",
     .arguments = {"--include-ignored", "--exact", "leaves_a_failing_thread", "releases_left_threads"},
     .threads = {1, 0},
     .fragment = "assertion `left == right` failed: late assertion",
     .absent = {"error: an assertion failed on a thread that runs no check"},
     .reported = {"test leaves_a_failing_thread ... ok", "test releases_left_threads ... FAILED"}},
    // Of several checks running, any may have started the thread: each fails, saying why.
    {.name = "an_assertion_on_a_thread_while_two_checks_run_fails_both",
     .arguments = {"--include-ignored", "--exact", "fails_on_a_thread_beside_a_partner",
                   "runs_beside_a_failing_thread"},
     .threads = {4, 0},
     .fragment = "assertion `left == right` failed: while two checks ran",
     .also = {"note: failed on a thread that runs no check while checks '",
              "' ran: it counts as a failure of each, as the runner cannot tell which started the thread"},
     .reported = {"test fails_on_a_thread_beside_a_partner ... FAILED",
                  "test runs_beside_a_failing_thread ... FAILED"}},
    {.name = "an_assertion_on_a_thread_while_two_checks_run_fails_both_in_junit",
     .arguments = {"--include-ignored", "--format", "junit", "--exact", "fails_on_a_thread_beside_a_partner",
                   "runs_beside_a_failing_thread"},
     .threads = {4, 0},
     .fragment = "assertion `left == right` failed: while two checks ran",
     .also = {R"(tests="2" failures="2" errors="0")"}},
    {.name = "an_uncaught_assertion_on_a_left_thread_is_reported",
     .arguments = {"--include-ignored", "--exact", "leaves_a_throwing_thread", "releases_left_threads",
                   "passes_last"},
     .fragment = "late uncaught assertion",
     .reported_sequentially = {"error: std::terminate on a thread that runs no check, while check "
                               "'releases_left_threads' ran"}},
    {.name = "an_exit_from_a_left_thread_while_reporting_fails_the_run",
     .arguments = {"--include-ignored", "--show-output", "--exact", "leaves_a_thread_that_exits",
                   "releases_the_thread", "writes_a_lot"},
     .setup = {.read_delay = 500ms},
     .fragment = "ended the process"},
    {.name = "an_exception_without_a_description_fails_its_check",
     .arguments = {"--include-ignored", "--exact", "throws_a_null_what", "passes_last"},
     .fragment = "check threw (anonymous namespace)::NullDescription: (what() returned a null pointer)",
     .reported = {"test throws_a_null_what ... FAILED", "test passes_last ... ok"}},
    {.name = "a_skip_in_the_tear_down_after_a_body_that_threw_keeps_the_failure",
     .arguments = {"--include-ignored", "--exact", "throws_before_its_tear_down_skips", "passes_last"},
     .fragment = "check threw std::runtime_error: \"the body threw\"\n"
                 "note: the check asked to be skipped after it failed: the tear-down found no device",
     .reported = {"test throws_before_its_tear_down_skips ... FAILED", "test passes_last ... ok"}},
    {.name = "pthread_exit_fails_its_check_and_the_run_goes_on",
     .arguments = {"--include-ignored", "--exact", "exits_its_thread", "passes_last"},
     .fragment = "check ended its thread (pthread_exit); the runner replaced the thread",
     .reported = {"test exits_its_thread ... FAILED", "test passes_last ... ok"}},
    {.name = "pthread_exit_counts_towards_the_failure_limit",
     .arguments = {"--max-fail", "1", "--include-ignored", "--exact", "exits_its_thread", "passes_last"},
     .threads = {1, 0},
     .fragment = "note: the run reached its limit of 1 failed check: no further check started\n"
                 "note: not run: 'passes_last'\n",
     .reported = {"test exits_its_thread ... FAILED"}},
    {.name = "a_failure_caught_then_another_is_reported_with_the_first",
     .arguments = {"--include-ignored", "--exact", "catches_its_first_failure_and_fails_again",
                   "passes_last"},
     .fragment = "assertion `left == right` failed: first failure",
     .absent = {"second failure"},
     .reported = {"test catches_its_first_failure_and_fails_again ... FAILED"}},
    {.name = "a_failure_caught_then_another_is_reported_with_the_first_tersely",
     .arguments = {"--include-ignored", "--format", "terse", "--exact",
                   "catches_its_first_failure_and_fails_again"},
     .fragment = "assertion `left == right` failed: first failure",
     .absent = {"second failure"}},
    {.name = "a_failure_caught_then_another_is_reported_with_the_first_in_json",
     .arguments = {"--include-ignored", "--format", "json", "--exact",
                   "catches_its_first_failure_and_fails_again"},
     .fragment = "assertion `left == right` failed: first failure",
     .also = {R"("failed":1)"},
     .absent = {"second failure"}},
    {.name = "a_failure_caught_then_another_is_reported_with_the_first_in_junit",
     .arguments = {"--include-ignored", "--format", "junit", "--exact",
                   "catches_its_first_failure_and_fails_again"},
     .fragment = "assertion `left == right` failed: first failure",
     .also = {R"(tests="1" failures="1")"},
     .absent = {"second failure"}},
    {.name = "an_assertion_on_a_left_thread_while_reporting_fails_the_run",
     .arguments = {"--include-ignored", "--show-output", "--exact", "leaves_a_thread_that_fails_late",
                   "releases_the_thread", "writes_a_lot"},
     .setup = {.read_delay = 500ms},
     .fragment = "error: an assertion failed on a thread that runs no check after the last check finished",
     .also = {"assertion while reporting"}},
    {.name = "std_quick_exit_in_a_check_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "quick_exits", "passes_last"},
     .fragment = "error: check 'quick_exits' ended the process",
     .reported_sequentially = {"test passes_plainly ... ok"}},
    {.name = "a_failed_runner_counts_the_checks_it_never_reached_as_failed",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "fails_the_runners_next_allocation",
                   "passes_last"},
     .threads = {1, 0},
     .fragment = "error: the runner failed: threw std::bad_alloc: \"std::bad_alloc\"",
     .also = {"test result: FAILED. 1 passed; 2 failed;"},
     .reported = {"test passes_plainly ... ok", "    fails_the_runners_next_allocation", "    passes_last"}},
    // The runner fails on the last check's result: the run fails all the same, that check with it.
    {.name = "a_runner_error_at_the_last_check_fails_the_run",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "fails_the_runners_next_allocation"},
     .threads = {1, 0},
     .fragment = "error: the runner failed: threw std::bad_alloc: \"std::bad_alloc\"",
     .also = {"test result: FAILED. 1 passed; 1 failed;"},
     .reported = {"test passes_plainly ... ok", "    fails_the_runners_next_allocation"}},
    {.name = "a_failed_runner_counts_the_checks_it_never_reached_as_failed_in_json",
     .arguments = {"--include-ignored", "--format", "json", "--exact", "passes_plainly",
                   "fails_the_runners_next_allocation", "passes_last"},
     .threads = {1, 0},
     .fragment = "error: the runner failed: threw std::bad_alloc: \"std::bad_alloc\"",
     .also = {R"("event":"failed","passed":1,"failed":2,)",
              R"("run_errors":["the runner failed: threw std::bad_alloc: \"std::bad_alloc\""]})"}},
    {.name = "a_failed_runner_counts_the_checks_it_never_reached_as_failed_in_junit",
     .arguments = {"--include-ignored", "--format", "junit", "--exact", "passes_plainly",
                   "fails_the_runners_next_allocation", "passes_last"},
     .threads = {1, 0},
     .fragment = "error: the runner failed: threw std::bad_alloc: \"std::bad_alloc\"",
     .also = {R"(tests="4" failures="0" errors="3")",
              R"xml(<testcase name="(run)" classname="harness_fault_fixture" time="0.000000">
      <error message="the runner failed: threw std::bad_alloc: &quot;std::bad_alloc&quot;" type="run_error">error: the runner failed: threw std::bad_alloc: &quot;std::bad_alloc&quot;
</error>)xml"}},
    {.name = "a_forked_child_failing_exits_with_101",
     .arguments = {"--include-ignored", "--exact", "forks_a_child_that_fails", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test forks_a_child_that_fails ... ok", "test passes_last ... ok"}},
    // The interrupts every thread of the run blocks are not blocked in a child a check forks.
    {.name = "a_forked_child_ends_of_sigterm",
     .arguments = {"--include-ignored", "--exact", "terminates_a_forked_child", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test terminates_a_forked_child ... ok"},
     // ThreadSanitizer's fork may put the mask of before the fork back on the child after the fork handlers.
     .sanitizer_may_own = true},
    {.name = "a_forked_child_returning_ends_silently",
     .arguments = {"--include-ignored", "--exact", "forks_a_child_that_returns", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test forks_a_child_that_returns ... ok", "test passes_last ... ok"}},

    // Crashes: named, with the checks never run listed.
    {.name = "a_segmentation_fault_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "segfaults", "passes_last"},
     .fragment = "error: check 'segfaults' crashed: SIGSEGV (segmentation fault)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "a_stack_overflow_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "overflows_the_stack", "passes_last"},
     .fragment = "error: check 'overflows_the_stack' crashed: SIGSEGV (segmentation fault)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "a_division_by_zero_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "divides_by_zero", "passes_last"},
     .fragment = "error: check 'divides_by_zero' crashed: SIGFPE (arithmetic exception)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "an_abort_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "aborts", "passes_last"},
     .fragment = "error: check 'aborts' crashed: SIGABRT (aborted)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "a_failed_c_assert_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "fails_a_c_assert", "passes_last"},
     .fragment = "error: check 'fails_a_c_assert' crashed: SIGABRT (aborted)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "std_terminate_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "calls_terminate", "passes_last"},
     .fragment = "error: check 'calls_terminate' crashed: std::terminate",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "a_throw_during_unwinding_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "throws_during_unwinding",
                   "passes_last"},
     .fragment = "error: check 'throws_during_unwinding' crashed: std::terminate",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    // The exception's what() on the line after, escaped onto it and kept to the bound of a message.
    {.name = "an_uncaught_exception_is_shown_on_one_line_within_the_bound",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "terminates_with_a_long_what",
                   "passes_last"},
     .fragment = "error: check 'terminates_with_a_long_what' crashed: std::terminate\n"
                 "threw std::runtime_error: \"first\\n::error::injected mmm",
     .also = {"bytes omitted]mmm", "mmm last\"\n"},
     .absent = {"middle-mark", "\n::error::injected"},
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},

    // A crash after quick checks on one thread: the output held their lines, and the handler writes
    // them, and the name of the check that crashed, before its own line.
    after_quick_checks("a_signal_after_quick_checks_leaves_their_lines_first", "raises_sigusr1",
                       "test raises_sigusr1 ... ",
                       "error: check 'raises_sigusr1' crashed: SIGUSR1 (user-defined signal 1)"),
    after_quick_checks("std_terminate_after_quick_checks_leaves_their_lines_first", "calls_terminate",
                       "test calls_terminate ... ", "error: check 'calls_terminate' crashed: std::terminate"),
    after_quick_checks("std_exit_after_quick_checks_leaves_their_lines_first", "exits", "test exits ... ",
                       "error: check 'exits' ended the process"),
    after_quick_checks("std_quick_exit_after_quick_checks_leaves_their_lines_first", "quick_exits",
                       "test quick_exits ... ", "error: check 'quick_exits' ended the process"),

    // Hangs: a timeout and an interrupt end the run with a partial report.
    {.name = "a_check_past_its_timeout_ends_the_run",
     .arguments = {"--include-ignored", "--timeout", "0.5", "--exact", "passes_plainly", "sleeps_forever",
                   "passes_last"},
     .fragment = "error: check 'sleeps_forever' timed out after 0.5 s; the run ends here",
     .reported = {"test sleeps_forever ... FAILED", "timed out after 0.5 s"},
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    // A run ended early reports as a whole run does, with the `--slowest` list too.
    {.name = "a_run_ended_at_a_deadline_still_lists_the_slowest_checks",
     .arguments = {"--include-ignored", "--timeout", "0.2", "--slowest", "3", "--exact", "passes_plainly",
                   "sleeps_forever", "passes_last"},
     .threads = {1, 0},
     .fragment = "error: check 'sleeps_forever' timed out after 0.2 s; the run ends here",
     .also = {"s> sleeps_forever\n"}},
    {.name = "an_interrupt_ends_the_run_with_a_partial_report",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "sleeps_forever", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test sleeps_forever ... "},
     .fragment = "error: the run was interrupted",
     .reported = {"test passes_plainly ... ok", "test sleeps_forever ... FAILED", "interrupted while it ran"},
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "sigterm_ends_the_run_like_an_interrupt",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "sleeps_forever", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test sleeps_forever ... ", .interrupt_signal = SIGTERM},
     .fragment = "error: the run was interrupted",
     .reported = {"test passes_plainly ... ok", "test sleeps_forever ... FAILED"},
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "sighup_ends_the_run_like_an_interrupt",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "sleeps_forever", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test sleeps_forever ... ", .interrupt_signal = SIGHUP},
     .fragment = "error: the run was interrupted",
     .reported = {"test passes_plainly ... ok", "test sleeps_forever ... FAILED"},
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "an_interrupt_during_the_report_fails_the_whole_report",
     .arguments = {"--include-ignored", "--show-output", "--exact", "writes_a_lot"},
     .threads = {1, 0},
     .setup = {.read_delay = 300ms, .interrupt_after = "filler line 0\n"},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .also = {"test result: ok. 1 passed;"},
     .reported = {"test writes_a_lot ... ok", "filler line 19999"}},
    // A check's own handler or ignoring disposition of the interrupts, in place while one comes from outside,
    // never takes it from the run.
    {.name = "an_interrupt_while_a_check_handles_sigint_itself_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "handles_interrupts_and_sleeps", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test handles_interrupts_and_sleeps ... "},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .reported = {"test handles_interrupts_and_sleeps ... FAILED", "interrupted while it ran"}},
    {.name = "an_interrupt_while_a_check_ignores_sigint_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "ignores_interrupts_and_sleeps", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test ignores_interrupts_and_sleeps ... "},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .reported = {"test ignores_interrupts_and_sleeps ... FAILED", "interrupted while it ran"}},
    {.name = "sigterm_while_a_check_handles_it_itself_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "handles_interrupts_and_sleeps", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test handles_interrupts_and_sleeps ... ", .interrupt_signal = SIGTERM},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .reported = {"test handles_interrupts_and_sleeps ... FAILED"}},
    {.name = "sighup_while_a_check_ignores_it_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "ignores_interrupts_and_sleeps", "passes_last"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "test ignores_interrupts_and_sleeps ... ", .interrupt_signal = SIGHUP},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .reported = {"test ignores_interrupts_and_sleeps ... FAILED"}},
    {.name = "an_interrupt_while_a_check_handles_sigint_itself_ends_a_parallel_run",
     .arguments = {"--include-ignored", "--nocapture", "--format", "json", "--exact",
                   "handles_interrupts_and_sleeps", "passes_last"},
     .threads = {4, 0},
     .setup = {.interrupt_after = "the check's own handlers are in place\n"},
     .faulty = false,
     .fragment = "error: the run was interrupted",
     .also = {R"("event":"failed","name":"handles_interrupts_and_sleeps")"}},
    // Raised at the check's own thread, where every thread of the run blocks it, the interrupt is the run's.
    {.name = "an_interrupt_a_check_raises_at_its_own_handler_fails_the_run",
     .arguments = {"--include-ignored", "--exact", "raises_sigint_at_its_handler", "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .fragment = "error: the run was interrupted"},
    // A second SIGINT while the run's end writes a report that the reader keeps waiting ends it at once,
    // without the summary.
    {.name = "a_second_sigint_ends_the_run_at_once",
     .arguments = {"--include-ignored", "--show-output", "--exact", "writes_a_lot", "interrupts_the_run_twice"},
     .threads = {1, 0},
     .setup = {.read_delay = 500ms},
     .faulty = false,
     .fragment = "error: the run was interrupted again and ends at once",
     .absent = {"test result:"}},
    // An interrupt while the lines after the summary wait for a reader adds its own line after them.
    {.name = "an_interrupt_during_the_error_lines_is_still_reported",
     .arguments = {"--include-ignored", "--nocapture", "--max-fail", "1", "--exact", "interrupts_the_error_lines",
                   "passes_last"},
     .threads = {1, 0},
     .setup = {.error_read_delay = 700ms},
     .fragment = "note: not run: 'passes_last'\nerror: the run was interrupted\n",
     .also = {"test result: FAILED. 0 passed; 1 failed;"}},
    // A check's own interrupt handler or ignoring disposition lasts as long as the check.
    {.name = "an_interrupt_after_a_check_handled_interrupts_itself_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "handles_interrupts_itself", "sleeps_a_while"},
     .threads = {1, 2},
     .setup = {.interrupt_after = "handles_interrupts_itself ... ok"},
     .faulty = false,
     .fragment = "error: the run was interrupted"},
    {.name = "sigterm_after_a_check_ignored_interrupts_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "ignores_interrupts", "sleeps_a_while"},
     .threads = {1, 2},
     .setup = {.interrupt_after = "ignores_interrupts ... ok", .interrupt_signal = SIGTERM},
     .faulty = false,
     .fragment = "error: the run was interrupted"},
    {.name = "sighup_after_a_check_handled_interrupts_itself_ends_the_run",
     .arguments = {"--include-ignored", "--exact", "handles_interrupts_itself", "sleeps_a_while"},
     .threads = {1, 0},
     .setup = {.interrupt_after = "handles_interrupts_itself ... ok", .interrupt_signal = SIGHUP},
     .faulty = false,
     .fragment = "error: the run was interrupted"},
    {.name = "changed_interrupt_handling_is_put_back_with_a_note",
     .arguments = {"--include-ignored", "--show-output", "--exact", "handles_interrupts_itself",
                   "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the handling of SIGINT, SIGTERM, SIGHUP; the runner put it back"}},
    // Dispositions the runner takes over only from their default at the start.
    {.name = "a_sigalrm_handler_installed_before_the_run_is_left_alone",
     .arguments = {"--include-ignored", "--show-output", "--exact", "raises_sigalrm", "passes_last"},
     .threads = {1, 0},
     .setup = {.environment = own_sigalrm},
     .faulty = false,
     .status = success,
     .reported = {"test raises_sigalrm ... ok", "the program's own SIGALRM handler ran"}},
    {.name = "a_sighup_ignored_at_the_start_stays_ignored",
     .arguments = {"--include-ignored", "--exact", "sleeps_a_while", "passes_last"},
     .threads = {1, 0},
     .setup = {.shell_setup = "trap '' HUP", .interrupt_after = "test sleeps_a_while ... ", .interrupt_signal = SIGHUP},
     .faulty = false,
     .status = success,
     .reported = {"test sleeps_a_while ... ok", "test passes_last ... ok"}},
    {.name = "the_put_back_note_names_each_signal",
     .arguments = {"--include-ignored", "--show-output", "--exact", "ignores_assorted_signals", "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the handling of SIGUSR1, SIGRTMIN+3, SIGRTMAX; the runner put it back"}},
    {.name = "a_changed_signal_mask_is_put_back_with_a_note",
     .arguments = {"--include-ignored", "--show-output", "--exact", "blocks_signals", "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed its thread's signal mask; the runner put it back"}},
    {.name = "a_signal_a_check_blocked_still_names_a_later_check",
     .arguments = {"--include-ignored", "--exact", "blocks_signals", "raises_sigusr1", "passes_last"},
     .threads = {1, 0},
     .fragment = "error: check 'raises_sigusr1' crashed: SIGUSR1 (user-defined signal 1)",
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "a_crash_after_a_check_reset_the_crash_signals_is_named",
     .arguments = {"--include-ignored", "--exact", "resets_crash_signals", "segfaults_later", "passes_last"},
     // Alone on its thread: a check running beside the change would meet the signal's default action.
     .threads = {1, 0},
     .fragment = "error: check 'segfaults_later' crashed: SIGSEGV (segmentation fault)",
     .reported_sequentially = {"note: not run: 'passes_last'"},
     .sanitizer_may_own = true},
    {.name = "a_signal_after_a_check_reset_its_handling_is_named",
     .arguments = {"--include-ignored", "--exact", "resets_crash_signals", "raises_sigusr1", "passes_last"},
     // Alone on its thread: a check running beside the change would meet the signal's default action.
     .threads = {1, 0},
     .fragment = "error: check 'raises_sigusr1' crashed: SIGUSR1 (user-defined signal 1)",
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "an_alarm_names_the_running_check",
     .arguments = {"--include-ignored", "--exact", "alarms", "passes_last"},
     .fragment = "SIGALRM (alarm clock)",
     .also = {"'alarms'"},
     .reported_sequentially = {"note: not run: 'passes_last'"}},
    {.name = "crash_lines_escape_hostile_names",
     .arguments = {"--include-ignored", "--exact", "crash\u0085\u202ename\xff", "not\u200erun\x9b"},
     .threads = {1, 0},
     .fragment = R"(error: check 'crash\u{85}\u{202e}name\xff' crashed: SIGUSR1 (user-defined signal 1))",
     .also = {"note: not run: 'not\\u{200e}run\\x9b'"}},
    {.name = "sigusr1_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigusr1", "passes_last"},
     .fragment = "error: check 'raises_sigusr1' crashed: SIGUSR1 (user-defined signal 1)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigusr2_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigusr2", "passes_last"},
     .fragment = "error: check 'raises_sigusr2' crashed: SIGUSR2 (user-defined signal 2)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigalrm_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigalrm", "passes_last"},
     .fragment = "error: check 'raises_sigalrm' crashed: SIGALRM (alarm clock)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigvtalrm_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigvtalrm", "passes_last"},
     .fragment = "error: check 'raises_sigvtalrm' crashed: SIGVTALRM (virtual timer expired)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigprof_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigprof", "passes_last"},
     .fragment = "error: check 'raises_sigprof' crashed: SIGPROF (profiling timer expired)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigxcpu_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigxcpu", "passes_last"},
     .fragment = "error: check 'raises_sigxcpu' crashed: SIGXCPU (CPU time limit exceeded)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigxfsz_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigxfsz", "passes_last"},
     .fragment = "error: check 'raises_sigxfsz' crashed: SIGXFSZ (file size limit exceeded)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigsys_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigsys", "passes_last"},
     .fragment = "error: check 'raises_sigsys' crashed: SIGSYS (bad system call)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigtrap_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigtrap", "passes_last"},
     .fragment = "error: check 'raises_sigtrap' crashed: SIGTRAP (trace or breakpoint trap)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigquit_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigquit", "passes_last"},
     .fragment = "error: check 'raises_sigquit' crashed: SIGQUIT (quit)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigio_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigio", "passes_last"},
     .fragment = "error: check 'raises_sigio' crashed: SIGIO (I/O possible)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigpwr_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigpwr", "passes_last"},
     .fragment = "error: check 'raises_sigpwr' crashed: SIGPWR (power failure)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigstkflt_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigstkflt", "passes_last"},
     .fragment = "error: check 'raises_sigstkflt' crashed: SIGSTKFLT (stack fault)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigrtmin_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigrtmin", "passes_last"},
     .fragment = "error: check 'raises_sigrtmin' crashed: SIGRTMIN (real-time signal)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigrtmin_plus_3_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigrtmin_plus_3", "passes_last"},
     .fragment = "error: check 'raises_sigrtmin_plus_3' crashed: SIGRTMIN+3 (real-time signal)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "sigrtmax_is_named",
     .arguments = {"--include-ignored", "--exact", "passes_plainly", "raises_sigrtmax", "passes_last"},
     .fragment = "error: check 'raises_sigrtmax' crashed: SIGRTMAX (real-time signal)",
     .reported_sequentially = {"test passes_plainly ... ok", "note: not run: 'passes_last'"}},
    {.name = "an_interrupt_ends_a_parallel_run",
     .arguments = {"--include-ignored", "--format", "json", "--exact", "sleeps_forever"},
     .threads = {4, 0},
     .setup = {.interrupt_after = R"("name":"sleeps_forever")"},
     .fragment = "error: the run was interrupted"},
    {.name = "standard_input_is_at_its_end",
     .arguments = {"--include-ignored", "--exact", "reads_standard_input"},
     .setup = {.timeout = 10s, .open_input = true},
     .faulty = false,
     .status = success,
     .reported = {"test reads_standard_input ... ok"}},

    // Resources.
    // One thread holds its result lines a few milliseconds: a line longer than the held text goes out
    // whole, after the lines held before it, and the lines after it follow.
    {.name = "a_result_line_longer_than_the_held_text_comes_out_whole",
     .arguments = {"--format", "json", "--show-output", "--include-ignored", "--exact", "passes_plainly",
                   "fails_plainly", "writes_a_lot", "passes_last"},
     .threads = {1, 0},
     .fragment = "filler line 19998\\nfiller line 19999\\n\"}\n",
     .also = {R"({"type":"test","event":"ok","name":"passes_plainly",)",
              R"({"type":"test","event":"ok","name":"passes_last",)"}},
    {.name = "captured_output_is_bounded",
     .arguments = {"--include-ignored", "--exact", "writes_100_megabytes"},
     .fragment = " bytes omitted]",
     .reported = {"head of the output", "tail of the output"},
     .max_peak_growth_kib = bounded_capture_growth_kib},
    {.name = "an_assertion_on_30_megabyte_operands_is_reported_bounded",
     .arguments = {"--include-ignored", "--exact", "compares_huge_texts", "passes_last"},
     .fragment = "[29983618 bytes omitted]",
     .reported = {"test compares_huge_texts ... FAILED", "test passes_last ... ok"},
     .max_peak_growth_kib = bounded_operand_growth_kib,
     .max_output_bytes = 100'000},
    {.name = "the_capture_limit_keeps_head_and_tail",
     .arguments = {"--include-ignored", "--show-output", "--capture-limit", "40", "--exact", "writes_a_lot"},
     .faulty = false,
     .status = success,
     // 20000 lines `filler line N` of 348890 bytes: the first and the last 20 bytes stay.
     .reported = {"filler line 0", "filler", "[348850 bytes omitted]", "8", "filler line 19999"}},
    {.name = "a_changed_working_directory_is_put_back",
     .arguments = {"--include-ignored", "--show-output", "--exact", "changes_directory",
                   "finds_the_directory"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the working directory; the runner put it back",
                  "test finds_the_directory ... ok"}},
    {.name = "a_changed_umask_is_put_back",
     .arguments = {"--include-ignored", "--show-output", "--exact", "changes_umask", "finds_the_umask"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the umask; the runner put it back", "test finds_the_umask ... ok"}},
    // After the thread's first check, which the runner always follows with a full query: in a one-thread run
    // the quick look after every check (the working directory, SIGINT's handling, the thread's mask) sees the
    // change and names the check that made it.
    {.name = "a_directory_change_after_the_first_check_is_put_back",
     .arguments = {"--include-ignored", "--show-output", "--exact", "passes_plainly", "changes_directory",
                   "finds_the_directory"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the working directory; the runner put it back",
                  "test finds_the_directory ... ok"}},
    {.name = "a_handling_change_after_the_first_check_is_put_back",
     .arguments = {"--include-ignored", "--show-output", "--exact", "passes_plainly",
                   "handles_interrupts_itself", "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the handling of SIGINT, SIGTERM, SIGHUP; the runner put it back"}},
    {.name = "a_mask_change_after_the_first_check_is_put_back",
     .arguments = {"--include-ignored", "--show-output", "--exact", "passes_plainly", "blocks_signals",
                   "raises_sigusr1"},
     .threads = {1, 0},
     .fragment = "error: check 'raises_sigusr1' crashed: SIGUSR1 (user-defined signal 1)"},
    // Raw system calls, which no function of the C library sees: a look after the check, the periodic query
    // after a later one, or the one after the run puts the change back.
    {.name = "a_raw_directory_change_is_put_back_by_the_safety_net",
     .arguments = {"--include-ignored", "--show-output", "--exact", "passes_plainly",
                   "changes_directory_raw"},
     .faulty = false,
     .status = success,
     .fragment = "changed the working directory; the runner put it back"},
    {.name = "a_raw_handling_change_is_put_back_by_the_safety_net",
     .arguments = {"--include-ignored", "--show-output", "--exact", "passes_plainly", "ignores_sigint_raw"},
     .faulty = false,
     .status = success,
     .fragment = "changed the handling of SIGINT; the runner put it back",
     // A sanitizer that keeps its own table of handlers answers from it, and never sees the raw change.
     .sanitizer_may_own = true},
    // The periodic query comes during the run: the check that outlasts its interval carries the note
    // (`note: check ...`), not the query after the run (`note: a check ...`).
    {.name = "a_raw_directory_change_is_found_during_the_run",
     .arguments = {"--include-ignored", "--show-output", "--exact", "changes_directory_raw",
                   "outlasts_the_safety_net"},
     .faulty = false,
     .status = success,
     .fragment = "note: check changed the working directory; the runner put it back"},
    {.name = "a_changed_environment_is_noted",
     .arguments = {"--include-ignored", "--show-output", "--exact", "changes_environment", "passes_last"},
     .threads = {1, 0},
     .faulty = false,
     .status = success,
     .reported = {"note: check changed the environment; it stays changed for the checks after it"}},
    // The environment is compared where no check runs: under ThreadSanitizer a worker that read `environ`
    // after its quick check, while another check replaced it, would be reported as a data race.
    {.name = "a_check_replacing_the_environment_races_with_no_runner_thread",
     .arguments = {"--include-ignored", "--exact", "replaces_the_environment", "passes_quickly_4",
                   "passes_quickly_5", "passes_quickly_6"},
     .threads = {4, 0},
     .faulty = false,
     .status = success,
     .absent = {"ThreadSanitizer"},
     .reported = {"test replaces_the_environment ... ok"}},

    // Report writes that fail.
    {.name = "a_full_output_fails_the_run",
     .arguments = {"--exact", "passes_plainly"},
     .threads = {1, 0},
     .setup = {.output = Output::Full},
     .fragment = "error: the report could not be written: No space left on device"},
    {.name = "a_closed_output_fails_the_run",
     .arguments = {"--exact", "passes_plainly"},
     .threads = {1, 0},
     .setup = {.output = Output::Closed},
     .fragment = "error: the report could not be written: Bad file descriptor"},
    {.name = "a_reader_gone_fails_the_run_without_a_signal",
     .arguments = {"--exact", "passes_plainly"},
     .threads = {1, 0},
     .setup = {.output = Output::DeadPipe}},
    // Non-blocking and full from the start: every write waits until the reader takes some.
    {.name = "a_full_non_blocking_output_waits_for_its_reader",
     .arguments = {"--include-ignored", "--show-output", "--exact", "writes_a_lot", "passes_last"},
     .setup = {.output = Output::NonBlockingPipe, .read_delay = 500ms},
     .faulty = false,
     .status = success,
     .fragment = "filler line 0\n",
     .also = {"filler line 19999\n"},
     .reported = {"test writes_a_lot ... ok", "test passes_last ... ok"}},
    {.name = "a_full_non_blocking_output_waits_for_its_reader_under_isolation",
     .arguments = {"--isolate", "--include-ignored", "--show-output", "--exact", "writes_a_lot",
                   "passes_last"},
     .setup = {.output = Output::NonBlockingPipe, .read_delay = 500ms},
     .faulty = false,
     .status = success,
     .fragment = "filler line 0\n",
     .also = {"filler line 19999\n"},
     .reported = {"test writes_a_lot ... ok", "test passes_last ... ok"}},
    {.name = "a_listing_to_a_full_output_fails",
     .arguments = {"--list"},
     .threads = {1, 0},
     .setup = {.output = Output::Full},
     .faulty = false,
     .fragment = "error: the report could not be written: No space left on device"},
    {.name = "without_descriptor_copies_a_rejected_command_line_is_still_reported",
     .arguments = {"--bogus"},
     .threads = {1, 0},
     .setup = {.shell_setup = "ulimit -n 4"},
     .fragment = "error: unknown option '--bogus'",
     .sanitizer_may_own = true},
    {.name = "without_descriptor_copies_a_run_is_still_reported",
     .arguments = {"--exact", "passes_plainly", "fails_plainly"},
     .setup = {.shell_setup = "ulimit -n 4"},
     .reported = {"test passes_plainly ... ok", "test fails_plainly ... FAILED"},
     // A sanitizer needs descriptors of its own (to check dynamic types, say) that the limit denies.
     .sanitizer_may_own = true},

    // Descriptors the runner keeps for itself, which a check closes or replaces.
    {.name = "a_check_finds_no_descriptor_of_the_runner_among_the_low_numbers",
     .arguments = {"--include-ignored", "--exact", "finds_only_the_standard_descriptors_low", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test finds_only_the_standard_descriptors_low ... ok", "test passes_last ... ok"}},
    {.name = "a_check_that_closes_every_descriptor_leaves_the_report_on_the_output",
     .arguments = {"--include-ignored", "--exact", "closes_every_descriptor", "passes_last"},
     .faulty = false,
     .status = success,
     .reported = {"test closes_every_descriptor ... ok", "test passes_last ... ok"},
     .gets_a_file = true},
    {.name = "a_failing_run_whose_check_closes_every_descriptor_fails",
     .arguments = {"--include-ignored", "--exact", "closes_every_descriptor", "fails_plainly", "passes_last"},
     .fragment = "plain failure",
     .reported = {"test closes_every_descriptor ... ok", "test fails_plainly ... FAILED",
                  "test passes_last ... ok"},
     .gets_a_file = true},
    {.name = "a_check_that_replaces_the_runners_output_leaves_the_report_on_the_output",
     .arguments = {"--include-ignored", "--exact", "replaces_the_runners_output", "passes_last"},
     .faulty = false,
     .status = success,
     .fragment = "note: a check closed or replaced the runner's copy of the standard output; the report "
                 "continues on descriptor 1",
     .reported = {"test replaces_the_runners_output ... ok", "test passes_last ... ok"},
     .gets_a_file = true},
    {.name = "a_failing_run_whose_check_replaces_the_runners_output_fails",
     .arguments = {"--include-ignored", "--exact", "replaces_the_runners_output", "fails_plainly",
                   "passes_last"},
     .fragment = "plain failure",
     .reported = {"test replaces_the_runners_output ... ok", "test fails_plainly ... FAILED",
                  "test passes_last ... ok"},
     .gets_a_file = true},
    // A crash names the checks it ends on other threads, and lists the checks not run a few to a line, and
    // a bounded number of lines.
    {.name = "a_crash_names_the_checks_still_running_and_lists_those_not_run_in_bounded_lines",
     .arguments = {"--include-ignored"},
     .threads = {2, 0},
     .fragment = "error: check 'crashes_beside_a_sleeper' crashed: SIGUSR1 (user-defined signal 1)\n"
                 "note: still running on other threads: 'sleeps_beside_a_crash'\n"
                 "note: not run: 'exits_beside_a_sleeper', 'passes_plainly', 'fails_plainly', ",
     .also = {",\n  'passes_quickly_", " more\n"},
     .max_error_line_bytes = 110},
    // The report of a run stopped early lists the checks not run the same way.
    {.name = "a_failure_limit_lists_the_checks_not_run_in_bounded_lines",
     .arguments = {"--include-ignored", "--skip", "beside_a", "--max-fail", "1"},
     .threads = {1, 0},
     .fragment = "note: the run reached its limit of 1 failed check: no further check started\n"
                 "note: not run: 'passes_quickly_1', 'passes_quickly_2', ",
     .also = {",\n  '", " more\n"},
     .max_error_line_bytes = 110},
    {.name = "an_exit_names_the_checks_still_running",
     .arguments = {"--include-ignored", "--exact", "sleeps_beside_a_crash", "exits_beside_a_sleeper",
                   "passes_last"},
     .threads = {2, 0},
     .fragment = "error: check 'exits_beside_a_sleeper' ended the process\n"
                 "note: still running on other threads: 'sleeps_beside_a_crash'\n"},
    {.name = "under_a_small_descriptor_limit_a_check_that_closes_every_descriptor_leaves_the_report",
     .arguments = {"--include-ignored", "--exact", "closes_every_descriptor", "fails_plainly", "passes_last"},
     .setup = {.shell_setup = "ulimit -n 64"},
     .fragment = "plain failure",
     .reported = {"test closes_every_descriptor ... ok", "test fails_plainly ... FAILED",
                  "test passes_last ... ok"},
     .gets_a_file = true},
};

/// A row whose runs need what a sanitizer cannot give: a small address space for its threads.
constexpr Row worker_limit_row = {
    .name = "workers_that_cannot_start_leave_the_run_to_the_others",
    .arguments = {"--exact", "passes_plainly", "fails_plainly", "passes_last"},
    .threads = {4, 0},
    .setup = {.shell_setup = "ulimit -s 4000000 && ulimit -v 3000000"},
    .fragment = "worker threads could be started",
    .reported = {"test passes_plainly ... ok", "test fails_plainly ... FAILED", "test passes_last ... ok"}};

/// Returns whether `text` holds `line` as a whole line exactly once, so that a report printed twice (by a
/// forked child, say) shows.
bool has_line(std::string_view text, std::string_view line) {
    // Counts the hits that fill a line from end to end and leaves the others out. `line` must not
    // be empty: an empty text is found at once wherever the search starts, so `at` would stop
    // moving and the loop would not end.
    std::size_t count = 0;
    std::size_t at = 0;
    while ((at = text.find(line, at)) != std::string_view::npos) {
        // The test for 0 has to come first, because at the start of the text there is no character
        // before the hit to look at.
        const bool starts = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n')) {
            ++count;
        }
        // Going on behind the hit skips no whole line as long as `line` holds no line break, which
        // is true of the texts in the table: a whole line begins after a line break, and so not
        // inside a hit.
        at = end;
    }
    return count == 1;
}

// Counts hits anywhere in the text, also in the middle of a line. The search goes on one character
// after each hit, so overlapping hits count too: "aa" is found twice in "aaa". Callers that mean
// the start of a line put a line break in front of `part`.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void judge(const Row& row, unsigned threads, const Finished& outcome, long baseline_peak_kib) {
    const std::string context = " (" + std::to_string(threads) + " threads)\n--- stdout ---\n" + outcome.out +
                                "\n--- stderr ---\n" + outcome.err;
    if (row.faulty) {
        harness::assert_true(outcome.status != success, "a faulty selection never passes" + context);
    }
    harness::assert_true(count_of(outcome.out, "test result:") <= 1, "at most one summary" + context);
    if (outcome.status == success) {
        harness::assert_eq(count_of(outcome.out, "\ntest result: ok."), std::size_t{1},
                           "a passing run ends with its summary" + context);
    }
    if (row.max_peak_growth_kib > 0) {
        const long allowed = baseline_peak_kib + row.max_peak_growth_kib;
        harness::assert_true(outcome.peak_kib <= allowed, "peak memory " + std::to_string(outcome.peak_kib) +
                                                              " KiB within " + std::to_string(allowed) +
                                                              " KiB" + context);
    }
    if (row.max_output_bytes > 0) {
        harness::assert_true(outcome.out.size() <= row.max_output_bytes,
                             "the output of " + std::to_string(outcome.out.size()) + " bytes within " +
                                 std::to_string(row.max_output_bytes) + context.substr(0, 200));
    }
    for (std::size_t start = 0; row.max_error_line_bytes > 0 && start < outcome.err.size();) {
        const std::size_t end = std::min(outcome.err.find('\n', start), outcome.err.size());
        harness::assert_true(end - start <= row.max_error_line_bytes,
                             "a line of the standard error within " +
                                 std::to_string(row.max_error_line_bytes) + " bytes" + context);
        start = end + 1;
    }
    if (under_sanitizer && row.sanitizer_may_own) {
        return;
    }
    harness::assert_eq(outcome.status, row.status, "exit status" + context);
    const std::string all = outcome.out + "\n" + outcome.err;
    if (!row.fragment.empty()) {
        harness::assert_true(all.find(row.fragment) != std::string::npos,
                             "the message holds '" + std::string(row.fragment) + "'" + context);
    }
    for (const std::string_view part : row.also.view()) {
        harness::assert_true(all.find(part) != std::string::npos,
                             "the message holds '" + std::string(part) + "'" + context);
    }
    for (const std::string_view part : row.absent.view()) {
        harness::assert_true(all.find(part) == std::string::npos,
                             "the output lacks '" + std::string(part) + "'" + context);
    }
    std::size_t previous = 0;
    for (const std::string_view line : row.reported.view()) {
        harness::assert_true(has_line(outcome.out, line),
                             "the line '" + std::string(line) + "' once" + context);
        if (row.in_order) {
            const std::size_t at = outcome.out.find(line);
            harness::assert_true(at >= previous,
                                 "the line '" + std::string(line) + "' after the one before" + context);
            previous = at;
        }
    }
    if (threads == 1) {
        for (const std::string_view line : row.reported_sequentially.view()) {
            harness::assert_true(has_line(all, line), "the line '" + std::string(line) + "' once" + context);
        }
    }
}

/// Returns `setup` with the fixture's ThreadSanitizer options, if any, told not to report threads left
/// running: a run the runner ends early leaves its stuck threads behind on purpose, which the sanitizer
/// would turn into a status of its own. `storage` holds the changes, the setup's own (two at most) first.
Launch fixture_launch(const Launch& setup, std::string& options, std::array<EnvironmentChange, 4>& storage,
                      std::string_view file = {}) {
    Launch launch = setup;
    std::size_t changes = 0;
    for (const EnvironmentChange& change : setup.environment) {
        storage.at(changes++) = change;
    }
    if (const char* tsan = std::getenv("TSAN_OPTIONS"); tsan != nullptr) {
        options = std::string(tsan) + ":report_thread_leaks=0";
        storage[changes++] = {.name = "TSAN_OPTIONS", .value = options};
    }
    if (!file.empty()) {
        storage[changes++] = {.name = "FAULT_FIXTURE_FILE", .value = file};
    }
    if (changes > 0) {
        launch.environment = std::span(storage.data(), changes);
    }
    return launch;
}

/// A new temporary folder, removed with what it holds when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // A string of its own and not a literal, because mkdtemp writes the name it chose over the
        // six X characters. The name is new each time, so checks that run side by side do not
        // share a folder.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "harness-containment-XXXXXX").string();
        harness::assert_true(::mkdtemp(pattern.data()) != nullptr, "mkdtemp '" + pattern + "'");
        // Only now does the text hold the real name. If the assertion above throws, the destructor
        // does not run, as the object was never complete, so the empty path is not handed to
        // remove_all.
        path_ = pattern;
    }
    // Neither copied nor moved: two objects with the same path would both remove the folder, the
    // first of them while the other still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    TemporaryFolder(TemporaryFolder&&) = delete;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder() {
        // The overload with an error code reports a failed removal there and does not throw. An
        // exception that left a destructor would end this process through std::terminate, and with
        // it all the checks still to come. A folder that cannot be removed is left behind without
        // a word.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// A file that does not exist or cannot be opened reads as an empty text, so a caller cannot tell
// it from an empty file. The whole file is held in memory, which suits the small files the checks
// write.
std::string contents_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Holds the file a check wrote to against the report: none of the runner's lines may have gone there.
void judge_file(const std::filesystem::path& file, unsigned threads, const Finished& outcome) {
    // Read after the fixture has ended and before the caller's TemporaryFolder goes, since that
    // takes the file with it.
    const std::string written = contents_of(file);
    const std::string context = " (" + std::to_string(threads) + " threads)\n--- file ---\n" + written +
                                "\n--- stdout ---\n" + outcome.out + "\n--- stderr ---\n" + outcome.err;
    // These are the lines written after a check has closed or replaced descriptors: the results of
    // the later checks, and the summary. The result is left off, so that "ok" and "FAILED" are
    // both caught. A new row with a file whose later checks have other names needs them added
    // here, or their lines would go unnoticed.
    for (const std::string_view part : {"test result:", "test passes_last", "test fails_plainly"}) {
        harness::assert_true(written.find(part) == std::string::npos,
                             "the check's file holds no '" + std::string(part) + "'" + context);
    }
    // The counterpart of the loop above: a report that reached neither the file nor the output
    // would pass there and fails here. In contrast to judge(), exactly one summary is asked for
    // even when the run fails, so the text stops before "ok" or "FAILED".
    harness::assert_eq(count_of(outcome.out, "\ntest result: "), std::size_t{1},
                       "the summary is on the standard output" + context);
}

/// One run of a row: its thread count, the file it got (if any) and what it left behind.
struct RowRun {
    unsigned threads;
    std::unique_ptr<TemporaryFolder> folder;
    std::string file;
    std::future<Finished> outcome;
};

void check_row(const Row& row) {
    long baseline_peak_kib = 0;
    if (row.max_peak_growth_kib > 0) {
        std::string options;
        std::array<EnvironmentChange, 4> change;
        constexpr std::array<std::string_view, 2> empty_run{"--exact", "passes_plainly"};
        baseline_peak_kib =
            harness_tests::launch(fixture, empty_run, fixture_launch({}, options, change)).peak_kib;
    }
    // The runs of a row are apart from each other, so they wait out their delays and deadlines at once.
    std::vector<RowRun> runs;
    for (const unsigned threads : row.threads) {
        if (threads == 0) {
            break;
        }
        RowRun run{.threads = threads, .folder = {}, .file = {}, .outcome = {}};
        if (row.gets_a_file) {
            run.folder = std::make_unique<TemporaryFolder>();
            run.file = (run.folder->path() / "check-file").string();
        }
        run.outcome = std::async(std::launch::async, [&row, threads, file = run.file] {
            std::vector<std::string_view> arguments(row.arguments.view().begin(), row.arguments.view().end());
            const std::string count = std::to_string(threads);
            arguments.emplace_back("--test-threads");
            arguments.emplace_back(count);
            std::string options;
            std::array<EnvironmentChange, 4> change;
            return harness_tests::launch(fixture, arguments,
                                         fixture_launch(row.setup, options, change, file));
        });
        runs.push_back(std::move(run));
    }
    for (RowRun& run : runs) {
        const Finished outcome = run.outcome.get();
        judge(row, run.threads, outcome, baseline_peak_kib);
        if (row.gets_a_file) {
            judge_file(run.file, run.threads, outcome);
        }
    }
}

// Turns a row number into a function without parameters, which is the form the entry of a check is
// built from below. Each index makes a function of its own, so a row needs no state passed in at
// run time.
template <std::size_t Index>
void run_row() {
    check_row(rows[Index]);
}

void workers_that_cannot_start() {
    // The condition is why this row stands outside the table, whose rows are run in every build.
    // Under a sanitizer the check passes and leaves a note in its place.
    if (under_sanitizer) {
        harness::out() << "note: a sanitizer needs more address space than the limit leaves\n";
        return;
    }
    // `ulimit` counts both limits in KiB. glibc takes the default stack size of a new thread from
    // the stack limit, so each worker would need 4000000 KiB of address space where the process
    // may have only 3000000 in all, and cannot start. The three checks must still be run and
    // reported.
    check_row(worker_limit_row);
}

/// Interrupts the same run many times, at two moments: as the report starts, which may be before the watchdog
/// runs, and while a check sleeps. A lost interrupt hangs the run, which the launch's deadline turns into a
/// failure.
void an_interrupt_is_never_lost() {
    constexpr int runs = 200;
    constexpr std::array<std::string_view, 2> moments{"running 3 tests\n", "test sleeps_forever ... "};
    constexpr std::array<std::string_view, 7> arguments{
        "--include-ignored", "--exact", "passes_plainly", "sleeps_forever", "passes_last",
        "--test-threads",    "1"};
    // ThreadSanitizer waits a second at every exit unless told not to.
    std::string options;
    EnvironmentChange change;
    if (const char* tsan = std::getenv("TSAN_OPTIONS"); tsan != nullptr) {
        options = std::string(tsan) + ":report_thread_leaks=0:atexit_sleep_ms=0";
        change = {.name = "TSAN_OPTIONS", .value = options};
    }
    // A few runs at a time: each mostly waits for its runner to start and to end.
    constexpr int at_once = 4;
    for (int first = 0; first < runs; first += at_once) {
        std::array<std::future<Finished>, at_once> outcomes;
        for (int run = first; run < first + at_once; ++run) {
            outcomes.at(static_cast<std::size_t>(run - first)) = std::async(std::launch::async, [&, run] {
                Launch launch{.timeout = 20s,
                              .interrupt_after = moments[static_cast<std::size_t>(run) % moments.size()],
                              .interrupt_pause = 0ms};
                if (!options.empty()) {
                    launch.environment = std::span(&change, 1);
                }
                return harness_tests::launch(fixture, arguments, launch);
            });
        }
        for (int run = first; run < first + at_once; ++run) {
            const Finished outcome = outcomes.at(static_cast<std::size_t>(run - first)).get();
            const std::string context = " (run " + std::to_string(run) + ")\n--- stdout ---\n" + outcome.out +
                                        "\n--- stderr ---\n" + outcome.err;
            harness::assert_eq(outcome.status, failure, "exit status" + context);
            harness::assert_true(outcome.err.find("error: the run was interrupted") != std::string::npos,
                                 "the run was interrupted" + context);
        }
    }
}

/// Crashes eight checks at once, in several runs: the first crash's line always comes whole, never cut
/// short by the end another crash makes meanwhile.
void concurrent_crashes_leave_the_first_crash_line() {
    constexpr int runs = 30;
    constexpr std::array<std::string_view, 12> arguments{
        "--include-ignored", "--exact",           "crashes_at_once_1", "crashes_at_once_2",
        "crashes_at_once_3", "crashes_at_once_4", "crashes_at_once_5", "crashes_at_once_6",
        "crashes_at_once_7", "crashes_at_once_8", "--test-threads",    "8"};
    std::string options;
    std::array<EnvironmentChange, 4> change;
    for (int run = 0; run < runs; ++run) {
        const Finished outcome = harness_tests::launch(fixture, arguments, fixture_launch({}, options, change));
        const std::string context = " (run " + std::to_string(run) + ")\n--- stdout ---\n" + outcome.out +
                                    "\n--- stderr ---\n" + outcome.err;
        harness::assert_eq(outcome.status, failure, "exit status" + context);
        harness::assert_true(outcome.err.starts_with("error: check 'crashes_at_once_"),
                             "the line names a crashing check" + context);
        harness::assert_eq(count_of(outcome.err, "' crashed: SIGUSR1 (user-defined signal 1)\n"), std::size_t{1},
                           "one whole crash line" + context);
    }
}

/// Runs two checks with the default thread count, the first long enough for more workers to start: on one
/// CPU of the affinity mask they share one thread, on several (where this process has them) they do not.
void the_default_thread_count_follows_the_affinity_mask() {
    // Leaves out --test-threads on purpose: the count the runner picks by itself is what is
    // tested. The exit status gives the answer, as the second check passes on the thread the first
    // one noted and fails on another.
    constexpr std::array<std::string_view, 4> arguments{"--include-ignored", "--exact", "notes_its_thread",
                                                        "runs_on_the_noted_thread"};
    // `$$` is the process id of the shell that runs the setup, so taskset changes the affinity of
    // the shell itself. A process hands its affinity mask on through fork and exec, which is how
    // the limit reaches the fixture. The message of taskset is dropped, so that it does not get
    // into the captured output.
    const Finished pinned =
        harness_tests::launch(fixture, arguments, Launch{.shell_setup = "taskset -pc 0 $$ > /dev/null"});
    harness::assert_eq(pinned.status, success,
                       "one thread on one CPU\n--- stdout ---\n" + pinned.out + "\n--- stderr ---\n" +
                           pinned.err);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // The second half needs at least two CPUs; on one, a single thread would be right and there is
    // nothing to compare. The mask is looked at only if the call worked: it fails, for instance,
    // where the kernel's mask is larger than a cpu_set_t, and the check then ends with the first
    // half.
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 1) {
        // Launched without a setup, so the fixture inherits the affinity of this process, the one
        // just counted.
        const Finished spread = harness_tests::launch(fixture, arguments);
        // A failing run is the wanted outcome here: it shows that the second check ran on another
        // thread than the first. A pass would mean that the runner used one thread although it had
        // several CPUs.
        harness::assert_eq(spread.status, failure,
                           "two threads on several CPUs\n--- stdout ---\n" + spread.out +
                               "\n--- stderr ---\n" + spread.err);
    }
}

// The checks made from rows have no function of their own in the source to point to, so all of
// them give this one place as their location, with the same line and column for start and end. A
// failing row is found by its name.
constexpr std::source_location table_location = std::source_location::current();

template <std::size_t... Index>
constexpr auto checks_of(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::Check{.name = rows[Index].name,
                                     .source_file = table_location.file_name(),
                                     .start_line = table_location.line(),
                                     .start_column = table_location.column(),
                                     .end_line = table_location.line(),
                                     .end_column = table_location.column(),
                                     .entry = harness::entry<&run_row<Index>>}...,
                      harness::check<&workers_that_cannot_start>(worker_limit_row.name),
                      harness::check<&an_interrupt_is_never_lost>("an_interrupt_is_never_lost"),
                      harness::check<&concurrent_crashes_leave_the_first_crash_line>(
                          "concurrent_crashes_leave_the_first_crash_line"),
                      harness::check<&the_default_thread_count_follows_the_affinity_mask>(
                          "the_default_thread_count_follows_the_affinity_mask")};
}

// The index sequence is made from the size of `rows`, so a new row is picked up without being
// registered anywhere. A new check with a function of its own does need a line in checks_of().
constexpr auto checks = checks_of(std::make_index_sequence<std::size(rows)>{});

} // namespace

// The same harness that is under test also runs these checks and gives this program its exit
// status. The faults themselves happen in the launched fixture, so a crash there ends a child
// process and leaves the remaining rows to run.
int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
