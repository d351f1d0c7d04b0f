// A check's record through the runner's own header: what each kind of record holds reads back the same
// from the record, its copy and its copy-assigned twin, a copy is its own (changing the original leaves it
// alone), and a record that holds nothing beyond its verdict keeps no details on the heap.
#include "harness/harness.hpp"
#include "report/attempts.hpp"
#include "report/result.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using harness::detail::CheckResult;
using harness::detail::Verdict;

/// What a record must read back as.
struct Expected {
    // The views in this struct point at string literals in the table below, so they stay valid for
    // the whole run; a case that builds its expected text at run time would need storage that
    // outlives the table.
    std::string_view output;
    std::string_view report;
    std::size_t failures = 0;
    /// The first failed assertion's message; absent: no assertion.
    std::optional<std::string_view> assertion{};
    // Absent means that `skip_reason()` must return null, which differs from a reason that is
    // present but empty.
    std::optional<std::string_view> skip_reason{};
    // Counts the final attempt as well as the earlier ones, so a record with nothing attached
    // reads 1.
    std::size_t attempts = 1;
    bool flaky = false;
    /// Whether the record holds details on the heap.
    bool details = false;
};

// `make` is a plain function pointer, so the lambdas in the table can't capture anything; each
// call builds a fresh record, which the test is then free to change.
struct Case {
    std::string_view name;
    CheckResult (*make)();
    Expected expected;
};

CheckResult passing() {
    CheckResult result;
    result.verdict = Verdict::Passed;
    return result;
}

// Besides building the failed cases, this supplies the earlier attempts of the flaky case and the
// record that copy assignment overwrites.
CheckResult failed_attempt(std::string report) {
    CheckResult result;
    result.verdict = Verdict::Failed;
    result.set_report(std::move(report));
    return result;
}

const std::array cases{
    Case{.name = "a passing check that printed nothing",
         .make =
             [] {
                 // Every setter here receives an empty value, and the case expects no details
                 // afterwards: storing nothing must not allocate.
                 CheckResult result = passing();
                 result.set_output({});
                 result.set_report({});
                 harness::detail::attach_attempts(result, {});
                 return result;
             },
         .expected = {.output = "", .report = "", .details = false}},
    Case{.name = "a passing check whose output no report shows",
         .make =
             [] {
                 CheckResult result = passing();
                 result.set_output("printed\n");
                 // The output was set just before, so this case checks that forgetting the only
                 // detail also leaves the record without a heap block, not merely with an empty
                 // string in one.
                 harness::detail::forget_output(result);
                 return result;
             },
         .expected = {.output = "", .report = "", .details = false}},
    Case{.name = "a passing check whose output is shown",
         .make =
             [] {
                 CheckResult result = passing();
                 result.set_output("printed\n");
                 return result;
             },
         .expected = {.output = "printed\n", .report = "", .details = true}},
    Case{.name = "a failed check whose output is forgotten keeps its report",
         .make =
             [] {
                 CheckResult result = failed_attempt("boom");
                 result.set_output("printed\n");
                 // The report still needs the details here, so only the output may go: `details`
                 // stays true, unlike in the passing case above.
                 harness::detail::forget_output(result);
                 return result;
             },
         .expected = {.output = "", .report = "boom", .details = true}},
    Case{.name = "a check failed by assertions",
         .make =
             [] {
                 CheckResult result = failed_attempt("file.cpp:1:2: first");
                 harness::detail::ResultDetails& details = result.details.made();
                 details.failures.emplace_back(
                     "file.cpp:1:2: first",
                     harness::AssertionDetails{.message = "first", .file = "file.cpp"});
                 details.failures.emplace_back("file.cpp:3:4: second", harness::AssertionDetails{});
                 // Taken from the front once both failures are in, so the expected message is
                 // "first"; the second failure carries default details and counts only towards
                 // `failures = 2`.
                 details.assertion = details.failures.front().details();
                 return result;
             },
         .expected = {.output = "",
                      .report = "file.cpp:1:2: first",
                      .failures = 2,
                      .assertion = "first",
                      .details = true}},
    Case{.name = "a check that skipped itself",
         .make =
             [] {
                 CheckResult result;
                 // Written straight into the details, and the verdict keeps its default, since
                 // `reads_back` doesn't compare verdicts.
                 result.details.made().skip_reason = "no network";
                 return result;
             },
         .expected = {.output = "", .report = "", .skip_reason = "no network", .details = true}},
    Case{.name = "a flaky check",
         .make =
             [] {
                 CheckResult result = passing();
                 std::vector<CheckResult> earlier;
                 earlier.push_back(failed_attempt("first attempt"));
                 earlier.push_back(failed_attempt("second attempt"));
                 // Two failed attempts followed by this passing one give `attempts = 3` and `flaky
                 // = true`, while the record's own report stays empty because the earlier reports
                 // belong to the attached records.
                 harness::detail::attach_attempts(result, std::move(earlier));
                 return result;
             },
         .expected = {.output = "", .report = "", .attempts = 3, .flaky = true, .details = true}},
};

// Compares through the accessors, with `context` naming the case and the stage, since all cases
// run inside one check and a bare mismatch wouldn't tell which record was wrong.
void reads_back(const CheckResult& result, const Expected& expected, const std::string& context) {
    harness::expect_eq(result.output(), expected.output, context + ": output");
    harness::expect_eq(result.report(), expected.report, context + ": report");
    harness::expect_eq(result.failures().size(), expected.failures, context + ": failures");
    const harness::AssertionDetails* assertion = result.assertion();
    // A null pointer becomes an empty optional, so a missing assertion compares unequal to one
    // whose message is empty, and null is never dereferenced.
    harness::expect_eq(assertion != nullptr ? std::optional<std::string_view>(assertion->message)
                                            : std::nullopt,
                       expected.assertion, context + ": assertion");
    const std::string* skip_reason = result.skip_reason();
    harness::expect_eq(skip_reason != nullptr ? std::optional<std::string_view>(*skip_reason) : std::nullopt,
                       expected.skip_reason, context + ": skip reason");
    harness::expect_eq(harness::detail::attempt_count(result), expected.attempts, context + ": attempts");
    harness::expect_eq(harness::detail::is_flaky(result), expected.flaky, context + ": flaky");
    // The emptiness test keeps `front()` from being called on an empty list when attempts went
    // missing, which the count above already reports. The literal ties this to the flaky case:
    // another case with several attempts must also name its first report "first attempt".
    if (expected.attempts > 1 && !result.failed_attempts().empty()) {
        harness::expect_eq(result.failed_attempts().front().report(), std::string_view("first attempt"),
                           context + ": the first attempt's report");
    }
    // Looks at the pointer itself, because the accessors alone can't tell absent details from
    // details that are all empty.
    harness::expect_eq(result.details.get() != nullptr, expected.details, context + ": details on the heap");
}

/// Each kind of record reads back as made, and so do its copy, its copy-assigned twin and what it is moved
/// into; a copy keeps what it had when the original changes.
void each_record_reads_back_as_made_and_copies_are_its_own() {
    for (const Case& tested : cases) {
        const std::string name(tested.name);
        CheckResult original = tested.make();
        reads_back(original, tested.expected, name);
        const CheckResult copy = original;
        reads_back(copy, tested.expected, name + ", copied");
        // Starts with a report of its own, so assignment has to replace existing details; for the
        // cases that expect none, it has to drop them.
        CheckResult assigned = failed_attempt("overwritten");
        assigned = original;
        reads_back(assigned, tested.expected, name + ", copy-assigned");
        // Changes the original only after both copies exist; if either shared its details, it
        // would now read back "changed" instead of the expected text.
        original.set_report("changed");
        original.set_output("changed");
        reads_back(copy, tested.expected, name + ", copied, after the original changed");
        reads_back(assigned, tested.expected, name + ", copy-assigned, after the original changed");
        // Comes last because `assigned` gives up its contents here and isn't read again.
        CheckResult moved = std::move(assigned);
        reads_back(moved, tested.expected, name + ", moved");
    }
}

constexpr std::array checks{
    harness::check<&each_record_reads_back_as_made_and_copies_are_its_own>(
        "each_record_reads_back_as_made_and_copies_are_its_own"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
