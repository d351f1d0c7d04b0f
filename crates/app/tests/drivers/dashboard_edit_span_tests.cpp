// Lists the checks of the integration executable and compares each listed record with its source file, so
// that the registration table cannot go stale when the file changes. The listing holds no ignore reason and
// no expected failure: the run tests show that both checks pass in a plain run, so neither is expected to
// fail.
#include "json_reader.hpp"
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace {

using harness_tests::JsonValue;

constexpr std::string_view integration_source = "crates/app/tests/dashboard_edit_integration_tests.cpp";

/// The names the integration executable registers, in the order of its table.
constexpr std::array<std::string_view, 2> registered_names = {
    "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client",
    "recipient_summary_data_flows_from_client_trait_to_app_layer",
};

/// A check's span as the listing gives it.
struct Span {
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;
};

/// One listed check: its span, and the rest of its record in canonical JSON.
struct ListedCheck {
    std::string name;
    Span span;
    std::string rest;
};

// Removes the member `key` from the object `record` and returns it as a line or column number.
std::uint32_t take_position(JsonValue& record, std::string_view key) {
    auto& members = std::get<JsonValue::Object>(record.data);
    const auto found = std::ranges::find(members, key, &JsonValue::Object::value_type::first);
    if (found == members.end()) {
        harness::fail("a listed check has no " + harness_tests::quoted(key));
    }
    const double* number = std::get_if<double>(&found->second.data);
    if (number == nullptr || *number < 1 || *number > std::numeric_limits<std::uint32_t>::max() ||
        std::floor(*number) != *number) {
        harness::fail("the " + harness_tests::quoted(key) + " of a listed check is no positive integer");
    }
    const auto position = static_cast<std::uint32_t>(*number);
    members.erase(found);
    return position;
}

// Runs the integration executable's listing and returns its checks in listed order, after checking that
// the listing succeeded, said nothing on its standard error and ended with a count that matches.
std::vector<ListedCheck> listed_checks() {
    const harness_tests::Finished finished =
        harness_tests::launch(INTEGRATION_EXECUTABLE, {"--list", "--format", "json"});
    harness::assert_eq(finished.status, harness::exit_success, "exit status of the listing");
    harness::assert_eq(finished.err, std::string(), "standard error of the listing");

    std::vector<std::string> lines = harness_tests::lines_of(finished.out);
    harness::assert_true(!lines.empty(), "the listing is empty");
    const std::string suite = lines.back();
    lines.pop_back();
    harness::assert_eq(
        suite, R"({"type":"suite","event":"discovered","test_count":)" + std::to_string(lines.size()) + "}",
        "the last line of the listing counts the checks");

    std::vector<ListedCheck> checks;
    for (const std::string& line : lines) {
        auto parsed = harness_tests::parse_json(line);
        if (!parsed) {
            harness::fail("listing line " + harness_tests::quoted(line) +
                          " is no JSON value: " + parsed.error());
        }
        JsonValue& record = *parsed;
        const JsonValue* name = record.member("name");
        harness::assert_true(name != nullptr && std::holds_alternative<std::string>(name->data),
                             "listing line " + harness_tests::quoted(line) + " has no name");
        std::string name_text = std::get<std::string>(name->data);
        const Span span{.start_line = take_position(record, "start_line"),
                        .start_column = take_position(record, "start_col"),
                        .end_line = take_position(record, "end_line"),
                        .end_column = take_position(record, "end_col")};
        checks.push_back(
            {.name = std::move(name_text), .span = span, .rest = harness_tests::canonical_json(record)});
    }
    return checks;
}

void the_listing_holds_both_checks_in_table_order_as_integration_checks_of_their_file() {
    const std::vector<ListedCheck> checks = listed_checks();
    std::vector<std::string> names;
    names.reserve(checks.size());
    for (const ListedCheck& check : checks) {
        names.push_back(check.name);
    }
    harness::assert_eq(names, registered_names, "listed names");
    for (const ListedCheck& check : checks) {
        harness::assert_eq(check.rest,
                           R"({"type":"test","event":"discovered","name":")" + check.name +
                               R"(","ignored":false,"kind":"integration","source_path":")" +
                               std::string(integration_source) + R"("})",
                           "the record of " + check.name + " without its span");
    }
}

void each_listed_span_covers_exactly_its_name_where_it_is_defined() {
    const std::vector<std::string> lines =
        harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(integration_source));
    for (const ListedCheck& check : listed_checks()) {
        const std::string& name = check.name;
        const Span& span = check.span;
        harness::assert_eq(span.end_line, span.start_line, "the span of " + name + " stays on one line");
        harness::assert_eq(span.end_column - span.start_column, name.size(),
                           "the span of " + name + " is as long as the name");
        harness::assert_true(span.start_line <= lines.size(),
                             "the start line of " + name + " lies in the file");
        const std::string& line = lines[span.start_line - 1];
        harness::assert_true(span.end_column - 1 <= line.size(), "the span of " + name + " lies in its line");

        // The definition, not a use: the name stands between the return type and the empty parameter
        // list, in a line of its own making.
        const std::size_t first = span.start_column - 1;
        const std::size_t past = span.end_column - 1;
        harness::assert_eq(line.substr(first, past - first), name,
                           "the span of " + name + " covers its name");
        harness::assert_eq(line.substr(0, first), std::string("void "),
                           "the line of " + name + " opens its definition");
        harness::assert_eq(line.substr(past), std::string("() {"),
                           "the name of " + name + " ends where its parameters begin");
    }
}

constexpr std::array checks = {
    harness::check<&the_listing_holds_both_checks_in_table_order_as_integration_checks_of_their_file>(
        "the_listing_holds_both_checks_in_table_order_as_integration_checks_of_their_file",
        harness::Kind::Integration),
    harness::check<&each_listed_span_covers_exactly_its_name_where_it_is_defined>(
        "each_listed_span_covers_exactly_its_name_where_it_is_defined", harness::Kind::Integration),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
