// Runs the integration executable, its fault variants and the cell breach fixture as child processes and
// compares their exit status, standard output and standard error with what they must print; and checks
// that the faults together fail every assertion of the scenarios.
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <regex>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Expands two constant tables into one check per row at compile time and joins them with three
// checks that each look at a whole run or table. A row's check launches a child executable, masks
// what varies between runs in its output, and compares the rest with text assembled by the small
// builders below. The fault table is used three ways: for the exact report of each variant, for
// agreement with the list of built variants, and for coverage of the assertions. The coverage
// check reads the integration source at run time and matches its text against the reported places.
constexpr std::string_view integration_source = "crates/app/tests/dashboard_edit_integration_tests.cpp";
// Both names must match the result lines of the integration executable letter for letter. They
// also serve as the two possible values of `FaultCase::failing`, from which the check that has to
// pass is derived.
constexpr std::string_view note_check =
    "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client";
constexpr std::string_view summary_check = "recipient_summary_data_flows_from_client_trait_to_app_layer";

// Returns `text` with its durations and the line and column of each report location (a project file at
// the start of a line) replaced by placeholders; which line an assertion reports is the assertions' own
// concern, which file and message it reports is the scenarios'.
std::string masked(const std::string& text) {
    // The leading newline ties a match to the start of a line, and the file group excludes colons
    // and newlines so that it cannot run past its own line. For example, "\ncrates/a.cpp:40:5:
    // text" becomes "\ncrates/a.cpp:L:C: text". Being static, the expression is built once per
    // process.
    static const std::regex location(R"(\n(crates/[^:\n]+):[0-9]+:[0-9]+: )");
    return std::regex_replace(harness_tests::normalised(text), location, "\n$1:L:C: ");
}

// Asserts that the standard output `out` is `expected` once masked, its result lines in any order, since
// checks on several threads finish in any order.
void assert_output(const std::string& out, std::string_view expected) {
    // Only the seen output is masked. The expected text goes in as written, so it must already
    // carry the placeholders "T.TTs" for a duration and ":L:C: " for a place.
    const harness_tests::Split seen = harness_tests::split_results(masked(out));
    const harness_tests::Split wanted = harness_tests::split_results(expected);
    harness::assert_eq(seen.results, wanted.results, "result lines, in any order");
    // This part is compared in its given order, so headings, blank lines, failure blocks and the
    // closing summary must each stand exactly where the child prints them.
    harness::assert_eq(seen.rest, wanted.rest, "standard output apart from the result lines");
}

// The line ends with its newline, so that calls can be strung together directly. The order in
// which a caller adds them does not matter, because `assert_output` compares result lines in any
// order.
std::string result_line(std::string_view check, std::string_view verdict) {
    return "test " + std::string(check) + " ... " + std::string(verdict) + "\n";
}

// Returns the failure block of `check` whose report, located in `file`, is `report`.
std::string failure_block(std::string_view check, std::string_view file, std::string_view report) {
    // ":L:C: " has to be the same text that `masked` puts in place of a real line and column.
    // `report` is passed without a final newline, since one is added here; the newlines inside a
    // report of several lines are kept.
    return "\n---- " + std::string(check) + " stdout ----\n" + std::string(file) +
           ":L:C: " + std::string(report) + "\n";
}

// Returns the failures section listing `blocks`, then the names of `failing`, in table order.
std::string failures_section(std::string_view blocks, std::initializer_list<std::string_view> failing) {
    // Each block begins with a newline, which yields the blank line below the first heading and
    // between blocks. The newline before the second heading separates it from the last block in
    // the same way.
    std::string section = "\nfailures:\n" + std::string(blocks) + "\nfailures:\n";
    for (const std::string_view check : failing) {
        section += "    " + std::string(check) + "\n";
    }
    return section;
}

// One run of the real executable: its command line, exit status, whole standard output (masked, result
// lines in any order) and standard error.
struct CommandLineCase {
    std::string_view name;
    // Split at single spaces before the launch, so one argument cannot itself contain a space.
    std::string_view arguments;
    int status;
    std::string_view out;
    // Compared exactly, without masking, so a text with a duration or a place in it would not
    // match from run to run.
    std::string_view err;
    // The default is evaluated where a row is initialised, so each row records its own place in
    // the table, provided the row leaves this field out.
    std::source_location where = std::source_location::current();
};

// Shared by the run without arguments and the one with two threads. The latter may finish its
// checks in either order, which `assert_output` allows for.
constexpr std::string_view both_pass =
    "\n"
    "running 2 tests\n"
    "test note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client ... ok\n"
    "test recipient_summary_data_flows_from_client_trait_to_app_layer ... ok\n"
    "\n"
    "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T.TTs\n"
    "\n";

// The array's length is deduced and later drives the index sequence, so a new row becomes a check
// without further registration. In each row that prints a summary, the passed and filtered counts
// add up to the two scenarios: the name filter gives 1 passed and 1 filtered out, `--ignored`
// gives 0 and 2. Selecting nothing still exits with success, whereas a rejected option leaves
// standard output empty.
constexpr std::array command_line_cases = {
    CommandLineCase{.name = "no_arguments_runs_both_checks_and_passes",
                    .arguments = "",
                    .status = harness::exit_success,
                    .out = both_pass,
                    .err = ""},
    CommandLineCase{.name = "two_test_threads_run_both_checks_and_pass",
                    .arguments = "--test-threads 2",
                    .status = harness::exit_success,
                    .out = both_pass,
                    .err = ""},
    CommandLineCase{.name = "a_filter_in_one_name_only_runs_that_check",
                    .arguments = "recipient_summary",
                    .status = harness::exit_success,
                    .out = "\n"
                           "running 1 test\n"
                           "test recipient_summary_data_flows_from_client_trait_to_app_layer ... ok\n"
                           "\n"
                           "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; "
                           "finished in T.TTs\n"
                           "\n",
                    .err = ""},
    CommandLineCase{.name = "ignored_only_runs_no_check_and_passes",
                    .arguments = "--ignored",
                    .status = harness::exit_success,
                    .out = "\n"
                           "running 0 tests\n"
                           "\n"
                           "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
                           "finished in T.TTs\n"
                           "\n",
                    .err = "note: no check selected (ignored checks only)\n"},
    CommandLineCase{.name = "a_rejected_option_runs_nothing_and_fails",
                    .arguments = "--bogus",
                    .status = harness::exit_failure,
                    .out = "",
                    .err = "error: unknown option '--bogus'\n"
                           "try '--help' for more information\n"},
};

// `harness::check` takes the function as a template argument and the function has no parameters,
// so the row number is a template parameter. Each row thereby gets a function of its own.
template <std::size_t Index>
void run_command_line_case() {
    constexpr CommandLineCase test = command_line_cases[Index];
    const std::vector<std::string_view> arguments = harness_tests::split(test.arguments, ' ');
    const harness_tests::Finished run = harness_tests::launch(INTEGRATION_EXECUTABLE, arguments);
    assert_output(run.out, test.out);
    harness::assert_eq(run.err, test.err, "standard error");
    harness::assert_eq(run.status, test.status, "exit status");
}

// One fault variant: the unchanged scenarios linked with the faulty source that `variant` names
// (`replaced.fault`), the check that must fail and its whole failure report after the location.
struct FaultCase {
    // Has three uses: the name of the check, the source of the executable's file name, and the key
    // compared with the build's list. It must therefore be spelled as in `FAULT_VARIANTS`, with
    // the dot.
    std::string_view variant;
    // Must be `note_check` or `summary_check`; the other one is then expected to pass.
    std::string_view failing;
    // Holds everything after the location, including the indented lines for both values and any
    // note, but no final newline.
    std::string_view report;
    std::source_location where = std::source_location::current();
};

// Several rows may fail the same assertion: `command.no_success` and
// `mock_client.save_note_conflicts` give the same report by different routes. The byte counts
// follow from the texts. With swapped arguments the 23 bytes of "Important delivery note" meet the
// 5 of "pkg-1" and differ at byte 0. An emptied date gives 0 against the 10 bytes of "2026-02-15",
// while an absent one prints as `std::nullopt`.
constexpr std::array fault_cases = {
    FaultCase{.variant = "dashboard.begin_leaves_idle",
              .failing = note_check,
              .report =
                  "assertion `left == right` failed: state should be EditingNote after begin_note_edit\n"
                  "  left: Idle\n"
                  " right: EditingNote"},
    FaultCase{.variant = "dashboard.saving_not_marked",
              .failing = note_check,
              .report = "assertion `left == right` failed: state should be Saving before dispatch\n"
                        "  left: EditingNote\n"
                        " right: Saving"},
    FaultCase{.variant = "command.no_success",
              .failing = note_check,
              .report = "assertion failed: SaveNote dispatch should succeed"},
    FaultCase{.variant = "mock_client.save_note_conflicts",
              .failing = note_check,
              .report = "assertion failed: SaveNote dispatch should succeed"},
    FaultCase{.variant = "dashboard.complete_keeps_saving",
              .failing = note_check,
              .report = "assertion `left == right` failed: state should be Idle after mark_save_complete\n"
                        "  left: Saving\n"
                        " right: Idle"},
    FaultCase{.variant = "dashboard.complete_drops_the_edit",
              .failing = note_check,
              .report = "required value is absent (null pointer)"},
    FaultCase{.variant = "dashboard.error_text_left",
              .failing = note_check,
              .report = "assertion `left == right` failed: no error after successful save\n"
                        "  left: some(\"\")\n"
                        " right: std::nullopt"},
    FaultCase{.variant = "mock_client.save_note_twice",
              .failing = note_check,
              .report = "assertion `left == right` failed: exactly one save_note call\n"
                        "  left: 2\n"
                        " right: 1"},
    FaultCase{.variant = "command.swapped_arguments",
              .failing = note_check,
              .report = "assertion `left == right` failed: correct package_id forwarded\n"
                        "  left: \"Important delivery note\"\n"
                        " right: \"pkg-1\"\n"
                        "  note: left has 23 bytes, right has 5; first difference at byte 0"},
    FaultCase{.variant = "mock_client.note_case_changed",
              .failing = note_check,
              .report = "assertion `left == right` failed: exact note content forwarded\n"
                        "  left: \"important delivery note\"\n"
                        " right: \"Important delivery note\"\n"
                        "  note: first difference at byte 0"},
    FaultCase{.variant = "mock_client.never_served",
              .failing = summary_check,
              .report = "assertion failed: summary should be returned for known recipient"},
    FaultCase{.variant = "mock_client.id_truncated",
              .failing = summary_check,
              .report = "assertion `left == right` failed\n"
                        "  left: \"r-\"\n"
                        " right: \"r-1\"\n"
                        "  note: left has 2 bytes, right has 3; left is a prefix of right"},
    FaultCase{.variant = "mock_client.items_reordered",
              .failing = summary_check,
              .report = "assertion `left == right` failed: all items in possession\n"
                        "  left: [\"Poster\", \"Hoodie\"]\n"
                        " right: [\"Hoodie\", \"Poster\"]\n"
                        "  note: first difference at index 0"},
    FaultCase{.variant = "mock_client.date_absent",
              .failing = summary_check,
              .report = "assertion `left == right` failed: last shipment date present\n"
                        "  left: std::nullopt\n"
                        " right: some(\"2026-02-15\")"},
    FaultCase{.variant = "mock_client.date_emptied",
              .failing = summary_check,
              .report = "assertion `left == right` failed: last shipment date present\n"
                        "  left: some(\"\")\n"
                        " right: some(\"2026-02-15\")\n"
                        "  note: left has 0 bytes, right has 10; left is a prefix of right"},
    FaultCase{.variant = "mock_client.products_extra_empty",
              .failing = summary_check,
              .report = "assertion `left == right` failed: products received in last shipment\n"
                        "  left: [\"Hoodie\", \"\"]\n"
                        " right: [\"Hoodie\"]\n"
                        "  note: left has 2 elements, right has 1; right is a prefix of left"},
    FaultCase{.variant = "mock_client.status_emptied",
              .failing = summary_check,
              .report = "assertion `left == right` failed: last status update present\n"
                        "  left: some(\"\")\n"
                        " right: some(\"In Transit\")\n"
                        "  note: left has 0 bytes, right has 10; left is a prefix of right"},
    FaultCase{.variant = "mock_client.served_for_any_id",
              .failing = summary_check,
              .report = "assertion failed: unknown recipient should return None"},
};

std::string variant_executable(std::string_view variant) {
    // "command.no_success" becomes "dashboard_edit_fault_command_no_success". Since dots turn into
    // underscores, two variants that differ only in that character would name the same executable.
    std::string name = "dashboard_edit_fault_" + std::string(variant);
    std::ranges::replace(name, '.', '_');
    return std::string(FAULT_VARIANT_DIR) + "/" + name;
}

template <std::size_t Index>
void run_fault_case() {
    constexpr FaultCase test = fault_cases[Index];
    // The fault must leave the other scenario untouched, so its passing is part of the
    // expectation. The comparison is by the content of the names.
    const std::string_view passing = test.failing == note_check ? summary_check : note_check;
    const harness_tests::Finished run = harness_tests::launch(variant_executable(test.variant), {});
    // Two result lines, one failure block and one failing name make up the whole output, so a
    // fault that failed both scenarios would not match, nor would one that failed at a different
    // assertion with another message.
    assert_output(
        run.out,
        "\nrunning 2 tests\n" + result_line(test.failing, "FAILED") + result_line(passing, "ok") +
            failures_section(failure_block(test.failing, integration_source, test.report), {test.failing}) +
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in T.TTs\n\n");
    // The failure report belongs to standard output; a failing run still leaves standard error
    // empty.
    harness::assert_eq(run.err, std::string(), "standard error");
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

void every_built_fault_variant_has_a_case() {
    // Strings rather than views, so that both lists have the same type in the comparison below.
    std::vector<std::string> built;
    for (const std::string_view variant : harness_tests::split(FAULT_VARIANTS, ' ')) {
        built.emplace_back(variant);
    }
    std::vector<std::string> cased;
    cased.reserve(fault_cases.size());
    for (const FaultCase& test : fault_cases) {
        cased.emplace_back(test.variant);
    }
    // Sorting removes the influence of table and build order. Because these are vectors and not
    // sets, a name listed twice on one side also shows as a difference, as does a variant without
    // a row or a row without a variant.
    std::ranges::sort(built);
    std::ranges::sort(cased);
    harness::assert_eq(cased, built, "fault cases against the variants the build makes");
}

/// A place in the integration source as a report gives it: `LINE:COLUMN`.
using Place = std::string;

// Returns the place of each call of `function` (such as `harness::assert_eq`) in the integration source,
// at the column a report gives it: that of its opening parenthesis with GCC, of the name's first character
// with Clang.
std::set<Place> calls_of(std::string_view function) {
    // Read from disk when the check runs, so the source must be the one the fault executables were
    // built from. An edit without a rebuild shifts the lines and the places no longer agree.
    const std::vector<std::string> lines =
        harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(integration_source));
    // The search is plain text: a call is found only when it is written with its full qualified
    // name and the parenthesis directly after it. The parenthesis also keeps longer names with the
    // same beginning from matching.
    const std::string call = std::string(function) + "(";
    std::set<Place> places;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // Resuming one character after each match finds further calls on the same line.
        for (std::size_t at = lines[index].find(call); at != std::string::npos;
             at = lines[index].find(call, at + 1)) {
#if defined(__clang__)
            // `at` counts from 0 and columns from 1. A call at index 4 is therefore reported at
            // column 5.
            const std::size_t column = at + 1;
#else
            // The parenthesis is the last character of `call`, so its column counted from 1 is
            // `at` plus the length. For "harness::assert_eq(" with 19 characters at index 4, that
            // is column 23.
            const std::size_t column = at + call.size();
#endif
            places.insert(std::to_string(index + 1) + ":" + std::to_string(column));
        }
    }
    return places;
}

void every_assertion_of_the_scenarios_has_a_fault_that_fails_it() {
    // The newline and the colon pin the match to a report line that starts with this file's path,
    // not to a mention of the path elsewhere.
    const std::string opening = "\n" + std::string(integration_source) + ":";
    std::set<Place> failed;
    for (const FaultCase& test : fault_cases) {
        // Launches each variant again and uses its raw output, since masking would remove the very
        // line and column needed here.
        const harness_tests::Finished run = harness_tests::launch(variant_executable(test.variant), {});
        const std::size_t at = run.out.find(opening);
        // The place holds a colon but no space, so the first ": " after the path ends it. A failed
        // first search is passed on as `npos`, which avoids adding to it.
        const std::size_t past = at == std::string::npos ? at : run.out.find(": ", at + opening.size());
        if (past == std::string::npos) {
            // The call has to leave the function, because the extraction below needs both
            // positions.
            harness::fail(std::string(test.variant) + " reports no failure in " +
                          harness_tests::quoted(integration_source));
        }
        // From "\nPATH:40:5: text" this keeps "40:5", the form in which `calls_of` builds its
        // places.
        failed.insert(run.out.substr(at + opening.size(), past - at - opening.size()));
    }

    std::set<Place> assertions = calls_of("harness::assert_eq");
    assertions.merge(calls_of("harness::assert_true"));
    // Without this, a source in which no call was recognised would make the loop below pass
    // without comparing anything.
    harness::assert_true(!assertions.empty(), "the integration source holds no assertion");
    // First direction: each assertion must be the place where at least one variant fails. An
    // assertion added to the scenarios therefore needs a fault row that reaches it.
    for (const Place& place : assertions) {
        harness::assert_true(failed.contains(place), "no fault fails the assertion at " +
                                                         std::string(integration_source) + ":" + place);
    }
    std::set<Place> checked = assertions;
    // Calls of `harness::require` are accepted as places where a fault may stop, but are added
    // only after the first loop, so none of them is required to have a fault of its own.
    checked.merge(calls_of("harness::require"));
    // Second direction: a reported place that no search found means that the text search and the
    // compiler's columns disagree, or that the failure arose in some other call.
    for (const Place& place : failed) {
        harness::assert_true(checked.contains(place), "a fault fails at " + std::string(integration_source) +
                                                          ":" + place + ", where no assertion stands");
    }
}

// The fixture breaches a cell once by writing during a read and once by reading during a write.
// The third check of the same run must still pass, which shows that a breach ends its own check
// and not the process.
void a_cell_breach_fails_its_own_check_alone() {
    constexpr std::string_view writing = "save_note_while_the_calls_are_read";
    constexpr std::string_view reading = "read_while_the_cell_is_written";
    const harness_tests::Finished run = harness_tests::launch(BREACH_FIXTURE, {});
    assert_output(
        run.out,
        "\nrunning 3 tests\n" + result_line(writing, "FAILED") + result_line(reading, "FAILED") +
            result_line("save_note_then_read_the_calls", "ok") +
            failures_section(failure_block(writing, "crates/app/tests/mock/mock_client.cpp",
                                           "cannot write 'save_note_calls' while it is read") +
                                 failure_block(reading, "crates/app/tests/drivers/mock_breach_fixture.cpp",
                                               "cannot read 'value' while it is written"),
                             {writing, reading}) +
            "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in T.TTs\n\n");
    harness::assert_eq(run.err, std::string(), "standard error");
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

// One pack index selects the function, the name and the location together, so a check cannot be
// paired with another row's name. Passing the row's `where` hands over its place in the table
// instead of that of this expansion.
template <std::size_t... Index>
consteval auto command_line_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::check<&run_command_line_case<Index>>(
        command_line_cases[Index].name, harness::Kind::Integration, command_line_cases[Index].where)...};
}

template <std::size_t... Index>
consteval auto fault_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::check<&run_fault_case<Index>>(
        fault_cases[Index].variant, harness::Kind::Integration, fault_cases[Index].where)...};
}

// Adds up the lengths as a constant, here 5 command lines, 18 faults and 3 single checks for 26
// entries.
template <std::size_t... Size>
consteval auto joined(const std::array<harness::Check, Size>&... parts) {
    std::array<harness::Check, (Size + ...)> all{};
    // The fold over the comma operator runs from left to right, and each copy returns the position
    // after its last element. The parts therefore follow one another without gaps, in argument
    // order.
    auto next = all.begin();
    ((next = std::copy(parts.begin(), parts.end(), next)), ...);
    return all;
}

// Built wholly at compile time from the lengths of the two tables. The three single checks are not
// table rows and must be listed here by hand, or they would not run.
constexpr auto checks =
    joined(command_line_checks(std::make_index_sequence<command_line_cases.size()>{}),
           fault_checks(std::make_index_sequence<fault_cases.size()>{}),
           std::array{
               harness::check<&every_built_fault_variant_has_a_case>("every_built_fault_variant_has_a_case",
                                                                     harness::Kind::Integration),
               harness::check<&every_assertion_of_the_scenarios_has_a_fault_that_fails_it>(
                   "every_assertion_of_the_scenarios_has_a_fault_that_fails_it", harness::Kind::Integration),
               harness::check<&a_cell_breach_fails_its_own_check_alone>(
                   "a_cell_breach_fails_its_own_check_alone", harness::Kind::Integration),
           });

} // namespace

// This executable goes through the same `harness::run` interface as its checks are meant to
// observe from outside, and passes on the status it returns.
int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
