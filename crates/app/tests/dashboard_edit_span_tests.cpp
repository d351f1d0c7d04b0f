// Checks the registration table of the integration executable against its source file, so that the
// recorded spans cannot go stale when the file changes.
#include "mock_client.hpp"

#include "app/app.hpp"
#include "harness/harness.hpp"

#include <array>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The table checked is the one compiled from the integration executable's own file; its `main` gives
// way to the one below.
#define main dashboard_edit_integration_tests_main
#include "dashboard_edit_integration_tests.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

namespace {

// The path is relative to the project root, in the form the records store in `source_file`;
// `lines_of` puts SOURCE_ROOT in front of it to open the file.
constexpr std::string_view integration_source = "crates/app/tests/dashboard_edit_integration_tests.cpp";

// Reads the file into one string per line, without the newlines, so source line N stands at index
// N - 1. A file that cannot be opened fails the check instead of passing as an empty one.
std::vector<std::string> lines_of(std::string_view project_path) {
    const std::string path = std::string(SOURCE_ROOT).append("/").append(project_path);
    std::ifstream file(path);
    harness::assert_true(file.is_open(), "cannot open '" + path + "'");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

void each_span_covers_exactly_its_name_where_it_is_defined() {
    // `checks` is the table of the included integration source, compiled into this same
    // translation unit. The table of this file is therefore called `span_checks`.
    for (const harness::Check& check : checks) {
        const std::string name(check.name);
        harness::assert_eq(check.source_file, integration_source, "source file of " + name);
        // With both ends on one line, the column difference below is a length. `end_column` is one
        // past the name: a 59-character name after "void " runs from column 6 to column 65. The
        // subtraction is unsigned, so swapped columns wrap to a huge value and cannot match.
        harness::assert_eq(check.end_line, check.start_line, "the span of " + name + " stays on one line");
        harness::assert_eq(check.end_column - check.start_column, static_cast<std::uint32_t>(name.size()),
                           "the span of " + name + " is as long as the name");

        const std::vector<std::string> lines = lines_of(check.source_file);
        // Lines count from 1, so this has to come before the lookup below: a start line of 0 would
        // wrap to a huge index.
        harness::assert_true(check.start_line >= 1 && check.start_line <= lines.size(),
                             "start line of " + name + " lies in the file");
        const std::string& line = lines[check.start_line - 1];
        harness::assert_true(check.start_column >= 1 && check.end_column - 1 <= line.size(),
                             "the span of " + name + " lies in its line");

        // The definition, not a use: the name stands between the return type and the empty parameter
        // list, in a line of its own making.
        const std::size_t first = check.start_column - 1;
        const std::size_t past = check.end_column - 1;
        // For columns 6 and 65, `first` is 5 and `past` is 64, so the three comparisons take
        // characters 0 to 4, 5 to 63 and the rest. Together they pin the whole line.
        harness::assert_eq(line.substr(first, past - first), name,
                           "the span of " + name + " covers its name");
        harness::assert_eq(line.substr(0, first), std::string("void "),
                           "the line of " + name + " opens its definition");
        harness::assert_eq(line.substr(past), std::string("() {"),
                           "the name of " + name + " ends where its parameters begin");
    }
}

void the_records_hold_the_registration_values() {
    // The count comes first because the comparisons below index records 0 and 1 directly.
    harness::assert_eq(checks.size(), std::size_t{2}, "two checks");
    harness::assert_eq(
        checks[0].name,
        std::string_view("note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client"),
        "first name");
    harness::assert_eq(checks[1].name,
                       std::string_view("recipient_summary_data_flows_from_client_trait_to_app_layer"),
                       "second name");
    // Names and entries are compared separately, so a record that pairs a correct name with the
    // other scenario's function still fails.
    harness::assert_true(
        checks[0].entry ==
            harness::entry<&note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client>,
        "the first record runs the note edit scenario");
    harness::assert_true(checks[1].entry ==
                             harness::entry<&recipient_summary_data_flows_from_client_trait_to_app_layer>,
                         "the second record runs the summary scenario");
    for (const harness::Check& check : checks) {
        const std::string name(check.name);
        harness::assert_true(!check.ignored, name + " is not ignored");
        harness::assert_true(!check.ignore_reason.has_value(), name + " has no ignore reason");
        harness::assert_true(check.expected_failure.outcome == harness::ExpectedOutcome::Pass,
                             name + " is expected to pass");
        harness::assert_true(check.kind == harness::Kind::Integration, name + " is an integration check");
    }
}

constexpr std::array span_checks = {
    harness::check<&each_span_covers_exactly_its_name_where_it_is_defined>(
        "each_span_covers_exactly_its_name_where_it_is_defined"),
    harness::check<&the_records_hold_the_registration_values>("the_records_hold_the_registration_values"),
};

} // namespace

// The macro is undefined by now, so this is the real entry point. It runs the span checks and not
// the scenarios that were compiled in with the table.
int main(int argc, char** argv) {
    return harness::run(argc, argv, span_checks);
}
