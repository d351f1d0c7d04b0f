// The JUnit document built directly from results, without a run: each result finds its case with one
// look, however many checks the run had and in whatever order their results came, and every case keeps
// its place in the selection.
#include "harness/harness.hpp"
#include "report/reporter.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness::detail::CheckResult;
using harness::detail::FailureKind;
using harness::detail::junit_document;
using harness::detail::JunitSuite;
using harness::detail::Tally;
using harness::detail::Verdict;

// The document is built from results made by hand, so this only gives the table's checks an entry
// to point at.
void never_runs() {}

/// A table of `count` checks named `check_0` and on, with the results of the checks `ran` keeps (in the
/// order it gives), each failing when its index is odd.
struct Run {
    // A deque keeps its elements in place when more are added at the end, so the names that the
    // table's checks view stay valid while the constructor fills it. A growing vector would move
    // short strings together with their characters and leave the views dangling.
    std::deque<std::string> names;
    std::vector<harness::Check> table;
    std::vector<const harness::Check*> selected;
    std::vector<CheckResult> results;

    Run(std::size_t count, const std::vector<std::size_t>& ran) {
        // All rows are in the table before the loops below take their addresses. A row added later
        // could reallocate the vector and leave selected and the results pointing at freed memory.
        table.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            names.push_back("check_" + std::to_string(index));
            table.push_back({.name = names.back(),
                             .source_file = "table.cpp",
                             .start_line = 1,
                             .start_column = 1,
                             .end_line = 1,
                             .end_column = 1,
                             .entry = harness::entry<&never_runs>});
        }
        for (const harness::Check& check : table) {
            selected.push_back(&check);
        }
        // The results follow the order of ran while selected keeps the order of the table. With
        // ran as 2, 1 the first result is a pass of check_2 and the second a failure of check_1.
        for (const std::size_t index : ran) {
            CheckResult result;
            result.check = &table[index];
            result.verdict = index % 2 == 1 ? Verdict::Failed : Verdict::Passed;
            // Passing results carry this kind as well, so the verdict alone has to decide whether
            // a case shows a failure.
            result.failure_kind = FailureKind::Failure;
            result.set_report("report of check_" + std::to_string(index));
            results.push_back(std::move(result));
        }
    }

    [[nodiscard]] std::string document(std::size_t& lookups, const Tally& tally = {}) const {
        return junit_document({.name = "suite", .selected = selected, .started = {}, .lookups = &lookups},
                              results, tally);
    }
};

/// Returns `context` followed by `parts`, for a check's messages.
std::string said(std::string context, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
        context += part;
    }
    return context;
}

/// The document's cases in order, each from its opening tag to the next one's.
std::vector<std::string_view> cases_of(std::string_view document) {
    std::vector<std::string_view> cases;
    constexpr std::string_view opening = "<testcase ";
    std::size_t at = document.find(opening);
    while (at != std::string_view::npos) {
        // Searching from at + 1 steps past the tag just found, which would otherwise be found
        // again without end. The last case has no successor and takes the rest of the document.
        const std::size_t next = document.find(opening, at + 1);
        cases.push_back(document.substr(at, next == std::string_view::npos ? next : next - at));
        at = next;
    }
    return cases;
}

void each_result_finds_its_case_with_one_look_in_any_order() {
    struct Case {
        std::string_view order;
        std::size_t count;
    };
    // The odd count of 3001 makes the two interleaved halves unequal: 1500 odd checks come first,
    // then 1501 even ones.
    constexpr Case cases[] = {
        {.order = "reversed", .count = 3000},
        {.order = "forward", .count = 3000},
        {.order = "interleaved", .count = 3001},
        {.order = "half", .count = 3000},
        {.order = "none", .count = 3000},
    };
    for (const Case& each : cases) {
        std::vector<std::size_t> ran;
        ran.reserve(each.count);
        for (std::size_t index = 0; index < each.count; ++index) {
            ran.push_back(index);
        }
        if (each.order == "reversed") {
            std::ranges::reverse(ran);
        } else if (each.order == "interleaved") {
            // The odd checks' results first, then the even ones'.
            ran.clear();
            for (const std::size_t first : {std::size_t{1}, std::size_t{0}}) {
                for (std::size_t index = first; index < each.count; index += 2) {
                    ran.push_back(index);
                }
            }
        } else if (each.order == "half") {
            // Only checks 0 to 1499 have results here, so the second half of the selection has to
            // appear as not run.
            ran.resize(each.count / 2);
            std::ranges::reverse(ran);
        } else if (each.order == "none") {
            ran.clear();
        }
        const Run run(each.count, ran);
        std::size_t lookups = 0;
        const std::string document = run.document(lookups);
        const std::string context = "results in " + std::string(each.order) + " order";
        // One look to index each selected check and one per result: linear in the run's size.
        harness::assert_true(lookups <= each.count + ran.size(),
                             context + ": " + std::to_string(lookups) + " lookups for " +
                                 std::to_string(each.count) + " checks");
        // The expected outcome of each check: -1 for no result, 0 for a pass, 1 for a failure.
        std::vector<int> outcome(each.count, -1);
        for (const std::size_t index : ran) {
            outcome[index] = static_cast<int>(index % 2);
        }
        const std::vector<std::string_view> found = cases_of(document);
        // Stops the check before the loop below uses positions in found as indices into outcome.
        harness::assert_eq(found.size(), each.count, context);
        std::size_t failures = 0;
        std::size_t not_run = 0;
        for (std::size_t index = 0; index < found.size(); ++index) {
            const std::string name = "check_" + std::to_string(index);
            const std::string_view text = found[index];
            std::string opening = R"(<testcase name=")";
            opening += name;
            opening += '"';
            harness::assert_true(text.starts_with(opening), said(context, {": case ", name, " is ", text}));
            // The closing bracket pins the end of the name. Without it the report of check_10
            // would also satisfy the search for check_1.
            std::string report = ">report of ";
            report += name;
            report += '<';
            const bool failed = text.contains("<failure message=") && text.contains(report);
            const bool unrun = text.contains(R"(<error message="not run: the run ended before it" type="not_run")");
            harness::assert_eq(failed, outcome[index] == 1, said(context, {": failure of ", name}));
            harness::assert_eq(unrun, outcome[index] == -1, said(context, {": not run ", name}));
            failures += failed ? 1 : 0;
            not_run += unrun ? 1 : 0;
        }
        // Counts from the cases themselves must match the suite's attributes, which have to stand
        // side by side in this order. In the half run, 1500 checks have results and 750 of those
        // are odd, so the text holds failures 750 and errors 1500.
        std::string counts = R"( failures=")";
        counts += std::to_string(failures);
        counts += R"(" errors=")";
        counts += std::to_string(not_run);
        counts += '"';
        harness::assert_true(document.contains(counts), said(context, {": no '", counts, "'"}));
    }
}

// A run that failed beside its checks, all passed, says so in a case of its own that counts as an error:
// its message is the first error's first line, its text every error line whole.
void a_run_that_failed_beside_its_checks_has_an_error_case_saying_why() {
    const Run run(2, {0, 1});
    Tally tally;
    tally.run_errors = {"error: an assertion failed on a thread that runs no check after the last check "
                        "finished: f.cpp:3:4: assertion `left == right` failed\n  left: 1\n right: <2>\n",
                        "error: the runner failed: std::bad_alloc\n"};
    std::size_t lookups = 0;
    const std::string document = run.document(lookups, tally);
    const std::vector<std::string_view> found = cases_of(document);
    harness::assert_eq(found.size(), std::size_t{3}, "the checks' cases and the run's:\n" + document);
    harness::assert_eq(std::string(found[2]),
                       std::string(R"xml(<testcase name="(run)" classname="suite" time="0.000000">
      <error message="an assertion failed on a thread that runs no check after the last check finished: f.cpp:3:4: assertion `left == right` failed" type="run_error">error: an assertion failed on a thread that runs no check after the last check finished: f.cpp:3:4: assertion `left == right` failed
  left: 1
 right: &lt;2&gt;
error: the runner failed: std::bad_alloc
</error>
    </testcase>
  </testsuite>
</testsuites>
)xml"));
    for (const std::string_view element : {"<testsuites ", "<testsuite "}) {
        const std::size_t at = document.find(element);
        harness::assert_true(at != std::string::npos, std::string(element) + "is in the document");
        harness::assert_true(document.substr(at).starts_with(
                                 std::string(element) + R"(name="suite" tests="3" failures="1" errors="1")"),
                             std::string(element) + "counts the run's case:\n" + document);
    }
    // Without errors of the run there is no such case.
    harness::assert_true(!run.document(lookups).contains(R"xml(name="(run)")xml"),
                         "no case of the run without its errors");
}

void each_case_names_the_file_of_its_own_check() {
    // Neighbours that share a file and neighbours that do not, a file coming back after another.
    constexpr std::array<std::string_view, 6> files{"a.cpp", "b.cpp", "b.cpp", "a.cpp", "dir/c.cpp", "a.cpp"};
    std::deque<std::string> names;
    std::vector<harness::Check> table;
    table.reserve(files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        names.push_back("check_" + std::to_string(index));
        table.push_back({.name = names.back(),
                         .source_file = files[index],
                         .start_line = static_cast<std::uint32_t>(index + 1),
                         .start_column = 1,
                         .end_line = 1,
                         .end_column = 1,
                         .entry = harness::entry<&never_runs>});
    }
    std::vector<const harness::Check*> selected;
    std::vector<CheckResult> results;
    for (const harness::Check& check : table) {
        selected.push_back(&check);
        CheckResult result;
        result.check = &check;
        result.verdict = Verdict::Passed;
        results.push_back(std::move(result));
    }
    const std::string document =
        junit_document({.name = "suite", .selected = selected, .started = {}}, results, Tally{});
    const std::vector<std::string_view> found = cases_of(document);
    harness::assert_eq(found.size(), files.size(), "a case per check");
    for (std::size_t index = 0; index < files.size(); ++index) {
        std::string attribute = R"( file=")";
        attribute += files[index];
        attribute += R"(" line=")" + std::to_string(index + 1) + '"';
        harness::expect_true(found[index].contains(attribute),
                             said("check_" + std::to_string(index), {" has", attribute, ": ", found[index]}));
    }
}

constexpr harness::Check checks[] = {
    harness::check<&each_case_names_the_file_of_its_own_check>("each_case_names_the_file_of_its_own_check"),
    harness::check<&a_run_that_failed_beside_its_checks_has_an_error_case_saying_why>(
        "a_run_that_failed_beside_its_checks_has_an_error_case_saying_why"),
    harness::check<&each_result_finds_its_case_with_one_look_in_any_order>(
        "each_result_finds_its_case_with_one_look_in_any_order"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
