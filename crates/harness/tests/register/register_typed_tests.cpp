// Drives the typed and tagged fixture from outside: its listing (names, order, spans against the source
// text, marks) and the checks each command line selects and runs.
#include "json_reader.hpp"
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using harness_tests::JsonValue;

constexpr std::string_view fixture_file = "crates/harness/tests/register/register_typed_fixture.cpp";

std::string command_of(std::span<const std::string_view> arguments) {
    std::string command = "the fixture";
    for (const std::string_view argument : arguments) {
        command += " " + std::string(argument);
    }
    return command;
}

std::string member_text(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.member(key);
    if (member == nullptr) {
        return "(absent)";
    }
    if (const auto* number = std::get_if<double>(&member->data)) {
        return std::to_string(static_cast<long>(*number));
    }
    if (const auto* flag = std::get_if<bool>(&member->data)) {
        return *flag ? "true" : "false";
    }
    return std::get<std::string>(member->data);
}

} // namespace

// Each type of a list is a check named by the type as the list spells it, in the list's order, with the
// marks of its registration, spanning the type's text on the macro's line.
HARNESS_CHECK(typed_checks_are_named_marked_and_placed_by_their_types) {
    const harness_tests::Finished finished =
        harness_tests::launch(TYPED_FIXTURE, {"--list", "--format", "json"});
    harness::assert_eq(finished.status, harness::exit_success, "status of the listing");
    struct Listed {
        std::string_view name;
        std::string_view kind;
        std::string_view ignored;
    };
    const std::vector<Listed> expected = {
        {.name = "holds_a_default/int", .kind = "unit", .ignored = "false"},
        {.name = "holds_a_default/std::string", .kind = "unit", .ignored = "false"},
        {.name = "holds_a_default/std::pair<int, long>", .kind = "unit", .ignored = "false"},
        {.name = "fails_unless_one_byte/std::int8_t", .kind = "integration", .ignored = "false"},
        {.name = "fails_unless_one_byte/std::uint16_t", .kind = "integration", .ignored = "false"},
        {.name = "waits_for_wide_types/long double", .kind = "unit", .ignored = "true"},
    };
    const std::vector<std::string> lines = harness_tests::lines_of(finished.out);
    harness::assert_eq(lines.size(), expected.size() + 1, "listed lines:\n" + finished.out);
    const std::vector<std::string> source =
        harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(fixture_file));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto record = harness_tests::parse_json(lines[index]);
        harness::assert_true(record.has_value(), "line " + lines[index] + " is JSON");
        const std::string name = member_text(*record, "name");
        harness::assert_eq(name, std::string(expected[index].name),
                           "the name of check " + std::to_string(index));
        harness::assert_eq(member_text(*record, "kind"), std::string(expected[index].kind),
                           "kind of " + name);
        harness::assert_eq(member_text(*record, "ignored"), std::string(expected[index].ignored),
                           "ignored mark of " + name);
        harness::assert_eq(member_text(*record, "source_path"), std::string(fixture_file), "file of " + name);
        const auto line = std::stoul(member_text(*record, "start_line"));
        const auto start = std::stoul(member_text(*record, "start_col"));
        const auto end = std::stoul(member_text(*record, "end_col"));
        harness::assert_true(line >= 1 && line <= source.size() && start >= 1 &&
                                 end <= source[line - 1].size(),
                             "the span of " + name + " lies in the file");
        const std::string& text = source[line - 1];
        harness::assert_eq(text.substr(start - 1, end - start), name.substr(name.find('/') + 1),
                           "the span of " + name + " covers its type in: " + text);
        harness::assert_true(
            text.starts_with("HARNESS_CHECK_TYPES(" + name.substr(0, name.find('/')) + ", ("),
            "the type of " + name + " stands in its registration");
    }
}

// The command lines that select typed checks by their names, and what each instantiation does.
HARNESS_CHECK(each_typed_check_runs_the_body_for_its_own_type) {
    struct Run {
        std::vector<std::string_view> arguments;
        int status;
        std::vector<std::string_view> lines;
    };
    const std::vector<Run> runs = {
        {.arguments = {"--show-output", "holds_a_default/"},
         .status = harness::exit_success,
         .lines = {"test holds_a_default/int ... ok", "test holds_a_default/std::string ... ok",
                   "test holds_a_default/std::pair<int, long> ... ok", "a 4-byte value", "a 32-byte value",
                   "a 16-byte value",
                   "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out"}},
        {.arguments = {"--exact", "fails_unless_one_byte/std::int8_t", "fails_unless_one_byte/std::uint16_t"},
         .status = harness::exit_failure,
         .lines = {"test fails_unless_one_byte/std::int8_t ... ok",
                   "test fails_unless_one_byte/std::uint16_t ... FAILED", "  left: 2",
                   "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 4 filtered out"}},
        {.arguments = {"waits_for_wide_types"},
         .status = harness::exit_success,
         .lines = {"test waits_for_wide_types/long double ... ignored, not yet",
                   "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 5 filtered out"}},
    };
    for (const Run& run : runs) {
        for (const std::string_view mode : {"--test-threads=1", "--isolate"}) {
            std::vector<std::string_view> arguments = run.arguments;
            arguments.push_back(mode);
            const std::string command = command_of(arguments);
            const harness_tests::Finished finished = harness_tests::launch(TYPED_FIXTURE, arguments);
            harness::assert_eq(finished.status, run.status, "status of " + command);
            const std::vector<std::string> lines = harness_tests::lines_of(finished.out);
            for (const std::string_view line : run.lines) {
                const bool found =
                    std::ranges::any_of(lines, [&](const std::string& out) { return out.starts_with(line); });
                harness::assert_true(found, "a line " + harness_tests::quoted(line) + " of " + command +
                                                ":\n" + finished.out);
            }
        }
    }
}
