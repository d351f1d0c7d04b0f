// Drives the GoogleMock fixture from outside: a mock's unmet expectation and its unexpected call fail
// their checks with the mock's message (a call on a thread the check starts too), in every report format,
// in one process on one thread and on several, and under --isolate; a mock whose expectations are met
// leaves its check passing.
#include "launch.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness_tests::Finished;

constexpr std::string_view fixture = GMOCK_FIXTURE;
constexpr std::array<std::string_view, 3> modes{"--test-threads=1", "--test-threads=4", "--isolate"};

/// A report format: its summary of the fixture's run, and where it begins to tell of a failed check
/// (`{}` stands for the check's name).
struct Format {
    std::string_view name;
    std::string_view summary;
    std::string_view failed_check;
};

constexpr std::array formats{
    Format{.name = "pretty",
           .summary = "test result: FAILED. 1 passed; 3 failed;",
           .failed_check = "---- {} stdout"},
    Format{.name = "terse",
           .summary = "test result: FAILED. 1 passed; 3 failed;",
           .failed_check = "---- {} stdout"},
    Format{.name = "json",
           .summary = R"("passed":1,"failed":3,)",
           .failed_check = R"("event":"failed","name":"{}")"},
    Format{.name = "junit",
           .summary = R"(tests="4" failures="3" errors="0")",
           .failed_check = R"(<testcase name="{}")"},
};

/// A failing check of the fixture and what its failure tells, in every format (no part needs escaping).
struct Failing {
    std::string_view check;
    std::array<std::string_view, 4> fragments;
};

constexpr std::array failing{
    Failing{.check = "an_unmet_expectation_fails",
            .fragments = {"GoogleMock: crates/harness/tests/mocks/gmock_fixture.cpp:",
                          "Actual function call count", "EXPECT_CALL(store, save(1))",
                          "never called - unsatisfied and active"}},
    Failing{.check = "an_unexpected_call_fails",
            .fragments = {"GoogleMock: Unexpected mock function call - returning default value.",
                          "Function call: save(2)", "Expected arg #0: is equal to 1",
                          "the check went on after the unexpected call"}},
    Failing{.check = "an_unexpected_call_on_another_thread_fails",
            .fragments = {"GoogleMock: Unexpected mock function call - returning default value.",
                          "Function call: save(3)", "Expected arg #0: is equal to 1", "Actual: 3"}},
};

std::string marker(const Format& format, std::string_view check) {
    std::string text(format.failed_check);
    return text.replace(text.find("{}"), 2, check);
}

/// Returns what `report` tells of `check`: from where its failure begins to where the other's does.
std::string section_of(const std::string& report, const Format& format, std::string_view check) {
    const std::size_t start = report.find(marker(format, check));
    harness::assert_true(start != std::string::npos,
                         "the report tells of " + std::string(check) + ":\n" + report);
    std::size_t end = report.size();
    for (const Failing& other : failing) {
        if (const std::size_t at = report.find(marker(format, other.check), start + 1);
            at != std::string::npos) {
            end = std::min(end, at);
        }
    }
    return report.substr(start, end - start);
}

} // namespace

HARNESS_CHECK(mock_failures_fail_their_checks_in_every_format_and_mode) {
    for (const std::string_view mode : modes) {
        for (const Format& format : formats) {
            const harness::Context context(std::string(format.name) + " " + std::string(mode));
            const Finished run = harness_tests::launch(fixture, {mode, "--format", format.name});
            harness::assert_eq(run.status, harness::exit_failure, "exit status\n" + run.out + run.err);
            harness::assert_contains(run.out, format.summary, "the summary");
            for (const Failing& check : failing) {
                const std::string section = section_of(run.out, format, check.check);
                for (const std::string_view fragment : check.fragments) {
                    harness::expect_contains(section, fragment,
                                             "what the report tells of " + std::string(check.check));
                }
            }
        }
    }
}

HARNESS_CHECK(a_mock_whose_expectations_are_met_passes_in_every_mode) {
    for (const std::string_view mode : modes) {
        const Finished run = harness_tests::launch(fixture, {mode, "--exact", "a_met_expectation_passes"});
        harness::assert_eq(run.status, harness::exit_success, std::string(mode) + "\n" + run.out + run.err);
    }
}
