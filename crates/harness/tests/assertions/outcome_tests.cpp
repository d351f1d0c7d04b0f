// Drives the outcome fixture in every format, in one process and under --isolate: non-fatal failures all
// reported in order, a fatal one ending its check, skips reported as ignored with their reasons, contexts
// under their failures, the failures past the kept hundred counted in a note, the first skip's reason.
#include "harness/harness.hpp"

#include "json_reader.hpp"
#include "launch.hpp"
#include "text.hpp"
#include "xml_reader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

constexpr std::string_view fixture = HARNESS_OUTCOME_FIXTURE;
// Ends in the colon that comes before a position; the JSON comparison cuts that last character off
// to get the bare file name.
constexpr std::string_view at = "crates/harness/tests/assertions/outcome_fixture.cpp:";

// Builds the start of a report: located("16:25", "assertion failed: second") gives the fixture's
// path, then `:16:25: assertion failed: second`.
std::string located(std::string_view position, std::string_view rest) {
    return std::string(at) + std::string(position) + ": " + std::string(rest);
}

/// One check of the fixture and what every format must show of it.
struct Outcome {
    // The views point at string literals in outcomes(), so they stay valid when an Outcome is
    // copied. The failures are put together at run time and therefore own their text.
    std::string_view name;
    /// `F` failed, `i` ignored, `.` passed: the terse mark.
    char mark;
    /// The reason an ignored check shows.
    std::string_view reason{};
    /// The reports of its failed assertions, in order, each after its location.
    std::vector<std::string> failures{};
    /// A last line of the report that belongs to no assertion.
    std::string_view tail{};
    /// What it wrote.
    std::string_view output{};
};

/// The failures of `expects_101_times`: the first hundred of its 101, in order.
std::vector<std::string> first_hundred_failures() {
    // Has to agree with the number of failures the runner keeps for a check. The fixture fails 101
    // times, and 101 - 100 gives the `1 more` in that check's tail.
    constexpr int kept = 100;
    std::vector<std::string> failures;
    failures.reserve(kept);
    for (int index = 0; index < kept; ++index) {
        // One call in a loop makes all these failures, so they share a position and differ only in
        // the left value, from 0 to 99.
        failures.push_back(located(
            "72:27", "assertion `left == right` failed\n  left: " + std::to_string(index) + "\n right: -1"));
    }
    return failures;
}

// The expected results, in the order of the fixture's own table. The reports are compared whole or
// index by index, so the order matters as much as the content. The 17 entries are 9 failed, 7
// ignored and 1 passed. A position names the failing call in the fixture and has to follow it when
// it moves.
std::vector<Outcome> outcomes() {
    return {
        {.name = "expects_three_and_goes_on",
         .mark = 'F',
         .failures = {located("15:23", "assertion `left == right` failed: first\n  left: 1\n right: 2"),
                      located("16:25", "assertion failed: second"),
                      located("18:29",
                              "assertion `text contains part` failed\n  text: \"abc\"\n  part: \"x\"")},
         .output = "reached the end\n"},
        {.name = "expects_then_asserts",
         .mark = 'F',
         .failures = {located("22:23", "assertion `left < right` failed\n  left: 3\n right: 2"),
                      located("23:23", "assertion `left >= right` failed: fatal\n  left: 1\n right: 2")}},
        {.name = "skips_at_run_time", .mark = 'i', .reason = "needs a network"},
        {.name = "skips_after_a_failure",
         .mark = 'F',
         .failures = {located("34:23",
                              "assertion `left == right` failed: before the skip\n  left: 1\n right: 2")},
         .tail = "note: the check asked to be skipped after it failed: too late"},
        {.name = "swallows_its_skip", .mark = 'i', .reason = "swallowed skip"},
        {.name = "fails_in_contexts",
         .mark = 'F',
         .failures = {located("49:27", "assertion `left == right` failed\n  left: 2\n right: 3\n"
                                       "  context: tenant a\n  context: case 2"),
                      located("51:25", "assertion failed: outside the inner\n  context: tenant a")}},
        {.name = "asserts_inside_a_throwing_callable",
         .mark = 'F',
         .failures = {located("55:70", "assertion `left == right` failed: inside\n  left: 1\n right: 2")}},
        {.name = "passes_with_every_form", .mark = '.'},
        {.name = "expects_101_times",
         .mark = 'F',
         .failures = first_hundred_failures(),
         .tail = "note: 1 more failed assertion not shown"},
        {.name = "skips_twice", .mark = 'i', .reason = "first reason"},
        // Failures on threads the check starts are its own, in one process and in a child alike.
        {.name = "expects_on_a_thread_it_starts",
         .mark = 'F',
         .failures = {located("85:40",
                              "assertion `left == right` failed: on its thread\n  left: 1\n right: 2")}},
        {.name = "swallows_an_assertion_on_a_thread_it_starts",
         .mark = 'F',
         .failures = {located(
             "91:31", "assertion `left == right` failed: swallowed on its thread\n  left: 3\n right: 4")}},
        {.name = "expects_in_a_task",
         .mark = 'F',
         .failures = {located("98:61", "assertion failed: in a task")}},
        // A skip that reaches the runner skips the check, wherever it was asked for.
        {.name = "skips_in_a_task", .mark = 'i', .reason = "no device"},
        {.name = "throws_a_skip_by_hand", .mark = 'i', .reason = "thrown by hand"},
        {.name = "skips_in_its_set_up", .mark = 'i', .reason = "the set-up needs a network"},
        {.name = "skips_in_its_tear_down", .mark = 'i', .reason = "the tear-down found no device"},
    };
}

// Joins the failures with single newlines and puts the tail, if there is one, on a line of its
// own. For `skips_after_a_failure` that is one failure followed by the note. The text, JSON and
// JUnit comparisons all use this text, so they hold the formats to the same report.
std::string report_of(const Outcome& outcome) {
    std::string report;
    for (const std::string& failure : outcome.failures) {
        // The report is empty only before the first failure, so the separator comes between
        // failures and never in front of them.
        report += (report.empty() ? "" : "\n") + failure;
    }
    if (!outcome.tail.empty()) {
        report += "\n" + std::string(outcome.tail);
    }
    return report;
}

/// Returns how many of `all` have the terse mark `mark`.
std::size_t count_of(const std::vector<Outcome>& all, char mark) {
    // count_if returns a signed difference type; the cast gives the unsigned type that the sizes
    // and totals here use.
    return static_cast<std::size_t>(
        std::ranges::count_if(all, [&](const Outcome& outcome) { return outcome.mark == mark; }));
}

/// The failures section and summary that pretty and terse runs share.
std::string failures_section(const std::vector<Outcome>& all) {
    // Both texts grow in one pass, so the blocks and the list of names after them have the same
    // order.
    std::string blocks;
    std::string names;
    for (const Outcome& outcome : all) {
        if (outcome.mark != 'F') {
            continue;
        }
        // What the check wrote comes before its failures, whatever the order in time: `reached the
        // end` was written before the third failure but stands above all three. That output ends
        // in its own newline, so no separator is added.
        blocks += "---- " + std::string(outcome.name) + " stdout ----\n" + std::string(outcome.output) +
                  report_of(outcome) + "\n\n";
        names += "    " + std::string(outcome.name) + "\n";
    }
    // For the full table the summary reads `1 passed; 9 failed; 7 ignored`. The elapsed time
    // differs from run to run, so the comparison is made on normalised output, where it has to
    // read `T.TTs`.
    return "\nfailures:\n\n" + blocks + "failures:\n" + names + "\ntest result: FAILED. " +
           std::to_string(count_of(all, '.')) + " passed; " + std::to_string(count_of(all, 'F')) +
           " failed; " + std::to_string(count_of(all, 'i')) +
           " ignored; 0 measured; 0 filtered out; finished in T.TTs\n\n";
}

std::string pretty_report(const std::vector<Outcome>& all) {
    std::string text = "\nrunning " + std::to_string(all.size()) + " tests\n";
    for (const Outcome& outcome : all) {
        text += "test " + std::string(outcome.name) + " ... ";
        if (outcome.mark == 'F') {
            text += "FAILED";
        } else if (outcome.mark == '.') {
            text += "ok";
        } else {
            // The remaining mark is `i`. The reason stands on the result line itself, since an
            // ignored check gets no block in the failures section.
            text += "ignored, " + std::string(outcome.reason);
        }
        text += "\n";
    }
    return text + failures_section(all);
}

std::string terse_report(const std::vector<Outcome>& all) {
    std::string text = "\nrunning " + std::to_string(all.size()) + " tests\n";
    for (const Outcome& outcome : all) {
        // One character for each check and no names or skip reasons, so the full table gives
        // `FFiFiFF.FiFFFiiii`.
        text += outcome.mark;
    }
    return text + "\n" + failures_section(all);
}

/// The two ways to run the fixture: in one process (with an option that changes nothing here) and with a
/// child per check.
constexpr std::array<std::string_view, 2> modes = {"--color=never", "--isolate"};

// Runs the whole fixture in one mode and format and returns what it left behind. The status is
// asserted here, before a caller reads the output, so a fixture that wrongly passes is reported as
// that and not as a difference in text. The callers hold a context naming the mode, which shows
// under such a failure.
harness_tests::Finished run_fixture(std::string_view mode, std::string_view format) {
    // A single test thread keeps the results in the order of the fixture's table, which the
    // comparisons by position depend on.
    const std::array<std::string_view, 4> arguments = {mode, "--test-threads", "1", format};
    harness_tests::Finished finished = harness_tests::launch(fixture, std::span(arguments));
    harness::assert_eq(finished.status, harness::exit_failure, "the fixture's run fails");
    return finished;
}

void every_failure_in_order_and_every_skip_in_the_text_reports() {
    const std::vector<Outcome> all = outcomes();
    for (const std::string_view mode : modes) {
        const harness::Context context("mode " + std::string(mode));
        // Expectations, not assertions: a difference in one format or mode does not keep the
        // others from being compared.
        harness::expect_eq(harness_tests::normalised(run_fixture(mode, "--format=pretty").out),
                           pretty_report(all));
        harness::expect_eq(harness_tests::normalised(run_fixture(mode, "--format=terse").out),
                           terse_report(all));
    }
}

// The lookup gives a pointer, null when the key is absent, and harness::require turns it into a
// reference. The callers keep the parsed value alive for as long as they use the result.
const harness_tests::JsonValue& member(const harness_tests::JsonValue& object, std::string_view key) {
    return harness::require(object.member(key));
}

const std::string& text_member(const harness_tests::JsonValue& object, std::string_view key) {
    // get_if gives a null pointer when the value is not a string, so a member of the wrong kind
    // ends in harness::require and not in a std::bad_variant_access.
    return harness::require(std::get_if<std::string>(&member(object, key).data));
}

// Called for failed checks only. Each of those has at least one expected failure, so once the
// sizes are known to agree, the front() below has an element to return.
void verify_json_failures(const harness_tests::JsonValue& event, const Outcome& outcome) {
    const auto& failures =
        harness::require(std::get_if<harness_tests::JsonValue::Array>(&member(event, "failures").data));
    // Has to stop the check on a difference, because the loop uses one index for both lists.
    harness::assert_eq(failures.size(), outcome.failures.size(), "one element per failed assertion");
    for (std::size_t index = 0; index < failures.size(); ++index) {
        const harness::Context context("failure " + std::to_string(index));
        harness::expect_eq(text_member(failures[index], "report"), outcome.failures[index]);
        // The expected file is the location prefix without its closing colon.
        harness::expect_eq(text_member(failures[index], "file"), at.substr(0, at.size() - 1));
    }
    // The fields of the event itself are the first failure's.
    harness::expect_eq(text_member(event, "message"), text_member(failures.front(), "message"));
    // Unlike the message, the event's report covers all the failures and the tail, so for
    // `expects_101_times` it holds a hundred reports and the note.
    harness::expect_eq(text_member(event, "report"), report_of(outcome));
}

void every_failure_and_every_skip_in_the_json_events() {
    const std::vector<Outcome> all = outcomes();
    for (const std::string_view mode : modes) {
        const harness::Context context("mode " + std::string(mode));
        const std::vector<std::string> lines =
            harness_tests::lines_of(harness_tests::gcc_places(run_fixture(mode, "--format=json").out));
        std::vector<harness_tests::JsonValue> results;
        for (const std::string& line : lines) {
            // Each line of the output has to be a JSON value of its own, including the lines that
            // the filter below drops.
            auto value = harness::require(harness_tests::parse_json(line));
            // Keeps the events that give a check's result. The type is tested first, so `event` is
            // read only from test events.
            if (text_member(value, "type") == "test" && text_member(value, "event") != "started") {
                results.push_back(std::move(value));
            }
        }
        // Asserted before the loop, which pairs results and expectations by index; a missing event
        // would otherwise shift each later pair or run past the end.
        harness::assert_eq(results.size(), all.size(), "one result event per check");
        for (std::size_t index = 0; index < all.size(); ++index) {
            const Outcome& outcome = all[index];
            const harness::Context check_context("check " + std::string(outcome.name));
            const harness_tests::JsonValue& event = results[index];
            // Confirms that the pair belongs together before anything else of it is compared.
            harness::assert_eq(text_member(event, "name"), outcome.name);
            const std::string& kind = text_member(event, "event");
            if (outcome.mark == 'F') {
                harness::assert_eq(kind, "failed");
                verify_json_failures(event, outcome);
            } else if (outcome.mark == 'i') {
                harness::assert_eq(kind, "ignored");
                harness::expect_eq(text_member(event, "reason"), outcome.reason);
            } else {
                harness::assert_eq(kind, "ok");
                // The key has to be absent altogether; an empty list would not do.
                harness::expect_true(event.member("failures") == nullptr, "a passed check has no failures");
            }
        }
    }
}

void every_failure_and_every_skip_in_the_junit_document() {
    const std::vector<Outcome> all = outcomes();
    for (const std::string_view mode : modes) {
        const harness::Context context("mode " + std::string(mode));
        // The element pointers collected below refer into this tree, so it stays in a local for
        // the whole round.
        const harness_tests::XmlElement root = harness::require(
            harness_tests::parse_xml(harness_tests::gcc_places(run_fixture(mode, "--format=junit").out)));
        const std::vector<const harness_tests::XmlElement*> suites = root.children_named("testsuite");
        // front() on an empty vector is undefined, so the count is asserted first.
        harness::assert_eq(suites.size(), 1U, "one testsuite");
        const harness_tests::XmlElement& suite = harness::require(suites.front());
        // Attributes are text, so the totals are compared as text: `7` skipped here and `9`
        // failures below.
        harness::expect_eq(harness::require(suite.attribute("skipped")), std::to_string(count_of(all, 'i')));
        harness::expect_eq(harness::require(suite.attribute("failures")), std::to_string(count_of(all, 'F')));
        const std::vector<const harness_tests::XmlElement*> cases = suite.children_named("testcase");
        // The loop indexes both lists together, so a difference in length has to stop the check
        // here.
        harness::assert_eq(cases.size(), all.size(), "one testcase per check");
        for (std::size_t index = 0; index < all.size(); ++index) {
            const Outcome& outcome = all[index];
            const harness::Context check_context("check " + std::string(outcome.name));
            const harness_tests::XmlElement& testcase = *cases[index];
            harness::assert_eq(harness::require(testcase.attribute("name")), outcome.name);
            const auto failures = testcase.children_named("failure");
            const auto skips = testcase.children_named("skipped");
            // One element for each failed check, not for each failed assertion: the two reports of
            // `fails_in_contexts` share one element, joined as report_of() joins them.
            harness::expect_eq(failures.size(), outcome.mark == 'F' ? 1U : 0U, "failure elements");
            harness::expect_eq(skips.size(), outcome.mark == 'i' ? 1U : 0U, "skipped elements");
            // The expectation on the count does not stop the check, so the size is tested again
            // before front() is used.
            if (outcome.mark == 'F' && failures.size() == 1) {
                harness::expect_eq(failures.front()->text, report_of(outcome));
            }
            // Guarded like the failure element, since a wrong number of skipped elements has only
            // been recorded so far.
            if (outcome.mark == 'i' && skips.size() == 1) {
                harness::expect_eq(harness::require(skips.front()->attribute("message")), outcome.reason);
            }
        }
    }
}

// A skip at run time is no failure: under `--max-fail 1` the check after it still runs, and only the
// failure after that stops the run, in both modes.
void a_skip_does_not_count_towards_the_failure_limit() {
    for (const std::string_view mode : modes) {
        const harness::Context context("mode " + std::string(mode));
        // Selects a skip, a failure and a pass, which stand in that order in the fixture's table;
        // one thread keeps them in it. If the skip counted, the limit of 1 would be reached before
        // `fails_in_contexts` started.
        const harness_tests::Finished finished = harness_tests::launch(
            fixture, {mode, "--max-fail", "1", "--test-threads", "1", "--exact", "skips_at_run_time",
                      "fails_in_contexts", "passes_with_every_form"});
        harness::assert_eq(finished.status, harness::exit_failure, "exit status");
        // Standard error is compared whole, so the note has to name `passes_with_every_form` as
        // the only check not run, and no other line may appear.
        harness::assert_eq(finished.err,
                           std::string("note: the run reached its limit of 1 failed check: no further check "
                                       "started\nnote: not run: 'passes_with_every_form'\n"),
                           "standard error");
        // This output has not been normalised and still holds a measured time, so only a fixed
        // part of it is looked for.
        harness::assert_contains(finished.out, "test fails_in_contexts ... FAILED\n",
                                 "the check after the skip ran");
    }
}

constexpr harness::Check checks[] = {
    harness::check<&every_failure_in_order_and_every_skip_in_the_text_reports>(
        "every_failure_in_order_and_every_skip_in_the_text_reports"),
    harness::check<&every_failure_and_every_skip_in_the_json_events>(
        "every_failure_and_every_skip_in_the_json_events"),
    harness::check<&every_failure_and_every_skip_in_the_junit_document>(
        "every_failure_and_every_skip_in_the_junit_document"),
    harness::check<&a_skip_does_not_count_towards_the_failure_limit>(
        "a_skip_does_not_count_towards_the_failure_limit"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
