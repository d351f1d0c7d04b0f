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

// Launches the fixture executables with chosen command lines and compares their exit status,
// standard output and standard error with expectations written out by hand. Most checks hold a
// table of cases and loop over it; command_of turns the arguments into a label, so a failure names
// the command line behind it, and member_text flattens JSON members to strings for plain
// comparison. The fixture's source is an input too: one check reads it to verify spans, and
// another has its line and column numbers written into the expected text. This path must therefore
// equal the source_path the fixture reports, and is joined to SOURCE_ROOT to open the file.
constexpr std::string_view fixture_file = "crates/harness/tests/register/register_typed_fixture.cpp";

// Builds a label for assertion messages, not something to execute: the arguments --list and --tag
// give "the fixture --list --tag". Arguments are not quoted, so one that holds a space reads like
// two.
std::string command_of(std::span<const std::string_view> arguments) {
    std::string command = "the fixture";
    for (const std::string_view argument : arguments) {
        command += " " + std::string(argument);
    }
    return command;
}

// Gives a scalar JSON member as text, so that names, marks and positions can all be compared as
// strings. A missing key becomes "(absent)", which shows up in the failed comparison instead of
// dereferencing a null pointer; passed on to std::stoul, it throws std::invalid_argument.
std::string member_text(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.member(key);
    if (member == nullptr) {
        return "(absent)";
    }
    if (const auto* number = std::get_if<double>(&member->data)) {
        // JSON numbers are held as double. Without the cast std::to_string would write 18 as
        // "18.000000"; with it the text is "18". A fraction would be cut off.
        return std::to_string(static_cast<long>(*number));
    }
    if (const auto* flag = std::get_if<bool>(&member->data)) {
        return *flag ? "true" : "false";
    }
    // What remains must be a string: std::get throws std::bad_variant_access for any other
    // alternative, such as a null or an array.
    return std::get<std::string>(member->data);
}

} // namespace

// Each type of a list is a check named by the type as the list spells it, in the list's order, with the
// marks of its registration, spanning the type's text on the macro's line.
HARNESS_CHECK(typed_checks_are_named_marked_and_placed_by_their_types) {
    // The name filter "/" picks out the typed checks, since their names join the check and its
    // type with a slash and the fixture's plain checks have none.
    const harness_tests::Finished finished =
        harness_tests::launch(TYPED_FIXTURE, {"--list", "--format", "json", "/"});
    harness::assert_eq(finished.status, harness::exit_success, "status of the listing");
    struct Listed {
        std::string_view name;
        std::string_view kind;
        std::string_view ignored;
    };
    // The order is that of the fixture's source. The comma inside std::pair<int, long> must not
    // split the type in two, so holds_a_default gives three entries and the whole table six.
    const std::vector<Listed> expected = {
        {.name = "holds_a_default/int", .kind = "unit", .ignored = "false"},
        {.name = "holds_a_default/std::string", .kind = "unit", .ignored = "false"},
        {.name = "holds_a_default/std::pair<int, long>", .kind = "unit", .ignored = "false"},
        {.name = "fails_unless_one_byte/std::int8_t", .kind = "integration", .ignored = "false"},
        {.name = "fails_unless_one_byte/std::uint16_t", .kind = "integration", .ignored = "false"},
        {.name = "waits_for_wide_types/long double", .kind = "unit", .ignored = "true"},
    };
    const std::vector<std::string> lines = harness_tests::lines_of(finished.out);
    // The one line beyond the expected records is the closing suite record with its test_count.
    // The count is compared before the loop indexes lines by the position in expected.
    harness::assert_eq(lines.size(), expected.size() + 1, "listed lines:\n" + finished.out);
    // Reading the real source lets the loop compare each reported span with the text it points at,
    // so this check needs no line or column literals and still holds when the fixture's lines
    // move.
    const std::vector<std::string> source =
        harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(fixture_file));
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto record = harness_tests::parse_json(lines[index]);
        // The parse result is tested here because the statements below dereference it.
        harness::assert_true(record.has_value(), "line " + lines[index] + " is JSON");
        const std::string name = member_text(*record, "name");
        harness::assert_eq(name, std::string(expected[index].name),
                           "the name of check " + std::to_string(index));
        harness::assert_eq(member_text(*record, "kind"), std::string(expected[index].kind),
                           "kind of " + name);
        harness::assert_eq(member_text(*record, "ignored"), std::string(expected[index].ignored),
                           "ignored mark of " + name);
        harness::assert_eq(member_text(*record, "source_path"), std::string(fixture_file), "file of " + name);
        // Lines and columns count from 1, and end_col is one past the last character. "long
        // double" starts at column 44, is 11 characters long and so ends at 55.
        const auto line = std::stoul(member_text(*record, "start_line"));
        const auto start = std::stoul(member_text(*record, "start_col"));
        const auto end = std::stoul(member_text(*record, "end_col"));
        harness::assert_true(line >= 1 && line <= source.size() && start >= 1 &&
                                 end <= source[line - 1].size(),
                             "the span of " + name + " lies in the file");
        const std::string& text = source[line - 1];
        // For columns 44 to 55 this takes substr(43, 11), "long double", which must equal what
        // follows the first slash of the name "waits_for_wide_types/long double".
        harness::assert_eq(text.substr(start - 1, end - start), name.substr(name.find('/') + 1),
                           "the span of " + name + " covers its type in: " += text);
        // The matching text alone could belong to another registration that lists the same type.
        // This ties the line to the right one by the part of the name before the slash.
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
    // The fixture registers nine checks, six typed and three plain, so selected and filtered out
    // add up to nine in each summary: 3 and 6, 2 and 7, 1 and 8. The printed sizes depend on the
    // platform: 32 bytes is std::string in libstdc++ on 64-bit targets, and 16 bytes is the pair
    // where long has 8 bytes. "left: 2" is the size of std::uint16_t, which shows that the body
    // saw its own type. The ignored check would fail if it ran, so its success status shows that
    // the body was passed over.
    const std::vector<Run> runs = {
        {.arguments = {"--show-output", "holds_a_default/"},
         .status = harness::exit_success,
         .lines = {"test holds_a_default/int ... ok", "test holds_a_default/std::string ... ok",
                   "test holds_a_default/std::pair<int, long> ... ok", "a 4-byte value", "a 32-byte value",
                   "a 16-byte value",
                   "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out"}},
        {.arguments = {"--exact", "fails_unless_one_byte/std::int8_t", "fails_unless_one_byte/std::uint16_t"},
         .status = harness::exit_failure,
         .lines = {"test fails_unless_one_byte/std::int8_t ... ok",
                   "test fails_unless_one_byte/std::uint16_t ... FAILED", "  left: 2",
                   "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 7 filtered out"}},
        {.arguments = {"waits_for_wide_types"},
         .status = harness::exit_success,
         .lines = {"test waits_for_wide_types/long double ... ignored, not yet",
                   "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 8 filtered out"}},
    };
    for (const Run& run : runs) {
        // Both ways of running must give the same status and the same expected lines, so each case
        // is launched twice.
        for (const std::string_view mode : {"--test-threads=1", "--isolate"}) {
            // A fresh copy for each mode keeps the first mode's flag out of the second launch.
            std::vector<std::string_view> arguments = run.arguments;
            arguments.push_back(mode);
            const std::string command = command_of(arguments);
            const harness_tests::Finished finished = harness_tests::launch(TYPED_FIXTURE, arguments);
            harness::assert_eq(finished.status, run.status, "status of " + command);
            const std::vector<std::string> lines = harness_tests::lines_of(finished.out);
            for (const std::string_view line : run.lines) {
                // A prefix is enough, so a line may carry more text after the expected part. The
                // order of the lines is not compared either.
                const bool found =
                    std::ranges::any_of(lines, [&](const std::string& out) { return out.starts_with(line); });
                harness::assert_true(found, "a line " + harness_tests::quoted(line) + " of " + command +
                                                ":\n" + finished.out);
            }
        }
    }
}

// A check's tags stand beside its name in the pretty listing and as a list in the JSON one, and stay out
// of the terse listing, whose lines tools read as they are.
HARNESS_CHECK(tags_reach_the_listings) {
    struct Listing {
        std::vector<std::string_view> arguments;
        std::string_view out;
    };
    // These texts are compared whole, so moving or renaming a registration in the fixture means
    // changing the positions here. The JSON case names reads_the_database first, yet
    // waits_for_wide_types/long double is listed first: the order is that of registration, not of
    // the arguments. The schema number stands on the first record alone, and a check without tags
    // has no tags member.
    const std::vector<Listing> listings = {
        {.arguments = {"--list", "--tag", "db"},
         .out = "reads_the_database: test [db] [slow]\nwrites_the_database: test [db]\n\n2 tests, 0 "
                "benchmarks\n"},
        {.arguments = {"--list", "--format", "terse", "--tag", "db"},
         .out = "reads_the_database: test\nwrites_the_database: test\n"},
        {.arguments = {"--list", "--format", "json", "--exact", "reads_the_database",
                       "waits_for_wide_types/long double"},
         .out =
             R"({"type":"test","event":"discovered","schema":1,"name":"waits_for_wide_types/long double",)"
             R"("ignored":true,"reason":"not yet","kind":"unit","source_path":")"
             "crates/harness/tests/register/register_typed_fixture.cpp"
             R"(","start_line":18,"start_col":44,"end_line":18,"end_col":55})"
             "\n"
             R"({"type":"test","event":"discovered","name":"reads_the_database","ignored":false,"kind":"unit",)"
             R"("tags":["db","slow"],"source_path":"crates/harness/tests/register/register_typed_fixture.cpp",)"
             R"("start_line":22,"start_col":15,"end_line":22,"end_col":33})"
             "\n"
             R"({"type":"suite","event":"discovered","test_count":2})"
             "\n"},
    };
    for (const Listing& listing : listings) {
        const harness_tests::Finished finished = harness_tests::launch(TYPED_FIXTURE, listing.arguments);
        const std::string command = command_of(listing.arguments);
        harness::assert_eq(finished.status, harness::exit_success, "status of " + command);
        harness::assert_eq(finished.out, std::string(listing.out), "listing of " + command);
    }
}

// `--tag` keeps the checks that carry any of its tags, `--skip-tag` leaves out those that carry any of its,
// together with the name filters; a malformed tag is refused.
HARNESS_CHECK(tags_select_and_leave_out_checks) {
    struct Selection {
        std::vector<std::string_view> arguments;
        int status;
        std::string_view out;
        std::string_view err;
    };
    // Repeated --tag options add up, and both "--tag db" and "--tag=db" are accepted. A skipped
    // tag wins over a kept one: rereads_the_cache carries slow, but its cache tag removes it. Tags
    // and names must both match, so "--tag fast std::" drops holds_a_default/int, and --exact does
    // not bring in rereads_the_cache without the tag db. A space inside a tag and an empty tag are
    // both errors.
    const std::vector<Selection> selections = {
        {.arguments = {"--tag", "db"},
         .status = harness::exit_success,
         .out = "reads_the_database: test\nwrites_the_database: test\n",
         .err = ""},
        {.arguments = {"--tag", "cache", "--tag=db"},
         .status = harness::exit_success,
         .out = "reads_the_database: test\nwrites_the_database: test\nrereads_the_cache: test\n",
         .err = ""},
        {.arguments = {"--skip-tag", "slow", "--skip-tag", "fast"},
         .status = harness::exit_success,
         .out = "fails_unless_one_byte/std::int8_t: test\nfails_unless_one_byte/std::uint16_t: test\n"
                "waits_for_wide_types/long double: test\nwrites_the_database: test\n",
         .err = ""},
        {.arguments = {"--tag", "slow", "--skip-tag", "cache"},
         .status = harness::exit_success,
         .out = "reads_the_database: test\n",
         .err = ""},
        {.arguments = {"--tag", "fast", "std::"},
         .status = harness::exit_success,
         .out = "holds_a_default/std::string: test\nholds_a_default/std::pair<int, long>: test\n",
         .err = ""},
        {.arguments = {"--exact", "--tag", "db", "reads_the_database", "rereads_the_cache"},
         .status = harness::exit_success,
         .out = "reads_the_database: test\n",
         .err = ""},
        {.arguments = {"--tag", "a b"},
         .status = harness::exit_failure,
         .out = "",
         .err = "error: invalid value 'a b' for '--tag': expected a tag: letters, digits, '_', '-', '.' and "
                "':'\ntry '--help' for more information\n"},
        {.arguments = {"--skip-tag="},
         .status = harness::exit_failure,
         .out = "",
         .err =
             "error: invalid value '' for '--skip-tag': expected a tag: letters, digits, '_', '-', '.' and "
             "':'\ntry '--help' for more information\n"},
    };
    for (const Selection& selection : selections) {
        // The common prefix makes each case a terse listing, whose lines hold bare names, so the
        // expected output shows the selection and nothing else.
        std::vector<std::string_view> arguments = {"--list", "--format", "terse"};
        arguments.insert(arguments.end(), selection.arguments.begin(), selection.arguments.end());
        const std::string command = command_of(arguments);
        const harness_tests::Finished finished = harness_tests::launch(TYPED_FIXTURE, arguments);
        harness::assert_eq(finished.status, selection.status, "status of " + command);
        harness::assert_eq(finished.out, std::string(selection.out), "listing of " + command);
        // Standard error is compared for successful cases too, where it must be empty.
        harness::assert_eq(finished.err, std::string(selection.err), "standard error of " + command);
    }
    // A run selects as the listing does, and says what took part in an empty selection.
    const harness_tests::Finished ran =
        harness_tests::launch(TYPED_FIXTURE, {"--isolate", "--tag", "slow", "--skip-tag", "cache"});
    harness::assert_eq(ran.status, harness::exit_success, "status of the run");
    // Of the checks tagged slow, rereads_the_cache is skipped for its cache tag, which leaves one
    // of nine to run and eight filtered out.
    harness::assert_contains(harness_tests::normalised(ran.out),
                             "running 1 test\ntest reads_the_database ... ok\n\ntest result: ok. 1 passed; 0 "
                             "failed; 0 ignored; 0 measured; 8 filtered out",
                             "the run");
    // The tag cache does match rereads_the_cache, but no "x" occurs in that name, so the selection
    // is empty. The note gathers both kept tags together although --skip-tag stands between them
    // on the command line.
    const harness_tests::Finished none =
        harness_tests::launch(TYPED_FIXTURE, {"--tag", "nosuch", "--skip-tag", "db", "--tag", "cache", "x"});
    harness::assert_eq(none.err,
                       std::string("note: no check selected (filter 'x', tags 'nosuch', 'cache', "
                                   "skipped tag 'db')\n"),
                       "the note of an empty selection");
}

// A table's record with malformed tags is a mistake in the executable: nothing runs or is listed.
HARNESS_CHECK(a_table_with_malformed_tags_is_rejected) {
    // A plain run, a listing and an isolated run are all refused. The filter "fine" does not occur
    // in "badly_tagged", so the refusal does not depend on that check being selected.
    for (const std::vector<std::string_view>& arguments :
         std::vector<std::vector<std::string_view>>{{}, {"--list"}, {"--isolate", "fine"}}) {
        const std::string command = command_of(arguments);
        const harness_tests::Finished finished = harness_tests::launch(BADLY_TAGGED_FIXTURE, arguments);
        harness::assert_eq(finished.status, harness::exit_failure, "status of " + command);
        harness::assert_eq(finished.out, std::string(), "standard output of " + command);
        // Split at spaces, 'db slow,fast' gives "db" and "slow,fast", and the comma makes the
        // second one malformed. The message quotes the whole tag string as registered.
        harness::assert_eq(
            finished.err,
            std::string("error: check 'badly_tagged' has the tags 'db slow,fast': a tag is made of "
                        "letters, digits, '_', '-', '.' and ':', tags parted by spaces\n"),
            "standard error of " + command);
    }
}
