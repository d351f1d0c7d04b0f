// Runs the integration executable, its fault variants and the cell breach fixture as child processes and
// compares their exit status, standard output and standard error with what they must print; and checks
// that each fault source is a copy of the source it replaces outside its fault regions.
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view integration_source = "crates/app/tests/dashboard_edit_integration_tests.cpp";
// The two names must match the entries in the integration executable's table, because they are
// looked for in its printed result lines.
constexpr std::string_view note_check =
    "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client";
constexpr std::string_view summary_check = "recipient_summary_data_flows_from_client_trait_to_app_layer";

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Returns `text` with its durations and the line and column of each report location (a project file at
// the start of a line) replaced by placeholders; which line an assertion reports is the assertions' own
// concern, which file and message it reports is the scenarios'.
std::string masked(const std::string& text) {
    // Matches only after a line break and only under crates/, so a similar text in the middle of a
    // message stays as it is. Building the expression once is enough, as later calls on any thread
    // only read it.
    static const std::regex location(R"(\n(crates/[^:\n]+):[0-9]+:[0-9]+: )");
    // A report at "crates/a.cpp:12:5: " becomes "crates/a.cpp:L:C: ", which keeps the expected
    // texts valid when a scenario moves within its source.
    return std::regex_replace(harness_tests::normalised(text), location, "\n$1:L:C: ");
}

// Asserts that the standard output `out` is `expected` once masked, its result lines in any order, since
// checks on several threads finish in any order.
void assert_output(const std::string& out, std::string_view expected) {
    const harness_tests::Split seen = harness_tests::split_results(masked(out));
    // The expected text is not masked, so it has to be written with the placeholders already in
    // it: T.TTs for a duration and L:C for a position.
    const harness_tests::Split wanted = harness_tests::split_results(expected);
    harness::assert_eq(seen.results, wanted.results, "result lines, in any order");
    harness::assert_eq(seen.rest, wanted.rest, "standard output apart from the result lines");
}

// Builds one result line, such as "test a ... ok" for the check "a" and the verdict "ok", with its
// line break.
std::string result_line(std::string_view check, std::string_view verdict) {
    return "test " + std::string(check) + " ... " + std::string(verdict) + "\n";
}

// Returns the failure block of `check` whose report, located in `file`, is `report`.
std::string failure_block(std::string_view check, std::string_view file, std::string_view report) {
    return "\n---- " + std::string(check) + " stdout ----\n" + std::string(file) +
           ":L:C: " + std::string(report) + "\n";
}

// Returns the failures section listing `blocks`, then the names of `failing`, in table order.
std::string failures_section(std::string_view blocks, std::initializer_list<std::string_view> failing) {
    // The heading appears twice, first above the reports and then above the bare names. Each block
    // brings its own leading line break, which makes the blank line between a heading or block and
    // the next block.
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
    std::string_view arguments;
    int status;
    std::string_view out;
    std::string_view err;
    // As a default member initializer this takes the place where each case is written, not this
    // line, so a failing case is reported at its own row of the table. Setting the member by hand
    // would lose that.
    std::source_location where = std::source_location::current();
};

// Shared by the cases in which both checks run. The result lines stand in table order here, but
// the comparison accepts them in either order, which the run on two threads needs.
constexpr std::string_view both_pass =
    "\n"
    "running 2 tests\n"
    "test note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client ... ok\n"
    "test recipient_summary_data_flows_from_client_trait_to_app_layer ... ok\n"
    "\n"
    "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T.TTs\n"
    "\n";

// The counts of each expected summary add up to the two checks of the executable: 2 passed, or 1
// passed and 1 filtered out, or 0 passed and 2 filtered out. Selecting no check still passes, with
// a note on standard error, whereas a rejected option must leave standard output empty and fail. A
// third check in the executable would change all these texts.
constexpr std::array command_line_cases = {
    CommandLineCase{.name = "no_arguments_runs_both_checks_and_passes",
                    .arguments = "",
                    .status = harness::exit_success,
                    .out = both_pass,
                    .err = ""},
    CommandLineCase{.name = "two_threads_run_both_checks_at_once_and_pass",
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

// Runs one row of the table. The index is a template parameter because the harness takes a check's
// function as a template argument, so each row needs a function of its own.
template <std::size_t Index>
void run_command_line_case() {
    // Being constexpr, an index past the end of the table is a compile error and not a bad read at
    // run time.
    constexpr CommandLineCase test = command_line_cases[Index];
    const std::vector<std::string_view> arguments = harness_tests::split(test.arguments, ' ');
    const harness_tests::Finished run = harness_tests::launch(INTEGRATION_EXECUTABLE, arguments);
    // Output is compared before the exit status, so that a wrong run is reported with the text
    // that explains it and not merely with a different number.
    assert_output(run.out, test.out);
    harness::assert_eq(run.err, test.err, "standard error");
    harness::assert_eq(run.status, test.status, "exit status");
}

// One fault variant: the unchanged scenarios linked with the faulty source that `variant` names
// (`replaced.fault`), the check that must fail and its whole failure report after the location.
struct FaultCase {
    // The part before the dot names the replaced source and the rest names the fault, as in
    // "command.no_success"; the executable's name and the copy checks are both derived from it.
    std::string_view variant;
    std::string_view failing;
    // Holds everything after the masked location, without the final line break, which
    // failure_block adds.
    std::string_view report;
    std::source_location where = std::source_location::current();
};

// One case stands for each assert_eq and assert_true of the two scenarios, in their order: eight
// for the note check, seven for the summary check. A new assertion there needs a new fault here to
// show that it can fail. Only the first failing assertion is reported, as a check ends with it:
// swapped arguments would also spoil the note, yet the report names the package id alone. Byte
// counts come from the literals, for example 23 for "Important delivery note" and 5 for "pkg-1".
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
    FaultCase{.variant = "dashboard.complete_keeps_saving",
              .failing = note_check,
              .report = "assertion `left == right` failed: state should be Idle after mark_save_complete\n"
                        "  left: Saving\n"
                        " right: Idle"},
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

// Gives the path of a variant's executable: "command.no_success" becomes
// "dashboard_edit_fault_command_no_success" in FAULT_VARIANT_DIR. The build has to name its
// targets by the same rule.
std::string variant_executable(std::string_view variant) {
    std::string name = "dashboard_edit_fault_" + std::string(variant);
    std::replace(name.begin(), name.end(), '.', '_');
    return std::string(FAULT_VARIANT_DIR) + "/" + name;
}

// Runs one fault variant without arguments and expects exactly one of its two checks to fail, so a
// fault that also upsets the other scenario is noticed.
template <std::size_t Index>
void run_fault_case() {
    constexpr FaultCase test = fault_cases[Index];
    // Relies on the executable having just two checks: whichever is not the failing one must pass.
    const std::string_view passing = test.failing == note_check ? summary_check : note_check;
    const harness_tests::Finished run = harness_tests::launch(variant_executable(test.variant), {});
    // The location is always in the integration source, because the assertion that notices the
    // fault stands there, even though the fault itself is in another source.
    assert_output(
        run.out,
        "\nrunning 2 tests\n" + result_line(test.failing, "FAILED") + result_line(passing, "ok") +
            failures_section(failure_block(test.failing, integration_source, test.report), {test.failing}) +
            "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in T.TTs\n\n");
    harness::assert_eq(run.err, std::string(), "standard error");
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

// Returns the replaced source of each variant in `variants` (`replaced.fault`), once each.
std::set<std::string> replaced_sources(std::string_view variants) {
    std::set<std::string> replaced;
    for (const std::string_view variant : harness_tests::split(variants, ' ')) {
        // Takes the part before the first dot, so "mock_client.date_absent" and
        // "mock_client.id_truncated" both give "mock_client", which the set keeps once.
        replaced.emplace(variant.substr(0, variant.find('.')));
    }
    return replaced;
}

// A fault source and the source it replaces, given from the project root, and the name of the check that
// compares them.
struct FaultCopy {
    std::string_view name;
    // Both paths are relative to SOURCE_ROOT. The file name of the copy, up to its first dot, must
    // equal the prefix of the variants built from it, or the check on the tables fails.
    std::string_view copy;
    std::string_view original;
    std::source_location where = std::source_location::current();
};

// Needs one row for each source that some variant replaces; a further faulty source without a row
// here makes the completeness check below fail.
constexpr std::array fault_copies = {
    FaultCopy{.name = "the_command_fault_source_is_a_copy_outside_its_faults",
              .copy = "crates/app/tests/faults/command.cpp",
              .original = "crates/app/src/command.cpp"},
    FaultCopy{.name = "the_dashboard_fault_source_is_a_copy_outside_its_faults",
              .copy = "crates/app/tests/faults/dashboard.cpp",
              .original = "crates/app/src/dashboard.cpp"},
    FaultCopy{.name = "the_mock_client_fault_source_is_a_copy_outside_its_faults",
              .copy = "crates/app/tests/faults/mock_client.cpp",
              .original = "crates/app/tests/mock_client.cpp"},
};

// Ties the tables in this source to the variant list that the build passes in as FAULT_VARIANTS, a
// text separated by spaces. A variant that is built but never run, or a case without a variant,
// shows up here.
void every_built_fault_variant_has_a_case_and_every_replaced_source_a_copy_check() {
    std::vector<std::string> built;
    for (const std::string_view variant : harness_tests::split(FAULT_VARIANTS, ' ')) {
        built.emplace_back(variant);
    }
    std::vector<std::string> cased;
    for (const FaultCase& test : fault_cases) {
        cased.emplace_back(test.variant);
    }
    // The build's order and the table's order need not agree, so both are sorted first. Vectors,
    // unlike sets, keep duplicates, so a case listed twice is also a difference.
    std::sort(built.begin(), built.end());
    std::sort(cased.begin(), cased.end());
    harness::assert_eq(cased, built, "fault cases against the variants the build makes");

    std::set<std::string> compared;
    for (const FaultCopy& copy : fault_copies) {
        // Reduces "crates/app/tests/faults/command.cpp" to "command.cpp", and the next statement
        // reduces that to "command", the form replaced_sources returns.
        const std::string_view file = copy.copy.substr(copy.copy.rfind('/') + 1);
        compared.emplace(file.substr(0, file.find('.')));
    }
    harness::assert_eq(compared, replaced_sources(FAULT_VARIANTS),
                       "copy checks against the sources the variants replace");
}

// Launches a fixture of three checks, two of which break the rule that a cell is not written while
// read nor read while written. The third must still pass, which shows that a breach ends its own
// check and not the whole process.
void a_cell_breach_fails_its_own_check_alone() {
    constexpr std::string_view writing = "save_note_while_the_calls_are_read";
    constexpr std::string_view reading = "read_while_the_cell_is_written";
    const harness_tests::Finished run = harness_tests::launch(BREACH_FIXTURE, {});
    // The two reports lie in different files: the refused write is located in the mock client, the
    // refused read in the fixture itself. The writing check comes first in both lists, as the
    // failures section follows table order.
    assert_output(run.out,
                  "\nrunning 3 tests\n" + result_line(writing, "FAILED") + result_line(reading, "FAILED") +
                      result_line("save_note_then_read_the_calls", "ok") +
                      failures_section(failure_block(writing, "crates/app/tests/mock_client.cpp",
                                                     "cannot write 'save_note_calls' while it is read") +
                                           failure_block(reading, "crates/app/tests/mock_breach_fixture.cpp",
                                                         "cannot read 'value' while it is written"),
                                       {writing, reading}) +
                      "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
                      "finished in T.TTs\n\n");
    harness::assert_eq(run.err, std::string(), "standard error");
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

/// A line of a source file with its line number.
struct NumberedLine {
    // The position in the file as read, counted from one. It is kept because dropped regions and
    // blank lines shift the index in the filtered list.
    std::size_t number;
    std::string text;
};

// Reads a whole source, given from the project root, and splits it into lines. A file that cannot
// be opened fails the calling check with its path, so a wrong path cannot pass for an empty
// source.
std::vector<std::string> source_lines(std::string_view project_path) {
    const std::string path = std::string(SOURCE_ROOT).append("/").append(project_path);
    std::ifstream file(path);
    harness::assert_true(file.is_open(), "cannot open " + quoted(path));
    // The braces matter: with parentheses this could be parsed as the declaration of a function.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return harness_tests::lines_of(text);
}

// Strips leading spaces only, so a region marker may be indented; tabs and trailing spaces stay
// and keep a line from counting as a marker. A line of nothing but spaces gives an empty view.
std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

// Returns the lines of `project_path` outside its fault regions, each region running from a
// `// fault: begin` line to a `// fault: end` line, both included; a run of blank lines counts as one, so
// that a region may stand between blank lines.
std::vector<NumberedLine> outside_fault_regions(std::string_view project_path) {
    constexpr std::string_view region_begin = "// fault: begin";
    constexpr std::string_view region_end = "// fault: end";
    const std::vector<std::string> lines = source_lines(project_path);
    std::vector<NumberedLine> kept;
    bool inside = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // Refers to the text held in lines, which outlives it. The whole trimmed line must equal a
        // marker, so a marker with further words after it is treated as ordinary code.
        const std::string_view marker = trimmed(lines[index]);
        const std::string at = std::string(project_path) + ":" + std::to_string(index + 1);
        if (marker == region_begin) {
            // Regions do not nest. Without this check a forgotten end marker would hide the code
            // up to the next region's end from the comparison.
            harness::assert_true(!inside, at + ": a fault region opens inside another");
            inside = true;
        } else if (marker == region_end) {
            harness::assert_true(inside, at + ": " + quoted(marker) + " closes no fault region");
            inside = false;
        } else if (!inside && !(lines[index].empty() && !kept.empty() && kept.back().text.empty())) {
            // Reached for a line outside the regions that does not repeat a blank one. For "a",
            // "", a region of three lines, "", "b" it keeps "a", "" and "b" numbered 1, 2 and 7,
            // which matches a source that has just "a", "", "b".
            kept.push_back({.number = index + 1, .text = lines[index]});
        }
    }
    // An open region at the end would have swallowed the rest of the file unnoticed.
    harness::assert_true(!inside, std::string(project_path) + ": a fault region is never closed");
    return kept;
}

// Compares the two sources row by row after filtering. An original without markers passes through
// whole apart from repeated blank lines, so both sides are treated alike.
template <std::size_t Index>
void compare_fault_copy() {
    constexpr FaultCopy files = fault_copies[Index];
    const std::vector<NumberedLine> copy = outside_fault_regions(files.copy);
    const std::vector<NumberedLine> original = outside_fault_regions(files.original);
    constexpr std::string_view past_the_end = "(end of file)";
    // Runs to the longer of the two lists, so extra lines at the end of either source are found as
    // well; the shorter side then shows "(end of file)" in the report.
    for (std::size_t index = 0; index < std::max(copy.size(), original.size()); ++index) {
        const bool in_copy = index < copy.size();
        const bool in_original = index < original.size();
        const std::string_view copy_text = in_copy ? std::string_view(copy[index].text) : past_the_end;
        const std::string_view original_text =
            in_original ? std::string_view(original[index].text) : past_the_end;
        // The message is built only for a difference, and the assertion inside is then bound to
        // fail; it serves to print both texts with their positions.
        if (copy_text != original_text) {
            // The position is left out when this side has ended, since there is no line to point
            // to.
            const std::string copy_at =
                std::string(files.copy) + (in_copy ? ":" + std::to_string(copy[index].number) : "");
            const std::string original_at = std::string(files.original) +
                                            (in_original ? ":" + std::to_string(original[index].number) : "");
            harness::assert_eq(copy_text, original_text,
                               copy_at + " differs from " + original_at + " outside the fault regions");
        }
    }
}

// Makes one harness entry per row by expanding the index pack: five rows give
// run_command_line_case<0> to <4>. The row's own name and place are passed on, so results point to
// the row and not to the shared template. An empty table would not compile, as std::array could
// not deduce its element type.
template <std::size_t... Index>
consteval auto command_line_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::check<&run_command_line_case<Index>>(
        command_line_cases[Index].name, harness::Kind::Integration, command_line_cases[Index].where)...};
}

template <std::size_t... Index>
consteval auto fault_checks(std::index_sequence<Index...> /*indices*/) {
    // The variant doubles as the name of its check, so a filter such as "mock_client." selects the
    // faults of one source.
    return std::array{harness::check<&run_fault_case<Index>>(
        fault_cases[Index].variant, harness::Kind::Integration, fault_cases[Index].where)...};
}

template <std::size_t... Index>
consteval auto fault_copy_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::check<&compare_fault_copy<Index>>(
        fault_copies[Index].name, harness::Kind::Unit, fault_copies[Index].where)...};
}

// Concatenates the arrays into one whose size is the sum of theirs, all during compilation.
template <std::size_t... Size>
consteval auto joined(const std::array<harness::Check, Size>&... parts) {
    std::array<harness::Check, (Size + ...)> all{};
    // The fold over the comma operator below runs from left to right and moves this iterator on
    // after each part, so the order of the arguments is the order of the entries.
    auto next = all.begin();
    ((next = std::copy(parts.begin(), parts.end(), next)), ...);
    return all;
}

// Gathers 25 entries: 5 command lines, 15 faults, 3 copies and the 2 single checks. Each index
// sequence takes its length from its table, so a new row becomes a check without a change here.
constexpr auto checks =
    joined(command_line_checks(std::make_index_sequence<command_line_cases.size()>{}),
           fault_checks(std::make_index_sequence<fault_cases.size()>{}),
           fault_copy_checks(std::make_index_sequence<fault_copies.size()>{}),
           std::array{
               harness::check<&every_built_fault_variant_has_a_case_and_every_replaced_source_a_copy_check>(
                   "every_built_fault_variant_has_a_case_and_every_replaced_source_a_copy_check",
                   harness::Kind::Integration),
               harness::check<&a_cell_breach_fails_its_own_check_alone>(
                   "a_cell_breach_fails_its_own_check_alone", harness::Kind::Integration),
           });

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
