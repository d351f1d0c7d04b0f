// Drives the one-line fixture (two translation units, the `main` of harness::main) from outside: its listing
// and order, its spans against the source text, its exit statuses, and the exact reports of its fixtures'
// set-up and tear-down failures. Registered itself with the one-line form.
#include "json_reader.hpp"
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using harness_tests::JsonValue;

// These paths are relative to the source root and are compared as they stand with the listing's
// `source_path`, and put before the line and column in expected reports. The fixtures therefore
// have to report the same relative spelling; an absolute path would fail both comparisons.
constexpr std::string_view file_a = "crates/harness/tests/register/register_fixture_a.cpp";
constexpr std::string_view file_b = "crates/harness/tests/register/register_fixture_b.cpp";
constexpr std::string_view shared_header = "crates/harness/tests/register/register_shared.hpp";
constexpr std::string_view file_steps = "crates/harness/tests/register/register_steps_fixture.cpp";

// Joins the relative path to `SOURCE_ROOT` and reads the file anew at each call. Expected
// positions are worked out from the source text itself, so lines may move in a fixture without any
// number being changed here.
std::vector<std::string> source_lines(std::string_view file) {
    return harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(file));
}

/// Returns `FILE:LINE:COLUMN: ` of the assertion in the text `call` (found once in `file`), as the
/// assertion reports itself: the column of the parenthesis after its `harness::` name with GCC, of that
/// name's first character with Clang.
std::string located(std::string_view file, std::string_view call) {
    // `call` is matched within single lines, so it has to stand on one line of the source together
    // with the `harness::` name it leads to. Callers pass the beginning of a call, up to its first
    // arguments, which also works for a call that goes on over further lines.
    const std::vector<std::string> lines = source_lines(file);
    // Doubles as the mark that a match was seen: it is empty until the first one, so the assertion
    // in the loop fails as soon as a second line matches. Without that, a report could be compared
    // with the place of the wrong call.
    std::string found;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (const std::size_t column = lines[index].find(call); column != std::string::npos) {
            harness::assert_eq(found, std::string(),
                               "the call " + harness_tests::quoted(call) + " stands once");
            // The search starts at the match and not at its end, since `call` may hold the name
            // itself or begin with text before it, as `AssertingSetUp() { harness::fail(` does.
            // That lead tells apart calls whose own text is alike.
            const std::size_t name = lines[index].find("harness::", column);
#if defined(__clang__)
            const std::size_t place = name;
#else
            // Searching from `name` and not from `column` skips parentheses that come before the
            // assertion. In `AssertingSetUp() { harness::fail(` the constructor's parenthesis is
            // 14 characters after the match, while the name starts 19 after it and the wanted
            // parenthesis is 32 after it.
            const std::size_t place = lines[index].find('(', name);
#endif
            // `find` and the index count from 0, reported lines and columns from 1, hence both
            // additions: a match on index 11 with `place` 18 gives `:12:19: `. The closing colon
            // and space let callers append the failure's message directly.
            found = std::string(file) + ":" + std::to_string(index + 1) + ":" + std::to_string(place + 1) + ": ";
        }
    }
    // Stops at a stale `call` by name. An empty result would otherwise only show up later, as a
    // puzzling difference between two reports.
    harness::assert_true(!found.empty(), "the call " + harness_tests::quoted(call) + " is in its file");
    return found;
}

// Parses standard output line by line, one JSON value to a line, and keeps their order, which the
// callers rely on when they index the result. Any line that does not parse fails the check, so
// stray text printed between the records is found too.
std::vector<JsonValue> json_lines(const harness_tests::Finished& finished) {
    std::vector<JsonValue> values;
    for (const std::string& line : harness_tests::lines_of(finished.out)) {
        auto parsed = harness_tests::parse_json(line);
        if (!parsed) {
            // The failure ends the check here, so `*parsed` below is reached only when there is a
            // value.
            harness::fail("line " + harness_tests::quoted(line) + " is no JSON value: " + parsed.error());
        }
        values.push_back(std::move(*parsed));
    }
    return values;
}

// Looks up `key` and demands that it holds a string. A missing member and one of another type fail
// with the same message; the null test comes first, so the type is only asked of a member that
// exists. The text is returned as a copy and does not depend on `value` living on.
std::string text_member(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.member(key);
    harness::assert_true(member != nullptr && std::holds_alternative<std::string>(member->data),
                         "a text member " + harness_tests::quoted(key));
    return std::get<std::string>(member->data);
}

// The numeric twin of `text_member`. Numbers are held as `double`, so the cast drops any fraction
// and needs a value that fits 32 bits without a sign, as line and column numbers do.
std::uint32_t number_member(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.member(key);
    harness::assert_true(member != nullptr && std::holds_alternative<double>(member->data),
                         "a number member " + harness_tests::quoted(key));
    return static_cast<std::uint32_t>(std::get<double>(member->data));
}

/// Returns the JSON listing of `program`'s checks, which must be `count`, without its summary.
std::vector<JsonValue> listed_checks(std::string_view program, std::size_t count) {
    // The status is checked before anything is parsed, so a program that refused to list is
    // reported as such and not as a wrong number of records.
    const harness_tests::Finished finished = harness_tests::launch(program, {"--list", "--format", "json"});
    harness::assert_eq(finished.status, harness::exit_success, "status of the listing");
    std::vector<JsonValue> lines = json_lines(finished);
    // Has to come before `pop_back`, which is undefined on an empty vector.
    harness::assert_true(!lines.empty(), "the listing is empty");
    // The summary is the last line and is parsed like the others before it is dropped: a listing
    // of 24 checks is 25 lines of JSON.
    lines.pop_back();
    // An exact count keeps the callers' loops from passing with too few records. A check added to
    // a fixture or taken from it changes the number its caller passes.
    harness::assert_eq(lines.size(), count, "listed checks");
    return lines;
}

} // namespace

// Compares the whole plain listing, so order, names and total are all fixed here. The checks of
// fixture a come before those of fixture b, and the one from the shared header comes last, as the
// paths sort. Each case of a table counts as a check of its own, named `table/case`: the first
// three lines are one table. The total of 24 returns in the span check's count and in the
// summaries below, so adding a check to this fixture means changing them together.
HARNESS_CHECK(lists_the_checks_of_both_files_by_file_and_position) {
    const harness_tests::Finished finished = harness_tests::launch(REGISTER_FIXTURE, {"--list"});
    harness::assert_eq(finished.status, harness::exit_success, "status of the listing");
    harness::assert_eq(finished.err, std::string(), "standard error of the listing");
    harness::assert_eq(finished.out, std::string("trims_whitespace/leading_spaces: test\n"
                                                 "trims_whitespace/trailing_spaces: test\n"
                                                 "trims_whitespace/fails_on_inner_spaces: test\n"
                                                 "adds_small_numbers: test\n"
                                                 "waits_for_the_network: test\n"
                                                 "reads_the_backend: test\n"
                                                 "rejects_an_empty_id: test\n"
                                                 "fails_plainly: test\n"
                                                 "counts_words: test\n"
                                                 "uses_a_fresh_workspace: test\n"
                                                 "uses_another_fresh_workspace: test\n"
                                                 "fails_in_an_asserting_set_up: test\n"
                                                 "fails_in_a_throwing_set_up: test\n"
                                                 "fails_in_a_set_up_that_swallows: test\n"
                                                 "fails_in_an_asserting_tear_down: test\n"
                                                 "fails_in_a_throwing_tear_down: test\n"
                                                 "fails_in_the_body_and_the_tear_down: test\n"
                                                 "fails_by_a_throw_and_in_the_tear_down: test\n"
                                                 "fails_by_a_throw_with_a_workspace: test\n"
                                                 "fails_an_expectation_with_a_workspace: test\n"
                                                 "fails_an_expectation_and_in_the_tear_down: test\n"
                                                 "fails_by_pthread_exit_with_a_workspace: test\n"
                                                 "set_up_failure_is_expected: test\n"
                                                 "runs_once_from_a_header_of_two_files: test\n"
                                                 "\n"
                                                 "24 tests, 0 benchmarks\n"));
}

// Each span is the name's own: in its file, on its line, from its first character to one past its last,
// right after the macro's parenthesis (or, for a case, after the quote of its `named_case` call).
HARNESS_CHECK(each_listed_one_line_span_covers_exactly_its_name) {
    // 24 and 12 are the totals of the two programs, cases included. Their records go into one
    // vector, since the same rules hold for the spans of both; `source_path` then tells which
    // source to read.
    std::vector<JsonValue> lines = listed_checks(REGISTER_FIXTURE, 24);
    std::ranges::move(listed_checks(REGISTER_STEPS_FIXTURE, 12), std::back_inserter(lines));
    for (const JsonValue& record : lines) {
        const std::string name = text_member(record, "name");
        const std::string file = text_member(record, "source_path");
        // Accepts only the four known sources, in their relative spelling, before the path is used
        // to open a file.
        harness::assert_true(file == file_a || file == file_b || file == shared_header || file == file_steps,
                             "the file of " + name + ": " += file);
        // Lines and columns count from 1 and the end column is exclusive. For
        // `HARNESS_CHECK(fails_plainly)` at the start of a line, the macro and its parenthesis
        // take 14 characters and the name 13, so the span runs from 15 to 28.
        const std::uint32_t line = number_member(record, "start_line");
        const std::uint32_t start = number_member(record, "start_col");
        const std::uint32_t end = number_member(record, "end_col");
        harness::assert_eq(number_member(record, "end_line"), line,
                           "the span of " + name + " stays on one line");
        const std::vector<std::string> source = source_lines(file);
        harness::assert_true(line >= 1 && line <= source.size(), "the line of " + name + " lies in its file");
        const std::string& text = source[line - 1];
        // The order of the tests matters: `start >= 1` and `start <= end` together make `end - 1`
        // at least 0, so the unsigned subtraction cannot wrap. An end one past the last character
        // is allowed, for a name that closes its line.
        harness::assert_true(start >= 1 && start <= end && end - 1 <= text.size(),
                             "the span of " + name + " lies in its line");
#if defined(__clang__)
        // Clang places a call written over several lines at its closing parenthesis, on its last line: the
        // span is there, with no width, and the macro with the name stands on a line before.
        if (start == end) {
            // `start - 1` is at most the line's length, where `substr` gives an empty string and
            // does not throw, so a span just past the text fails this comparison with its message.
            harness::assert_eq(text.substr(start - 1, 1), std::string(")"),
                               "the empty span of " + name + " is a closing parenthesis");
            bool above = false;
            for (std::size_t back = 1; back <= 3 && back < line; ++back) {
                above = above || source[line - 1 - back].contains("HARNESS_CHECK_WITH(" + name + ",");
            }
            harness::assert_true(above, "the macro of " + name + " stands just above its last line");
            // An empty span has no text to compare with the name, so the tests below are skipped
            // for it.
            continue;
        }
#endif
        // Turns columns that count from 1 into an offset and a length. With the span 15 to 28 this
        // is `substr(14, 13)`, the name alone, and `before` is the 14 characters up to it.
        const std::string spanned = text.substr(start - 1, end - start);
        const std::string before = text.substr(0, start - 1);
        // A slash marks a case. In `trims_whitespace/leading_spaces` it is at offset 16, so the
        // span has to cover `leading_spaces`, from offset 17 on: the case's own name where it is
        // made, not the table's name in the macro.
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos) {
            harness::assert_eq(spanned, name, "the span of " + name + " covers its name");
            // Both macro forms are accepted, without and with a fixture. `ends_with` demands that
            // the name follows the parenthesis directly, so a span that starts a character late or
            // lands on another mention of the name fails.
            const bool after_macro =
                before.ends_with("HARNESS_CHECK(") || before.ends_with("HARNESS_CHECK_WITH(");
            harness::assert_true(after_macro, "the name of " + name + " follows its macro: " += text);
        } else {
            harness::assert_eq(spanned, name.substr(slash + 1),
                               "the span of " + name + " covers its case's name");
            harness::assert_true(before.ends_with("harness::named_case(\""),
                                 "the case of " + name + " is named where it is made: " += text);
        }
    }
}

// Follows a check's kind, its ignored mark and the reason for it from the registration to the JSON
// listing, after making sure that a format given twice is refused.
HARNESS_CHECK(marks_reach_the_listing) {
    // The format is given in both spellings, `--format terse` and `--format=json`, so the two have
    // to be recognised as the same option for the repetition to be noticed.
    const harness_tests::Finished finished =
        harness_tests::launch(REGISTER_FIXTURE, {"--list", "--format", "terse", "--format=json", "--exact",
                                                 "waits_for_the_network"});
    harness::assert_eq(finished.status, harness::exit_failure, "a repeated option is refused");
    const harness_tests::Finished listed = harness_tests::launch(
        REGISTER_FIXTURE, {"--list", "--format", "json", "--exact", "waits_for_the_network",
                           "reads_the_backend", "trims_whitespace/leading_spaces", "uses_a_fresh_workspace"});
    std::vector<JsonValue> lines = json_lines(listed);
    // Four selected checks and the summary line. The ignored check is listed like the rest without
    // `--ignored`. Asserting the size first also keeps the indexes below in range.
    harness::assert_eq(lines.size(), std::size_t{5}, "listed lines");
    // Folds a record into one string, so that one comparison covers all three marks: the kind,
    // then ` ignored` if set, then the reason if there is one, as in `unit ignored needs a
    // network`. An absent `ignored` member reads as false. A mark that should not be there
    // lengthens the text and fails the comparison too.
    const auto kind_and_ignored = [](const JsonValue& record) {
        std::string text = text_member(record, "kind");
        const JsonValue* ignored = record.member("ignored");
        text += ignored != nullptr && std::get<bool>(ignored->data) ? " ignored" : "";
        if (const JsonValue* reason = record.member("reason")) {
            text += " " + std::get<std::string>(reason->data);
        }
        return text;
    };
    // Records come in the order of the listing, not of the command's names:
    // `waits_for_the_network` is named first, but the case `trims_whitespace/leading_spaces`
    // stands before it in the source and is `lines[0]`.
    harness::assert_eq(kind_and_ignored(lines[0]), std::string("unit"), "a case");
    harness::assert_eq(kind_and_ignored(lines[1]), std::string("unit ignored needs a network"),
                       "an ignored check");
    harness::assert_eq(kind_and_ignored(lines[2]), std::string("integration"), "an integration check");
    harness::assert_eq(kind_and_ignored(lines[3]), std::string("unit"), "a check with a fixture");
}

// Runs the fixture with different selections and compares the exit status and the summary's
// counts. The status is a failure exactly in the rows where a selected check fails; ignored and
// filtered checks do not affect it.
HARNESS_CHECK(exit_statuses_follow_the_selected_checks) {
    // Reaches from the first line of the output to the summary, so it shows that the check ran
    // once and printed `ran` once. The same text serves the row with `--isolate` and the one
    // without, which have to print alike.
    constexpr std::string_view shared_check_ran_once =
        "\nrunning 1 test\ntest runs_once_from_a_header_of_two_files ... ok\n\nsuccesses:\n\n"
        "---- runs_once_from_a_header_of_two_files stdout ----\nran\n\n"
        "successes:\n    runs_once_from_a_header_of_two_files\n\n"
        "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 23 filtered out";
    struct Run {
        std::vector<std::string_view> arguments;
        int status;
        std::string_view summary;
    };
    // The counts of a row add up to the fixture's 24. `--skip fails_` drops the 13 names that
    // contain that text, the case `trims_whitespace/fails_on_inner_spaces` among them; of the 11
    // left, `waits_for_the_network` is ignored and 10 pass. In the row with `trims_whitespace/`,
    // the filter takes the table's three cases and `--skip fails` drops one, so 2 pass and 22 are
    // filtered out.
    const std::vector<Run> runs = {
        {.arguments = {"--skip", "fails_"},
         .status = harness::exit_success,
         .summary = "test result: ok. 10 passed; 0 failed; 1 ignored; 0 measured; 13 filtered out"},
        {.arguments = {"--exact", "fails_plainly"},
         .status = harness::exit_failure,
         .summary = "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 23 filtered out"},
        {.arguments = {"--exact", "trims_whitespace/fails_on_inner_spaces"},
         .status = harness::exit_failure,
         .summary = "test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 23 filtered out"},
        {.arguments = {"trims_whitespace/", "--skip", "fails"},
         .status = harness::exit_success,
         .summary = "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out"},
        {.arguments = {"--exact", "rejects_an_empty_id", "set_up_failure_is_expected"},
         .status = harness::exit_success,
         .summary = "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out"},
        {.arguments = {"--ignored", "--exact", "waits_for_the_network"},
         .status = harness::exit_success,
         .summary = "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 23 filtered out"},
        // A selection of none of the registered checks is not a lost registration: the run passes, with its
        // note (CTest's commands say `--no-tests fail`).
        {.arguments = {"--exact", "no_such_check"},
         .status = harness::exit_success,
         .summary = "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 24 filtered out"},
        // The check of a header that both files include is one definition: it runs once, in both modes.
        {.arguments = {"--show-output", "--exact", "runs_once_from_a_header_of_two_files"},
         .status = harness::exit_success,
         .summary = shared_check_ran_once},
        {.arguments = {"--isolate", "--show-output", "--exact", "runs_once_from_a_header_of_two_files"},
         .status = harness::exit_success,
         .summary = shared_check_ran_once},
        {.arguments = {"--isolate", "--exact", "fails_in_a_throwing_set_up", "uses_a_fresh_workspace"},
         .status = harness::exit_failure,
         .summary = "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 22 filtered out"},
    };
    for (const Run& run : runs) {
        const harness_tests::Finished finished = harness_tests::launch(REGISTER_FIXTURE, run.arguments);
        std::string command;
        for (const std::string_view argument : run.arguments) {
            command += " " + std::string(argument);
        }
        harness::assert_eq(finished.status, run.status, "status of the run with" + command);
        // The text looked for goes on with `; finished in`, so the summary has to end with the
        // expected counts. On a mismatch the message carries the program's full output, since the
        // search alone would not show what differed.
        harness::assert_true(
            harness_tests::normalised(finished.out).find(std::string(run.summary) + "; finished in") !=
                std::string::npos,
            "summary of the run with" + command + ":\n" + finished.out);
    }
}

// A program of the one-line forms that cannot run says why, whatever it is asked, and lists nothing that a
// tool could take for its suite: one with no registered check at all has lost them, and one whose name
// has two definitions (not one in a header that two files include) clashes as in a table.
HARNESS_CHECK(a_program_with_no_check_or_a_clashing_name_fails_and_says_why) {
    struct Program {
        std::string_view path;
        std::string_view err;
    };
    // Each message is the whole of standard error, compared for equality, so a further line of
    // diagnostics fails the check as well.
    const std::vector<Program> programs = {
        {.path = REGISTER_EMPTY_FIXTURE,
         .err = "error: no check is registered: the program and its shared libraries hold no one-line check "
                "(were their files linked in, and did a linker's garbage collection drop the section "
                "'harness_checks'?)\n"},
        {.path = REGISTER_CLASH_FIXTURE, .err = "error: check 'adds_small_numbers' is registered twice\n"},
    };
    // The empty list is a plain run. `--no-tests pass` is among them because it must not excuse a
    // program that registered nothing: it speaks of a selection that comes out empty, and here the
    // status has to remain a failure.
    const std::vector<std::vector<std::string_view>> commands = {
        {}, {"--list"}, {"--list", "--format", "json"}, {"--isolate"}, {"--no-tests", "pass"}};
    // Every program is run with every command, ten runs in all, and the message of a program is
    // the same whatever the command. Standard output has to be empty even for the JSON listing.
    for (const Program& program : programs) {
        for (const std::vector<std::string_view>& arguments : commands) {
            std::string command(program.path);
            for (const std::string_view argument : arguments) {
                command += " " + std::string(argument);
            }
            const harness_tests::Finished finished = harness_tests::launch(program.path, arguments);
            harness::assert_eq(finished.status, harness::exit_failure, "status of " + command);
            harness::assert_eq(finished.out, std::string(), "standard output of " + command);
            harness::assert_eq(finished.err, std::string(program.err), "standard error of " + command);
        }
    }
}

// The whole failure report and captured output of each way a check with a fixture, a case or a plain check
// fails; the locations are those of the calls in the fixture's source.
HARNESS_CHECK(failures_of_set_up_body_and_tear_down_report_exactly_where_they_happened) {
    // One way to fail, with all that the `failed` event says about it. `report` is an owned string
    // because it is put together from located calls; the other members are views of literals,
    // which outlive the table.
    struct Expected {
        std::string_view name;
        // The failures in the order they happened, each with its place, and with a `set-up failed:
        // ` or `tear-down failed: ` prefix when it belongs to a step. When both the body and the
        // tear-down fail, the body's failure comes first and the tear-down's follows on a new
        // line.
        std::string report;
        // What the check printed, which also shows how far it got: `set up` and `torn down` lines
        // prove that a step ran, and `body went on` that a failed expectation did not end the
        // body.
        std::string_view stdout_text;
        // For a failed assertion this is its own message, without place or step prefix. For a
        // throw in a step it keeps the prefix, as in `set-up failed: threw std::runtime_error:
        // "disk full"`.
        std::string_view message;
        // Rows about the steps fixture name their program; the others take this default. A row's
        // program and the file given to `located` have to belong together, or the expected place
        // is one that the program never reports.
        std::string_view program = REGISTER_FIXTURE;
    };
    const std::string in_set_up = located(file_b, "harness::fail(\"no scratch folder\"");
    // Shared by four rows: their checks fail at the same call in a tear-down, whatever happened in
    // the body before it.
    const std::string in_tear_down = located(file_b, "harness::fail(\"a file was left behind\"");
    // Places are worked out from the source when the table is built, so only a changed call text
    // needs a change here. Byte positions in the string note count from 0: `a b` and `ab` agree at
    // byte 0 and differ at byte 1. In the rows with sections, `uses` is 1 on the left each time,
    // since the body starts anew for every section, and `preamble` is printed five times for five
    // runs.
    const std::vector<Expected> table = {
        {.name = "fails_in_an_asserting_set_up",
         .report =
             "set-up failed: " + located(file_b, "AssertingSetUp() { harness::fail(") + "no scratch folder",
         .stdout_text = "",
         .message = "no scratch folder"},
        {.name = "fails_in_a_throwing_set_up",
         .report = "set-up failed: threw std::runtime_error: \"disk full\"",
         .stdout_text = "",
         .message = "set-up failed: threw std::runtime_error: \"disk full\""},
        {.name = "fails_in_a_set_up_that_swallows",
         .report = "set-up failed: " + located(file_b, "harness::fail(\"swallowed in the set-up\"") +
                   "swallowed in the set-up",
         .stdout_text = "caught\ntorn down\n",
         .message = "swallowed in the set-up"},
        {.name = "fails_in_an_asserting_tear_down",
         .report = "tear-down failed: " + in_tear_down + "a file was left behind",
         .stdout_text = "",
         .message = "a file was left behind"},
        {.name = "fails_in_a_throwing_tear_down",
         .report = "tear-down failed: threw std::runtime_error: \"cannot remove the folder\"",
         .stdout_text = "",
         .message = "tear-down failed: threw std::runtime_error: \"cannot remove the folder\""},
        {.name = "fails_in_the_body_and_the_tear_down",
         .report = located(file_b, "harness::fail(\"body failed\"") +
                   "body failed\ntear-down failed: " + in_tear_down + "a file was left behind",
         .stdout_text = "",
         .message = "body failed"},
        {.name = "fails_by_a_throw_and_in_the_tear_down",
         .report = "check threw std::runtime_error: \"body threw\"\ntear-down failed: " + in_tear_down +
                   "a file was left behind",
         .stdout_text = "",
         .message = "check threw std::runtime_error: \"body threw\""},
        {.name = "fails_by_a_throw_with_a_workspace",
         .report = "check threw std::logic_error: \"body threw\"",
         .stdout_text = "set up\ntorn down after 0 use\n",
         .message = "check threw std::logic_error: \"body threw\""},
        {.name = "fails_an_expectation_with_a_workspace",
         .report = located(file_b, "harness::expect_eq(1, 2") +
                   "assertion `left == right` failed: one is two\n  left: 1\n right: 2",
         .stdout_text = "set up\nbody went on\ntorn down after 0 use\n",
         .message = "one is two"},
        {.name = "fails_an_expectation_and_in_the_tear_down",
         .report = located(file_b, "harness::expect_eq(1, 3") +
                   "assertion `left == right` failed: one is three\n  left: 1\n right: 3\ntear-down failed: " +
                   in_tear_down + "a file was left behind",
         .stdout_text = "",
         .message = "one is three"},
        {.name = "fails_plainly",
         .report = located(file_a, "harness::fail(\"failed on purpose\"") + "failed on purpose",
         .stdout_text = "",
         .message = "failed on purpose"},
        {.name = "trims_whitespace/fails_on_inner_spaces",
         .report = located(file_a, "harness::assert_eq(trim(trim_case.input)") +
                   "assertion `left == right` failed: trimmed\n  left: \"a b\"\n right: \"ab\"\n"
                   "  note: left has 3 bytes, right has 2; first difference at byte 1",
         .stdout_text = "",
         .message = "trimmed"},
        // A step's non-fatal failures are reported once, as the step's.
        {.name = "fails_an_expectation_in_the_set_up",
         .report = "set-up failed: " + located(file_steps, "harness::expect_eq(1, 4") +
                   "assertion `left == right` failed: one is four\n  left: 1\n right: 4",
         .stdout_text = "",
         .message = "one is four",
         .program = REGISTER_STEPS_FIXTURE},
        {.name = "fails_an_expectation_in_the_tear_down",
         .report = "tear-down failed: " + located(file_steps, "harness::expect_eq(1, 5") +
                   "assertion `left == right` failed: one is five\n  left: 1\n right: 5",
         .stdout_text = "",
         .message = "one is five",
         .program = REGISTER_STEPS_FIXTURE},
        // A case with a fixture: its own fixture, the body's failure located in the body, and the set-up's
        // and tear-down's reported as for a check with a fixture.
        {.name = "tallies/fails_past_the_limit",
         .report = located(file_steps, "harness::expect_le(tally.count, 2") +
                   "assertion `left <= right` failed: within the limit\n  left: 3\n right: 2",
         .stdout_text = "set up\ntorn down at 3\n",
         .message = "within the limit",
         .program = REGISTER_STEPS_FIXTURE},
        {.name = "fails_in_each_set_up/second",
         .report = "set-up failed: " + located(file_steps, "harness::expect_eq(1, 4") +
                   "assertion `left == right` failed: one is four\n  left: 1\n right: 4",
         .stdout_text = "",
         .message = "one is four",
         .program = REGISTER_STEPS_FIXTURE},
        {.name = "fails_in_each_tear_down/second",
         .report = located(file_steps, "harness::expect_eq(number, 1") +
                   "assertion `left == right` failed: the first\n  left: 2\n right: 1\ntear-down failed: " +
                   located(file_steps, "harness::expect_eq(1, 5") +
                   "assertion `left == right` failed: one is five\n  left: 1\n right: 5",
         .stdout_text = "",
         .message = "the first",
         .program = REGISTER_STEPS_FIXTURE},
        // Sections: one run of the body per section, each after a fresh preamble, each failure with its
        // section's path, and a section's fatal failure or throw leaving the others to run.
        {.name = "fails_in_sections",
         .report = located(file_steps, "harness::fail(\"fatal in a section\"") +
                   "fatal in a section\n  section: outer / inner\n" +
                   located(file_steps, "harness::expect_eq(uses, 2") +
                   "assertion `left == right` failed: one use per run\n  left: 1\n right: 2\n"
                   "  section: outer / other inner\n" + located(file_steps, "harness::expect_eq(uses, 3") +
                   "assertion `left == right` failed: after the inner ones\n  left: 1\n right: 3\n"
                   "  section: outer\n"
                   "check threw std::runtime_error: \"thrown in a section\"\n  section: throws",
         .stdout_text = "preamble\nouter / inner\npreamble\nouter / other inner\npreamble\nthrows\n"
                        "preamble\nround first\npreamble\nround second\n",
         .message = "fatal in a section",
         .program = REGISTER_STEPS_FIXTURE},
        {.name = "fails_by_a_throw_in_a_section_and_in_the_tear_down",
         .report = "check threw std::runtime_error: \"thrown before the tear-down\"\ntear-down failed: " +
                   located(file_steps, "harness::expect_eq(1, 5") +
                   "assertion `left == right` failed: one is five\n  left: 1\n right: 5\n  section: throws\n" +
                   located(file_steps, "harness::expect_eq(1, 7") +
                   "assertion `left == right` failed: one is seven\n  left: 1\n right: 7\n  section: expects\n"
                   "tear-down failed: " +
                   located(file_steps, "harness::expect_eq(1, 5") +
                   "assertion `left == right` failed: one is five\n  left: 1\n right: 5",
         .stdout_text = "",
         .message = "",
         .program = REGISTER_STEPS_FIXTURE},
    };
    harness::assert_true(!in_set_up.empty(), "the set-up's assertion is in the fixture");
    for (const Expected& expected : table) {
        // The same expectations hold in both modes, so a report that comes back from a child
        // process has to equal the one made in the runner, byte for byte.
        for (const std::string_view mode : {"--test-threads=1", "--isolate"}) {
            const std::string what = std::string(expected.name) + " (" + std::string(mode) + ")";
            // `--exact` with the full name selects a single check, so its events are the only ones
            // in the output and stand at fixed positions.
            const harness_tests::Finished finished =
                harness_tests::launch(expected.program, {"--format", "json", mode, "--exact", expected.name});
            harness::assert_eq(finished.status, harness::exit_failure, "status of " + what);
            const std::vector<JsonValue> lines = json_lines(finished);
            // A run of one failing check gives four events, the failure being the third. The size
            // is asserted before `lines[2]` is touched, so a run that broke off early fails here.
            harness::assert_eq(lines.size(), std::size_t{4}, "events of " + what);
            const JsonValue& failed = lines[2];
            // Makes sure that this is the failure's record before its members are read, so a
            // change in the order of events is not reported as a wrong report or output.
            harness::assert_eq(text_member(failed, "event"), std::string("failed"), "event of " + what);
            harness::assert_eq(text_member(failed, "report"), expected.report, "report of " + what);
            harness::assert_eq(text_member(failed, "stdout"), std::string(expected.stdout_text),
                               "output of " + what);
            harness::assert_eq(text_member(failed, "message"), std::string(expected.message),
                               "message of " + what);
        }
    }
}

// Each check, case and run of a check's sections gets a fresh fixture, set up before it and torn down after.
HARNESS_CHECK(each_check_with_a_fixture_gets_a_fresh_one_set_up_and_torn_down) {
    // Two checks run together, and the whole output expected from them. `first` has to stand
    // before `second` in the listing, because `out` holds their lines in that order.
    struct Run {
        std::string_view program;
        std::string_view first;
        std::string_view second;
        std::string_view out;
    };
    // The numbers printed by the tear-downs show whether a fixture was shared. Both workspace
    // checks end with `after 1 use`; one workspace for the two would have counted on to 2.
    // `counts_in_sections` prints two pairs of set-up and tear-down, at 2 and at 3, one for each
    // run of its body. The filtered counts are the programs' totals less the two selected: 22 of
    // 24 and 10 of 12.
    const std::vector<Run> runs = {
        {.program = REGISTER_FIXTURE,
         .first = "uses_a_fresh_workspace",
         .second = "uses_another_fresh_workspace",
         .out = "\nrunning 2 tests\n"
                "test uses_a_fresh_workspace ... ok\n"
                "test uses_another_fresh_workspace ... ok\n"
                "\nsuccesses:\n\n"
                "---- uses_a_fresh_workspace stdout ----\nset up\ntorn down after 1 use\n\n"
                "---- uses_another_fresh_workspace stdout ----\nset up\ntorn down after 1 use\n\n"
                "successes:\n    uses_a_fresh_workspace\n    uses_another_fresh_workspace\n\n"
                "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 22 filtered out; "
                "finished in T.TTs\n\n"},
        {.program = REGISTER_STEPS_FIXTURE,
         .first = "tallies/once",
         .second = "tallies/twice",
         .out = "\nrunning 2 tests\n"
                "test tallies/once ... ok\n"
                "test tallies/twice ... ok\n"
                "\nsuccesses:\n\n"
                "---- tallies/once stdout ----\nset up\ntorn down at 1\n\n"
                "---- tallies/twice stdout ----\nset up\ntorn down at 2\n\n"
                "successes:\n    tallies/once\n    tallies/twice\n\n"
                "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out; "
                "finished in T.TTs\n\n"},
        {.program = REGISTER_STEPS_FIXTURE,
         .first = "tallies/twice",
         .second = "counts_in_sections",
         .out = "\nrunning 2 tests\n"
                "test tallies/twice ... ok\n"
                "test counts_in_sections ... ok\n"
                "\nsuccesses:\n\n"
                "---- tallies/twice stdout ----\nset up\ntorn down at 2\n\n"
                "---- counts_in_sections stdout ----\nset up\ntorn down at 2\nset up\ntorn down at 3\n\n"
                "successes:\n    tallies/twice\n    counts_in_sections\n\n"
                "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 10 filtered out; "
                "finished in T.TTs\n\n"},
    };
    for (const Run& run : runs) {
        // `--show-output` is what brings the output of passing checks into the text. A single
        // thread runs the checks one after the other, so their result lines cannot change places
        // from run to run.
        const harness_tests::Finished finished = harness_tests::launch(
            run.program, {"--show-output", "--test-threads", "1", "--exact", run.first, run.second});
        const std::string what = std::string(run.first) + " and " + std::string(run.second);
        harness::assert_eq(finished.status, harness::exit_success, "status of " + what);
        // `normalised` puts `T.TTs` in place of the time taken, the one part that differs between
        // runs, so that the rest can be compared for equality.
        harness::assert_eq(harness_tests::normalised(finished.out), std::string(run.out), "output of " + what);
    }
}

// A body that ends its thread with `pthread_exit` still has its fixture torn down as the thread unwinds,
// and the check fails as one that ended its thread.
HARNESS_CHECK(a_fixture_is_torn_down_after_a_body_that_called_pthread_exit) {
    // The only check selected ends its own thread, so this also shows that the runner outlives it:
    // it still reaches its report and exits with a failure status.
    const harness_tests::Finished finished = harness_tests::launch(
        REGISTER_FIXTURE, {"--test-threads", "1", "--exact", "fails_by_pthread_exit_with_a_workspace"});
    harness::assert_eq(finished.status, harness::exit_failure, "status");
    // Equality shows that the tear-down ran exactly once and that nothing else was written. The
    // line is expected on the program's own standard error, not in the output shown for the check.
    harness::assert_eq(finished.err, std::string("workspace torn down\n"), "standard error");
    // Only the reason is looked for, as the surrounding report holds parts that this check is not
    // about.
    harness::assert_contains(finished.out, "check ended its thread (pthread_exit)", "the report");
}
