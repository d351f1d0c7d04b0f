// Runs the fixture executable with many command lines and compares its exit status and whole output,
// durations normalised, with what the runner must print.
#include "harness/harness.hpp"
#include "json_reader.hpp"
#include "launch.hpp"
#include "scratch.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <locale>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using harness_tests::EnvironmentChange;
using harness_tests::Finished;
using harness_tests::Launch;
using harness_tests::lines_of;
using harness_tests::normalised;
using harness_tests::Output;
using harness_tests::Split;
using harness_tests::split_results;

// The HARNESS_..._FIXTURE macros must expand to text that a constant string_view can be built
// from, since it is taken here at compile time. The same text is what a launch starts and what the
// usage line of the help is compared with, so the runner has to print the program's name as it was
// started.
constexpr std::string_view fixture = HARNESS_RUNNER_FIXTURE;
// Its table of checks is itself faulty, which lets the cases pin the order of the runner's
// decisions: a bad command line is reported first, help is printed next, and the table is judged
// after both but before a run or a listing.
constexpr std::string_view table_fault_fixture = HARNESS_TABLE_FAULT_FIXTURE;
// Its two checks write through the C library, so their text reaches the output even though capture
// is on. The expected output has 'printed by a check' between the check's name and its 'ok'.
constexpr std::string_view printf_fixture = HARNESS_PRINTF_FIXTURE;
// Holds three pairs of checks, one that changes a format of std::cout and one that prints after
// it. Each printing check must show '255 3.14159', whatever its neighbour left behind.
constexpr std::string_view stream_format_fixture = HARNESS_STREAM_FORMAT_FIXTURE;
// The repeated name is the one fault in its table, so a rejection here cannot come from any of the
// other faults that table_fault_fixture mixes in.
constexpr std::string_view duplicate_name_fixture = HARNESS_DUPLICATE_NAME_FIXTURE;
// Each launch makes a new state folder unless the variable naming one is already set, so the
// attempt counts start again from 1 for every case. That is why many cases can use the same check,
// such as fails_first_attempt, without disturbing each other.
constexpr std::string_view retry_fixture = HARNESS_RETRY_FIXTURE;
// Used for a run whose ten selected checks print 16 KiB each, more text than the other cases
// produce.
constexpr std::string_view volume_fixture = HARNESS_VOLUME_FIXTURE;
// The exact status is compared, not just whether it is zero, so a fixture that dies with some
// other code does not pass for an ordinary failed run.
constexpr int failure = harness::exit_failure;
constexpr int success = harness::exit_success;

/// The arguments of one case, kept in the constant table.
class Arguments {
public:
    // The longest list in the tables, the isolated run with '--slow', '--timeout' and '--slowest',
    // has exactly 12 entries, so one argument more in a case needs a larger value here. In the
    // constexpr table of cases a list that is too long stops the build, because a constant
    // expression may not write past the array.
    static constexpr std::size_t capacity = 12;

    // Not explicit, so a case can write '.arguments = {...}' directly. The views are copied but
    // the characters are not, so the text has to outlive the table; the cases use string literals.
    constexpr Arguments(std::initializer_list<std::string_view> arguments) : count_(arguments.size()) {
        std::ranges::copy(arguments, items_.begin());
    }

    // Returns the filled part alone. Handing over all twelve slots would pass empty arguments to
    // the fixture, and the runner rejects an empty filter with an error. The span points into this
    // object and must not outlive it.
    [[nodiscard]] constexpr std::span<const std::string_view> view() const noexcept {
        return {items_.data(), count_};
    }

private:
    // Value-initialised so that the slots after the last argument are empty views rather than
    // indeterminate ones, which a constexpr object could not hold.
    std::array<std::string_view, capacity> items_{};
    std::size_t count_;
};

/// One run of the fixture: its command line, the exit status it must end with, and either its whole
/// standard output and error (durations normalised) or a function that judges them.
struct Case {
    // Becomes the name of a registered check in checks_of, so it must be non-empty and differ from
    // every other name there: the runner refuses a table with an empty or repeated name before it
    // runs anything.
    std::string_view name;
    // Passed to the program in this order, after the program's own name. Cases that compare a
    // whole report of several checks usually ask for one thread, because the order of result lines
    // is not fixed otherwise.
    Arguments arguments;
    // Names the main fixture unless a case says otherwise. Its table has 33 checks, which is where
    // the 'filtered out' figures come from: 33 less the number selected.
    std::string_view program = fixture;
    // Defaults to success, so a case whose run holds a failed check has to state the failure;
    // leaving it out makes the case fail on the status before the output is looked at.
    int status = success;
    // Compared with the normalised output, so durations are spelt T.TT or T.TTT here. Ignored when
    // verify is set, which means that a case giving both would have its text silently unused.
    std::string_view out{};
    // Compared byte for byte and without normalising, even when verify is set. The empty default
    // is therefore a demand of its own: a case that does not mention the standard error fails as
    // soon as the run writes a note there.
    std::string_view err{};
    // Takes over the judgement of the standard output alone; status and standard error have been
    // compared by then. Null selects the plain comparison with out.
    void (*verify)(const Finished&) = nullptr;
    // How the program is started: on a pipe or a terminal, with which changes to the environment,
    // and with which shell commands first.
    Launch launch{};
};

// The raw text begins with a line break because the report itself starts with an empty line.
// Places such as 30:23 are lines and columns of fixture.cpp, so moving code there changes this
// text. The summary adds up to the whole table: 12 passed, 12 failed and 9 ignored make 33. The
// middle part is spelt in ordinary literals since a raw one cannot express the bytes of the euro
// sign and the emoji as escapes. The parallel run is compared with this same text.
constexpr std::string_view full_sequential_run =
    R"(
running 33 tests
test passes_plainly ... ok
test passes_with_output ... ok
test fails_assert_eq ... FAILED
test fails_assert_true ... FAILED
test fails_require ... FAILED
test returns_failure_text ... FAILED
test returns_empty_failure ... FAILED
test throws_runtime_error ... FAILED
test throws_int ... FAILED
test throws_unusual_type ... FAILED
test ignored_without_reason ... ignored
test ignored_with_reason ... ignored, needs a network
test expected_failure_with_text ... ok
test expected_failure_any ... ok
test expected_failure_but_passed ... FAILED
test expected_failure_other_text ... FAILED
test expected_text_but_passed ... FAILED
test fails_with_odd_output ... FAILED
test prints_to_std_streams ... ok
test writes_own_lines_a ... ok
test writes_own_lines_b ... ok
test writes_own_lines_c ... ok
test writes_own_lines_d ... ok
test ordering_waits_for_partner ... ignored, run by the ordering case
test ordering_partner ... ignored, run by the ordering case
test replaces_std_cout_buffer ... ignored, run by the standard stream cases
test ordering_follows_partner ... ignored, run by the ordering case
test finds_out_reset_a ... ok
test finds_out_reset_b ... ok
test closes_standard_output ... ok
test exits_the_process ... ignored, run by the exit cases
test leaves_std_cout_hex_and_bad ... ignored, run by the standard stream cases
test prints_a_number_to_std_cout ... ignored, run by the standard stream cases

failures:

---- fails_assert_eq stdout ----
before the failure
crates/harness/tests/runner/fixture.cpp:30:23: assertion `left == right` failed: sum of ones
  left: 2
 right: 3

---- fails_assert_true stdout ----
crates/harness/tests/runner/fixture.cpp:34:25: assertion failed: flag must be set

---- fails_require stdout ----
crates/harness/tests/runner/fixture.cpp:39:39: required value is absent (empty optional)

---- returns_failure_text stdout ----
entry reported a failure

---- returns_empty_failure stdout ----
check failed without a message

---- throws_runtime_error stdout ----
check threw std::runtime_error: "boom"

---- throws_int stdout ----
check threw int

---- throws_unusual_type stdout ----
check threw (anonymous namespace)::Unusual

---- expected_failure_but_passed stdout ----
note: check was expected to fail

---- expected_failure_other_text stdout ----
note: check was expected to fail with a report containing 'wanted text', but its report was:
crates/harness/tests/runner/fixture.cpp:67:18: other text

---- expected_text_but_passed stdout ----
note: check was expected to fail with a report containing 'boom'

---- fails_with_odd_output stdout ----
)"
    "tab\t \"quoted\" back\\slash bell\\x07 esc\\x1b del\\x7f bad\\xff\\xfe euro\xe2\x82\xac "
    "surrogate\\xed\\xa0\\x80 "
    "overlong\\xe0\\x80\\x80 overlong\\xc0\\xaf truncated\\xf0\\x9f\\x98 beyond\\xf4\\x90\\x80\\x80 "
    "emoji\xf0\x9f\x98\x80 end\n"
    R"(crates/harness/tests/runner/fixture.cpp:74:18: odd output

failures:
    fails_assert_eq
    fails_assert_true
    fails_require
    returns_failure_text
    returns_empty_failure
    throws_runtime_error
    throws_int
    throws_unusual_type
    expected_failure_but_passed
    expected_failure_other_text
    expected_text_but_passed
    fails_with_odd_output

test result: FAILED. 12 passed; 12 failed; 9 ignored; 0 measured; 0 filtered out; finished in T.TTs

)";

// Four threads finish in an unpredictable order, so both outputs go through split_results and the
// result lines are compared as lists that no longer depend on that order. The remainder is
// compared as it stands, which demands that the failure sections and the list of failed names keep
// the table's order even when the checks ran side by side.
void verify_parallel_full_run(const Finished& finished) {
    const Split actual = split_results(normalised(finished.out));
    const Split expected = split_results(full_sequential_run);
    harness::assert_eq(actual.results, expected.results, "the same result lines, in any order");
    harness::assert_eq(actual.rest, expected.rest, "the same header, failures and summary");
}

// The waiter comes first in the table but cannot finish before the partner's result is out; the waiter
// and the follower finish in either order.
void verify_results_in_finishing_order(const Finished& finished) {
    // Kept in a variable because it is read twice: split into sorted results for the full set, and
    // as plain lines for the one position that matters.
    const std::string out = normalised(finished.out);
    const Split actual = split_results(out);
    // The expected names stand in alphabetical order, not in table or finishing order, as the
    // lists from split_results do throughout these tests.
    harness::assert_eq(actual.results,
                       std::vector<std::string>{"test ordering_follows_partner ... ok",
                                                "test ordering_partner ... ok",
                                                "test ordering_waits_for_partner ... ok"},
                       "one ok line per check");
    const std::vector<std::string> lines = lines_of(out);
    // Has to come before the next assertion, which reads index 2 and would run off the end of a
    // shorter output.
    harness::assert_true(lines.size() > 2, "a header and result lines");
    // The one order that is certain: the waiter cannot be done before this line is out, and the
    // follower comes after the partner as well. The other two lines may follow either way round
    // and are left to the comparison above.
    harness::assert_eq(lines[2], "test ordering_partner ... ok", "the partner's result comes first");
    // Three checks ran and 30 of the 33 were filtered out. The two line breaks in the middle meet
    // because the result lines between them were taken out by split_results.
    harness::assert_eq(actual.rest,
                       std::string("\nrunning 3 tests\n\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 "
                                   "measured; 30 filtered out; finished in T.TTs\n\n"),
                       "the header and summary");
}

// Builds the expected report instead of spelling it, as it holds four blocks of 200 lines. The
// writers run on four threads, so a line captured for the wrong check, lost or out of order breaks
// the comparison of the rest. The blocks and the closing list have to come in table order, a to d,
// whichever writer finished first.
void verify_parallel_capture(const Finished& finished) {
    // One letter per writer; it ends the check's name and stands in each line it prints, so a
    // stray line shows whose it was.
    constexpr std::string_view tags = "abcd";
    // Must equal the number of lines each writer of the fixture prints; the two are not tied
    // together by the compiler.
    constexpr int lines_per_check = 200;
    std::string expected = "\nrunning 4 tests\n\nsuccesses:\n\n";
    // Collected in the same loop but appended after it, because the report names the successes
    // once more below all the output blocks.
    std::string names;
    std::vector<std::string> results;
    for (const char tag : tags) {
        const std::string name = std::string("writes_own_lines_") + tag;
        // Appending in the order a to d leaves this list sorted, as the comparison with the
        // results of split_results needs.
        results.push_back("test " + name + " ... ok");
        expected += "---- " + name + " stdout ----\n";
        for (int line = 0; line < lines_per_check; ++line) {
            expected += "line " + std::string(1, tag) + " " + std::to_string(line) + "\n";
        }
        // An empty line closes each block, and the last one also separates the blocks from the
        // list of names.
        expected += "\n";
        names += "    " + name + "\n";
    }
    // Four writers selected out of 33 leave 29 filtered out.
    expected += "successes:\n" + names +
                "\ntest result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 29 filtered out; finished in "
                "T.TTs\n\n";
    // The header, blocks and summary end up in rest as one text, so the check on the blocks also
    // covers what stands around them.
    const Split actual = split_results(normalised(finished.out));
    harness::assert_eq(actual.results, results, "one ok line per writer");
    harness::assert_eq(actual.rest, expected, "each block holds its own check's lines alone, in order");
}

// The seed of a plain '--shuffle' is not known beforehand, so the expected output cannot be spelt.
// The run is instead repeated with the seed it printed and must come out the same, line by line,
// status included.
void verify_shuffle_repeats(const Finished& finished) {
    const std::string first = normalised(finished.out);
    const std::vector<std::string> lines = lines_of(first);
    constexpr std::string_view seed_prefix = "shuffle seed: ";
    // The seed stands on the third line, after the empty line and the header. Both the length and
    // the prefix are asserted before the text behind the prefix is cut out.
    harness::assert_true(lines.size() > 2 && lines[2].starts_with(seed_prefix),
                         "the seed follows the header");
    // 'shuffle seed: 42' becomes '--shuffle-seed=42'. The string must live until the launch below
    // is over, because the argument array holds a view of it.
    const std::string seed_option = "--shuffle-seed=" + lines[2].substr(seed_prefix.size());
    // Repeats the filters and the single thread of the case that calls this; if the two lists
    // drift apart, the runs select different checks and the comparison fails for the wrong reason.
    const std::array<std::string_view, 6> again{seed_option, "--test-threads", "1",
                                                "passes",    "throws",         "with_reason"};
    const Finished repeated = harness_tests::launch(fixture, again);
    harness::assert_eq(repeated.status, finished.status, "the repeated run's status");
    // Compares the whole report, with the seed line and the failure sections, so more than the
    // order of the result lines has to repeat.
    harness::assert_eq(normalised(repeated.out), first, "the printed seed repeats the order");
    // A runner that ignored the filters would still repeat itself, so the selection is checked
    // separately. The three filters match two, three and one names of the fixture, here in
    // alphabetical order because the order of the run is random.
    harness::assert_eq(
        split_results(first).results,
        std::vector<std::string>{"test ignored_with_reason ... ignored, needs a network",
                                 "test passes_plainly ... ok", "test passes_with_output ... ok",
                                 "test throws_int ... FAILED", "test throws_runtime_error ... FAILED",
                                 "test throws_unusual_type ... FAILED"},
        "a shuffled run runs the same selection");
}

/// Returns `line` with the value of its `exec_time` replaced by `T`.
std::string masked_exec_time(const std::string& line) {
    // Static, so the pattern is compiled once; the language makes that first initialisation sound
    // when several cases reach it at the same time. It needs digits on both sides of a decimal
    // point, so '0.000123' is masked while a duration spelt '0' or '1e-05' stays and fails the
    // comparison with the expected line.
    static const std::regex exec_time(R"("exec_time":[0-9]+\.[0-9]+)");
    // The replacement is a raw string with its quotes, so the member's name stays and its value
    // becomes a bare T. The result is no longer valid JSON and serves for comparing bytes alone.
    return std::regex_replace(line, exec_time, R"("exec_time":T)");
}

// Each byte that starts no valid UTF-8 sequence becomes one U+FFFD, control bytes and DEL `\u00XX`, and
// valid UTF-8 (the euro sign, an emoji) stays raw.
constexpr std::string_view odd_output_json_line =
    R"({"type":"test","event":"failed","name":"fails_with_odd_output","exec_time":T,"stdout":"tab\t \"quoted\" )"
    R"(back\\slash bell\u0007 esc\u001b del\u007f bad\ufffd\ufffd euro)"
    "\xe2\x82\xac"
    R"( surrogate\ufffd\ufffd\ufffd overlong\ufffd\ufffd\ufffd overlong\ufffd\ufffd truncated\ufffd\ufffd\ufffd )"
    R"(beyond\ufffd\ufffd\ufffd\ufffd emoji)"
    "\xf0\x9f\x98\x80"
    R"( end\n","report":"crates/harness/tests/runner/fixture.cpp:74:18: odd output","failure_kind":"failure",)"
    R"("message":"odd output","file":"crates/harness/tests/runner/fixture.cpp","line":74,"column":18,)"
    R"("failures":[{"report":"crates/harness/tests/runner/fixture.cpp:74:18: odd output","message":"odd output",)"
    R"("file":"crates/harness/tests/runner/fixture.cpp","line":74,"column":18}]})";

/// Parses each line of `text` as one JSON object and returns them canonically spelt, each `exec_time`
/// checked to be a non-negative number and then set to zero.
std::vector<std::string> canonical_json_lines(std::string_view text) {
    // A last line cut short could still be a complete JSON value, so the missing line end is
    // looked for on its own.
    harness::assert_true(text.ends_with('\n'), "JSON output ends with a line end");
    std::vector<std::string> result;
    // Works on a list rather than one text so that a mismatch can be seen line by line, and
    // callers can take a single line such as the first.
    for (const std::string& line : lines_of(text)) {
        auto value = harness_tests::parse_json(line);
        // The message is built before the assertion is called, even when the line parsed well. The
        // conditional keeps error() from being asked of a result that holds a value.
        harness::assert_true(value.has_value(), "a line is one strict JSON value: " +
                                                    (value ? std::string() : value.error()) + ": " + line);
        // A bare number or string is valid JSON too, but member() and the comparison below are
        // meant for objects.
        harness::assert_true(std::holds_alternative<harness_tests::JsonValue::Object>(value->data),
                             "a line is an object: " + line);
        // Suite starts, check starts and ignored checks have no duration, so an absent member is
        // left absent. It is not added, which would hide a runner that forgot to write it where
        // the expected line has one.
        if (harness_tests::JsonValue* time = value->member("exec_time")) {
            // Yields null when the member holds another type, for example a duration written as
            // text; the assertion tests the pointer before it reads the number.
            const double* seconds = std::get_if<double>(&time->data);
            harness::assert_true(seconds != nullptr && *seconds >= 0, "exec_time is a non-negative number");
            // Matches the expected lines, which spell 'exec_time' as 0. The range was checked
            // first because the real value is lost here.
            time->data = 0.0;
        }
        result.push_back(harness_tests::canonical_json(*value));
    }
    return result;
}

// Judges the run twice. First all lines are compared by value, which tells what the events say;
// then the one line full of unusual bytes is compared as raw text, which tells how the escapes
// were spelt.
void verify_json_run(const Finished& finished) {
    // The expected text takes the same path as the runner's output, so it must itself be strict
    // JSON with a line end after its last line. Each of the four checks has a start line, the
    // ignored one too, and 33 less 4 gives the 29 filtered out.
    const std::vector<std::string> expected = canonical_json_lines(
        R"({"type":"suite","event":"started","schema":1,"test_count":4}
{"type":"test","event":"started","name":"passes_plainly"}
{"type":"test","event":"ok","name":"passes_plainly","exec_time":0}
{"type":"test","event":"started","name":"throws_int"}
{"type":"test","event":"failed","name":"throws_int","exec_time":0,"stdout":"","report":"check threw int","failure_kind":"failure","message":"check threw int"}
{"type":"test","event":"started","name":"ignored_with_reason"}
{"type":"test","event":"ignored","name":"ignored_with_reason","reason":"needs a network"}
{"type":"test","event":"started","name":"fails_with_odd_output"}
{"type":"test","event":"failed","name":"fails_with_odd_output","exec_time":0,"stdout":"tab\t \"quoted\" back\\slash bell\u0007 esc\u001b del\u007f bad\ufffd\ufffd euro\u20ac surrogate\ufffd\ufffd\ufffd overlong\ufffd\ufffd\ufffd overlong\ufffd\ufffd truncated\ufffd\ufffd\ufffd beyond\ufffd\ufffd\ufffd\ufffd emoji\ud83d\ude00 end\n","report":"crates/harness/tests/runner/fixture.cpp:74:18: odd output","failure_kind":"failure","message":"odd output","file":"crates/harness/tests/runner/fixture.cpp","line":74,"column":18,"failures":[{"report":"crates/harness/tests/runner/fixture.cpp:74:18: odd output","message":"odd output","file":"crates/harness/tests/runner/fixture.cpp","line":74,"column":18}]}
{"type":"suite","event":"failed","passed":1,"failed":2,"ignored":1,"measured":0,"filtered_out":29,"exec_time":0}
)");
    harness::assert_eq(canonical_json_lines(harness_tests::gcc_places(finished.out)), expected);
    // The canonical form hides how the runner spelt its escapes; the bytes of the odd line show them.
    const std::vector<std::string> lines = lines_of(harness_tests::gcc_places(finished.out));
    // Looked up by content instead of position; the start event of the same check does not match
    // because the pattern includes the 'failed' event before the name.
    const auto odd = std::ranges::find_if(lines, [](const std::string& line) {
        return line.find(R"("event":"failed","name":"fails_with_odd_output")") != std::string::npos;
    });
    // Keeps the line below from reading through the end iterator when the check is missing.
    harness::assert_true(odd != lines.end(), "the odd check's result line is there");
    // The duration differs between runs, so it alone is masked. A runner that wrote the euro sign
    // as an escape, or an invalid byte as one replacement too many, passes the comparison above or
    // not, but fails here in either case.
    harness::assert_eq(masked_exec_time(*odd), odd_output_json_line, "the raw bytes of the odd line");
}

// The first object of the listing carries the schema number and the later ones do not. The span of
// passes_plainly runs from column 6 to column 20 of its line, which is the 14 characters of its
// name with the end column excluded; the ignored check has an empty span, start and end both 44.
// Places are passed through gcc_places, and the closing line counts the two checks listed.
void verify_json_list(const Finished& finished) {
    const std::vector<std::string> expected = canonical_json_lines(
        R"({"type":"test","event":"discovered","schema":1,"name":"passes_plainly","ignored":false,"kind":"integration","source_path":"crates/harness/tests/runner/fixture.cpp","start_line":22,"start_col":6,"end_line":22,"end_col":20}
{"type":"test","event":"discovered","name":"ignored_with_reason","ignored":true,"reason":"needs a network","kind":"unit","source_path":"crates/harness/tests/runner/fixture.cpp","start_line":199,"start_col":44,"end_line":199,"end_col":44}
{"type":"suite","event":"discovered","test_count":2}
)");
    harness::assert_eq(canonical_json_lines(harness_tests::gcc_places(finished.out)), expected);
}

// Looks at the first line alone. The order that the seed gives is covered by the case with the
// pretty report, and here it matters that a reader of the JSON lines learns the seed before the
// first check starts.
void verify_json_shuffle_seed(const Finished& finished) {
    const std::vector<std::string> lines = canonical_json_lines(finished.out);
    // front() of an empty vector is undefined, so emptiness is ruled out first.
    harness::assert_true(!lines.empty(), "JSON lines are written");
    // The expected object goes through canonical_json_lines as well, which is why a line end is
    // added to the raw literal and the single result is taken out again with front().
    harness::assert_eq(lines.front(),
                       canonical_json_lines(
                           R"({"type":"suite","event":"started","schema":1,"test_count":2,"shuffle_seed":3})"
                           "\n")
                           .front(),
                       "the suite's start carries the seed");
}

/// Returns the text member `key` of `object`, or an empty text when it has none.
std::string text_member(const harness_tests::JsonValue& object, std::string_view key) {
    // Null when the object has no such member, so the next line must not look inside it unasked.
    const harness_tests::JsonValue* member = object.member(key);
    // Gives null both for an absent member and for one that is not text, for example a number
    // under the same key.
    const std::string* text = member == nullptr ? nullptr : std::get_if<std::string>(&member->data);
    // Absent, of another type and truly empty all come back as the empty text. The callers compare
    // with non-empty words, so each of these makes them fail with the expected word beside an
    // empty one.
    return text == nullptr ? std::string() : *text;
}

// Every line must be one whole object, even with checks finishing on eight threads at once: each check
// then has exactly one start line and, after it, exactly one result line.
void verify_parallel_json_run(const Finished& finished) {
    // Kept beside the parsed events, index for index, so a failed assertion can show the raw line.
    const std::vector<std::string> lines = lines_of(finished.out);
    std::vector<harness_tests::JsonValue> events;
    for (const std::string& line : lines) {
        auto value = harness_tests::parse_json(line);
        // The type is looked at only when parsing succeeded. Two objects run together on one line,
        // or one split over two, fail here as broken JSON.
        harness::assert_true(value.has_value() &&
                                 std::holds_alternative<harness_tests::JsonValue::Object>(value->data),
                             "a line is one JSON object: " + line);
        events.push_back(std::move(*value));
    }
    // The loop below takes everything between the first and the last event, so there has to be
    // something in between for the test to mean anything. This also makes front() and back() two
    // different events.
    harness::assert_true(events.size() > 2, "a suite start, check events and a suite result");
    harness::assert_eq(text_member(events.front(), "event"), "started", "the first line starts the suite");
    harness::assert_eq(text_member(events.back(), "type"), "suite", "the last line ends the suite");
    // The selection holds checks that fail by design, so a suite reported as 'ok' would be wrong.
    harness::assert_eq(text_member(events.back(), "event"), "failed", "the suite failed");
    // Gathered in the order the starts appear, which differs from run to run on eight threads.
    std::vector<std::string> started;
    std::vector<std::string> finished_names;
    // Skips the suite's first and last line. Writing the bound as index + 1 avoids subtracting
    // from an unsigned size.
    for (std::size_t index = 1; index + 1 < events.size(); ++index) {
        // A suite event in the middle, or a line of a check's own output that happened to be JSON,
        // ends up here.
        harness::assert_eq(text_member(events[index], "type"), "test", "a check's event: " + lines[index]);
        const std::string name = text_member(events[index], "name");
        // Everything that is not a start counts as a result: ok, failed and ignored alike.
        if (text_member(events[index], "event") == "started") {
            // Keeps the list free of duplicates, on which the final comparison relies.
            harness::assert_true(std::ranges::find(started, name) == started.end(), "one start of " + name);
            started.push_back(name);
        } else {
            // Searching the starts seen so far, and not all of them, is what turns this into a
            // test of order: a result printed before its own start is not found.
            harness::assert_true(std::ranges::find(started, name) != started.end(),
                                 "the result of " + name + " follows its start");
            finished_names.push_back(name);
        }
    }
    // Checks start in one order and finish in another, so both lists are sorted before they are
    // compared.
    std::ranges::sort(started);
    std::ranges::sort(finished_names);
    // The starts are unique, so equal lists mean that no check lacks a result and none has two.
    harness::assert_eq(finished_names, started, "one result per started check");
    // The size of the fixture's table. Ignored checks are part of it because they have a start and
    // a result line as well. Adding a check to the fixture changes this number together with the
    // 'filtered out' figures.
    constexpr std::size_t checks_in_a_full_run = 33;
    harness::assert_eq(started.size(), checks_in_a_full_run, "every check took part");
}

// With two threads the replacer runs while the waiter waits, and the follower releases the waiter only
// after the replacer's thread has looked at std::cout: the note lands on the replacer alone.
void verify_parallel_buffer_note(const Finished& finished) {
    // Splitting is needed since two threads decide the order of the three result lines, while the
    // rest of the report does not depend on it.
    const Split actual = split_results(normalised(finished.out));
    harness::assert_eq(actual.results,
                       std::vector<std::string>{"test ordering_follows_partner ... ok",
                                                "test ordering_waits_for_partner ... ok",
                                                "test replaces_std_cout_buffer ... ok"},
                       "the checks pass");
    // The list of successes keeps the table's order, waiter, replacer, follower, unlike the
    // alphabetical result lines above. Only the replacer has an output block: had the note gone to
    // the check running beside it, a second or different block would appear here.
    harness::assert_eq(actual.rest, std::string(R"(
running 3 tests

successes:

---- replaces_std_cout_buffer stdout ----
note: check replaced the stream buffer of std::cout; the runner put its own back

successes:
    ordering_waits_for_partner
    replaces_std_cout_buffer
    ordering_follows_partner

test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 30 filtered out; finished in T.TTs

)"),
                       "the note in the replacer's output");
}

// How much of the report is out when the process ends depends on the threads, so the output is
// held to two facts: the header came first, and no summary was printed. The names of the guilty
// check and of the one still running are in the standard error, which the case compares in full.
void verify_exit_in_parallel(const Finished& finished) {
    const std::string out = normalised(finished.out);
    harness::assert_true(out.starts_with("\nrunning 2 tests\n"), "the run had begun: " + out);
    // A summary would claim a finished run although one check was still waiting.
    harness::assert_true(out.find("test result:") == std::string::npos, "no summary: " + out);
}

// The suite ends as 'failed' with no failed check in its counts: the verdict comes from
// '--no-tests fail' and not from a result. All 33 checks are filtered out, and no check event may
// stand between the two lines.
void verify_json_empty_failed_run(const Finished& finished) {
    harness::assert_eq(canonical_json_lines(finished.out),
                       canonical_json_lines(R"({"type":"suite","event":"started","schema":1,"test_count":0}
{"type":"suite","event":"failed","passed":0,"failed":0,"ignored":0,"measured":0,"filtered_out":33,"exec_time":0}
)"));
}

/// A JUnit document of a run that `--fail-fast` stopped after `fails_assert_eq`: the two checks after it
/// are skipped with the reason, the failure is one.
void verify_junit_fail_fast(const Finished& finished) {
    // Used as raw text rather than normalised, since nothing compared below contains a duration.
    const std::string& document = finished.out;
    // The same element is written for each check that did not run, so it serves for counting in
    // the whole document and for looking into one case.
    const std::string skipped = R"(<skipped message="not run: the run reached its limit of 1 failed check"/>)";
    std::size_t not_run = 0;
    // Counts the occurrences by searching again one character after the last hit. find returns
    // npos when there are no more, also when the start lies behind the end.
    for (std::size_t at = document.find(skipped); at != std::string::npos; at = document.find(skipped, at + 1)) {
        ++not_run;
    }
    // Counting over the whole document rules out that the check that passed or the one that failed
    // is marked as skipped too.
    harness::assert_eq(not_run, std::size_t{2}, "checks skipped as not run");
    // The four selected checks are one passed, one failed and two skipped; the passed one follows
    // from the other figures. Unlike the pretty summary, which leaves out checks that never
    // started, the document accounts for them.
    harness::assert_true(document.contains(R"(tests="4" failures="1" errors="0" skipped="2")"),
                         "the suite's counts in " + document);
    for (const std::string_view name : {"fails_assert_true", "returns_failure_text"}) {
        // The closing quote is part of the search, so a longer name with the same beginning is not
        // taken for this one.
        const std::size_t at = document.find("<testcase name=\"" + std::string(name) + "\"");
        harness::assert_true(at != std::string::npos, std::string(name) + " has a case");
        // Cuts out the text from the opening of this case up to its own closing tag, so a skipped
        // element of the next case cannot satisfy the assertion. It is a view of the document and
        // copies nothing.
        const std::string_view testcase =
            std::string_view(document).substr(at, document.find("</testcase>", at) - at);
        harness::assert_true(testcase.contains(skipped), std::string(name) + " is skipped as not run");
    }
}

/// A JUnit document of a shuffled run names its seed as a property of the suite, before the cases.
void verify_junit_shuffle_seed(const Finished& finished) {
    // The document is searched for positions, and the order of these positions shows that the
    // property belongs to the suite and precedes its cases.
    const std::string& document = finished.out;
    const std::size_t suite = document.find("<testsuite ");
    // The line breaks and indentation are part of the expected text, which therefore also fixes
    // how the element is laid out.
    const std::size_t properties = document.find(
        "\n    <properties>\n      <property name=\"shuffle_seed\" value=\"3\"/>\n    </properties>\n");
    // Both positions are tested for a hit before they are ordered. The seed 3 is the one given on
    // the command line of the case.
    harness::assert_true(suite != std::string::npos && properties != std::string::npos &&
                             properties > suite && properties < document.find("<testcase "),
                         "the seed in the suite's properties: " + document);
    // The same two checks and format as the run under test, without the seed, so the shuffle is
    // the one difference between the documents.
    const std::array<std::string_view, 5> unshuffled{"--format", "junit", "--exact", "passes_plainly",
                                                     "throws_int"};
    // Launched from within the judging function because a case describes a single run. It guards
    // against a properties element that is always there.
    harness::assert_true(!harness_tests::launch(fixture, unshuffled).out.contains("<properties>"),
                         "no properties without a shuffle");
}

// The help describes the executable whatever its table holds: the table is checked after it.
void verify_help_of_a_faulty_table(const Finished& finished) {
    // Only the first line is compared, as the rest of the help is covered by the case on the main
    // fixture. Status and an empty standard error were compared before, so no complaint about the
    // table was printed either.
    const std::vector<std::string> lines = lines_of(finished.out);
    harness::assert_true(!lines.empty(), "help is printed");
    // Contains the path the program was started with, here that of the faulty fixture.
    harness::assert_eq(lines.front(),
                       "usage: " + std::string(table_fault_fixture) + " [OPTIONS] [FILTERS...]");
}

// Tests the help by its content and not as one fixed text, so its wording may change. An option,
// an environment variable or a range has to stay named, lines have to stay narrow, and the first
// example has to be the known one. A new option is not noticed by itself; it must be added to the
// list below.
void verify_help(const Finished& finished) {
    const std::vector<std::string> lines = lines_of(finished.out);
    harness::assert_true(!lines.empty(), "help is printed");
    // The path may be long, which is why the test of the line widths starts after this line.
    harness::assert_eq(lines.front(), "usage: " + std::string(fixture) + " [OPTIONS] [FILTERS...]");
    // Spelt with the placeholder for the value, so an option whose help loses its 'N' or its list
    // of words is noticed as well.
    for (const std::string_view option : {"--exact",
                                          "--skip TEXT",
                                          "--ignored",
                                          "--include-ignored",
                                          "--shuffle",
                                          "--shuffle-seed N",
                                          "--no-tests pass|fail",
                                          "--test-threads N",
                                          "--nocapture",
                                          "--no-capture",
                                          "--list",
                                          "--format pretty|terse|json",
                                          "-q, --quiet",
                                          "--show-output",
                                          "--color auto|always|never",
                                          "--report-time",
                                          "--timeout SECS",
                                          "--capture-limit BYTES",
                                          "-h, --help",
                                          "-j, --test-threads N",
                                          "--fail-fast",
                                          "--max-fail N",
                                          "--retries N",
                                          "--flaky-result pass|fail",
                                          "--repeat N",
                                          "--until-fail",
                                          "--slow SECS",
                                          "--slowest N",
                                          "--durations FILE",
                                          "--trace PATH",
                                          "--annotations github|none"}) {
        // Searches the raw help, so an option and its placeholder must stand on one line with a
        // single space between them.
        harness::assert_true(finished.out.find(option) != std::string::npos,
                             "help names '" + std::string(option) + "'");
    }
    // The facts are looked for in the help's words, whatever the line breaks between them.
    const std::string words = std::regex_replace(finished.out, std::regex("\\s+"), " ");
    for (const std::string_view fact :
         {"NO_COLOR", "TERM", "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE",
          "XML_OUTPUT_FILE", "GITHUB_ACTIONS", "TEST_PREMATURE_EXIT_FILE", "TEST_TMPDIR",
          "HARNESS_TEST_THREADS", "HARNESS_RETRIES", "HARNESS_TIMEOUT", "HARNESS_FORMAT", "HARNESS_COLOR",
          "1 to 1024", "1ms to 86400",
          "0 to 18446744073709551615", "1 <= K <= N <= 18446744073709551615", "1 to 18446744073709551615",
          "1 to 1000000000", "0 to 100", "1 to 1000000"}) {
        // Searches the text in which each run of white space became one space. A range such as '1
        // <= K <= N <= 18446744073709551615' is found even when the help breaks it over two lines.
        harness::assert_true(words.find(fact) != std::string::npos, "help names '" + std::string(fact) + "'");
    }
    // Below the usage line, which names the program as it was started, every line fits 80 columns.
    for (std::size_t line = 1; line < lines.size(); ++line) {
        // Counts bytes, so a character outside ASCII would take more than one of the 80. The
        // message counts lines from one, hence the added 1.
        harness::assert_true(lines[line].size() <= 80,
                             "help line " + std::to_string(line + 1) + ": " + lines[line]);
    }
    // The heading has to be a line by itself, as whole lines are compared.
    const auto examples = std::ranges::find(lines, "examples:");
    // The three conditions depend on their order: the heading was found, more than four lines
    // remain counting from it, and only then is the line after it read.
    harness::assert_true(examples != lines.end() && lines.end() - examples > 4 &&
                             examples[1] == "    harness_runner_fixture -j4 parser",
                         "the help ends with examples, the first: " + finished.out);
    // Both spellings are held to the same bytes, so all that was tested above holds for '-h'
    // without being tested again.
    const std::array<std::string_view, 1> short_option{"-h"};
    harness::assert_eq(harness_tests::launch(fixture, short_option).out, finished.out,
                       "-h prints the same help");
}

/// Ten checks of 16 KiB of output each, on one thread in JSON lines with their output: their lines,
/// held while the checks are quick, fill the held text several times over. Each check has its start and
/// its whole result line, in table order, and the suite's end comes last.
void verify_held_lines_fill_the_buffer(const Finished& finished) {
    // With one thread the order of the lines is fixed, so each line is addressed by its index.
    const std::vector<std::string> lines = lines_of(finished.out);
    constexpr std::size_t checks = 10;
    // A suite start and a suite end frame ten pairs: 2 + 2 * 10 = 22 lines. The assertion also
    // protects the indexing below, whose highest index is 20.
    harness::assert_eq(lines.size(), 2 + (2 * checks), "a start and a result line per check: " +
                                                           std::to_string(lines.size()) + " lines");
    // 16,383 letters and a line break make 16,384 bytes, the output each of the ten checks has to
    // have in its result line.
    const std::string output = std::string((std::size_t{16} * 1024) - 1, 'x') + "\n";
    for (std::size_t index = 0; index < checks; ++index) {
        // Appending one digit is enough while there are ten checks, 0 to 9. The part before the
        // digit is also the filter that the case passes to the program.
        const std::string name = "chatty_00000" + std::to_string(index);
        // Parsing shows that the line is whole; a piece lost where the held text was written out
        // would leave broken JSON.
        auto started = harness_tests::parse_json(lines[1 + (2 * index)]);
        harness::assert_true(started.has_value(), "a start line of JSON");
        // Event and name are joined into one text, so a single assertion shows both when either is
        // wrong.
        harness::assert_eq(text_member(*started, "event") + " " + text_member(*started, "name"),
                           "started " + name, "the start line");
        auto ended = harness_tests::parse_json(lines[2 + (2 * index)]);
        harness::assert_true(ended.has_value(), "a whole result line of " + name);
        harness::assert_eq(text_member(*ended, "event") + " " + text_member(*ended, "name"), "ok " + name,
                           "the result line");
        // Compared inside assert_true, so a mismatch gives the name of the check instead of
        // quoting two texts of 16 KiB.
        harness::assert_true(text_member(*ended, "stdout") == output, "the whole output of " + name);
    }
    // The last line holds a duration, so the part before it is looked for instead of the whole
    // line.
    harness::assert_contains(lines.back(), R"("type":"suite","event":"ok","passed":10,)", "the suite's end");
}

// One line for each fault, all of them reported in one go. A name used three times gets one line
// with its count and not two lines, and the control byte in the last name arrives as the four
// characters \x1b, so a name cannot send commands to the terminal.
constexpr std::string_view table_faults = "error: a check has an empty name\n"
                                          "error: check 'dup' is registered twice\n"
                                          "error: check 'thrice' is registered 3 times\n"
                                          "error: check 'no_entry' has no entry\n"
                                          "error: check 'esc\\x1b[31m' is registered twice\n";

// Shared by the cases that end up with passes_plainly alone, whichever way they select it: by
// exact name, by skipping others, or beside options that must not change the report.
constexpr std::string_view one_passing_check = R"(
running 1 test
test passes_plainly ... ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 32 filtered out; finished in T.TTs

)";

// An empty selection is reported like any other run and passes by default. The hint that nothing
// matched is not in here, since it goes to the standard error.
constexpr std::string_view nothing_selected = R"(
running 0 tests

test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 33 filtered out; finished in T.TTs

)";

// Differs from nothing_selected in the verdict alone. No check failed, so the reason for the
// verdict has to come from the error line that the case expects beside it.
constexpr std::string_view nothing_selected_failed = R"(
running 0 tests

test result: FAILED. 0 passed; 0 failed; 0 ignored; 0 measured; 33 filtered out; finished in T.TTs

)";

// One mark per check, in table order: a dot for the pass, F for the failure, i for the ignored
// one. The failure sections and the summary are the same as in the pretty form, and the reason for
// ignoring is not shown. Also expected when '-q' or the environment asks for this form.
constexpr std::string_view terse_run = R"(
running 3 tests
.Fi

failures:

---- throws_int stdout ----
check threw int

failures:
    throws_int

test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 30 filtered out; finished in T.TTs

)";

// Green, red and yellow are the terminal codes 32, 31 and 33, each closed by the reset code 0.
// They enclose the verdict word alone: the reason of the ignored check and the dot after FAILED
// stay outside. The text is put together from ordinary literals where escape codes occur and raw
// ones where they do not.
constexpr std::string_view coloured_run =
    "\nrunning 3 tests\n"
    "test passes_plainly ... \x1b[32mok\x1b[0m\n"
    "test throws_int ... \x1b[31mFAILED\x1b[0m\n"
    "test ignored_with_reason ... \x1b[33mignored\x1b[0m, needs a network\n"
    R"(
failures:

---- throws_int stdout ----
check threw int

failures:
    throws_int
)"
    "\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 1 ignored; 0 "
    "measured; 30 filtered out; finished in T.TTs\n\n";

// The text of coloured_run with its escape codes taken out. Cases that differ in the terminal, the
// environment or '--color' choose between the two, so both must be changed together.
constexpr std::string_view plain_run = R"(
running 3 tests
test passes_plainly ... ok
test throws_int ... FAILED
test ignored_with_reason ... ignored, needs a network

failures:

---- throws_int stdout ----
check threw int

failures:
    throws_int

test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 30 filtered out; finished in T.TTs

)";

/// On a terminal the pretty report draws the count of finished checks out of the selection, and the check
/// that runs, below the result lines; erased before the summary, it leaves the report as it shows elsewhere.
void verify_progress_on_a_terminal(const Finished& finished) {
    // A carriage return followed by \x1b[K goes back to the first column and clears the line,
    // which is how one status line is replaced by a result or by the next status. The first text
    // shows the count 0 of 3 before anything finished; the last shows 3 of 3 without a name,
    // cleared before the failures are printed. Line ends appear as \r\n because the output is a
    // terminal. No text is demanded for 2 of 3.
    for (const std::string_view status :
         {"\r\n[0/3] passes_plainly\r\x1b[K", "\r\x1b[K[1/3] throws_int\r\x1b[K",
          "\r\x1b[K[3/3]\r\x1b[K\r\nfailures:"}) {
        // Needs the raw output, for normalising is expected to take the status lines away.
        harness::assert_contains(finished.out, status, "the status line");
    }
    // The expected text has neither status lines nor carriage returns, so this holds only if
    // everything drawn in between was cleared again.
    harness::assert_eq(normalised(finished.out), coloured_run, "what the terminal shows");
}

// The header announces the four selected checks although two of them ran. The two that never
// started are in none of the counts, so 1 passed, 1 failed and 29 filtered out add up to 31 and
// not 33; their names are in the notes on the standard error. The isolated run is held to the same
// text.
constexpr std::string_view fail_fast_stopped_run = R"(
running 4 tests
test passes_plainly ... ok
test fails_assert_eq ... FAILED

failures:

---- fails_assert_eq stdout ----
before the failure
crates/harness/tests/runner/fixture.cpp:30:23: assertion `left == right` failed: sum of ones
  left: 2
 right: 3

failures:
    fails_assert_eq

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 29 filtered out; finished in T.TTs

)";

// Five checks were selected and the limit is two failures. The pass does not count towards it, so
// three checks run before the limit is met and two remain, which the case expects to see named on
// the standard error. 33 less 5 gives 28 filtered out.
constexpr std::string_view max_fail_stopped_run = R"(
running 5 tests
test passes_plainly ... ok
test fails_assert_eq ... FAILED
test fails_assert_true ... FAILED

failures:

---- fails_assert_eq stdout ----
before the failure
crates/harness/tests/runner/fixture.cpp:30:23: assertion `left == right` failed: sum of ones
  left: 2
 right: 3

---- fails_assert_true stdout ----
crates/harness/tests/runner/fixture.cpp:34:25: assertion failed: flag must be set

failures:
    fails_assert_eq
    fails_assert_true

test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 28 filtered out; finished in T.TTs

)";

// Two retries allow three attempts. fails_two_attempts needs just that many and passes, while
// always_fails uses them up and has the report of each attempt under its own heading. The flaky
// checks count as passed too: 3 passed, 2 of them flaky. Four of the seven checks in the fixture's
// table are selected, which leaves 3 filtered out.
constexpr std::string_view retried_in_process_run = R"(
running 4 tests
test passes ... ok
test fails_first_attempt ... ok (flaky: passed on attempt 2)
test fails_two_attempts ... ok (flaky: passed on attempt 3)
test always_fails ... FAILED

failures:

---- always_fails stdout ----
attempt 1 of 3:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 1 fails
attempt 2 of 3:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 2 fails
attempt 3 of 3:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 3 fails

failures:
    always_fails

test result: FAILED. 3 passed; 1 failed; 2 flaky; 0 ignored; 0 measured; 3 filtered out; finished in T.TTs

)";

// One retry allows two attempts, so fails_two_attempts fails here, though it passes with two
// retries. The check that exits and the one that sleeps 800 ms against a timeout of 0.5 s lose
// their first process and pass in the second. That works because the count of attempts is kept in
// a file and not in memory. The case that sets the same options through the environment expects
// this text as well.
constexpr std::string_view retried_isolated_run = R"(
running 4 tests
test fails_first_attempt ... ok (flaky: passed on attempt 2)
test fails_two_attempts ... FAILED
test exits_on_first_attempt ... ok (flaky: passed on attempt 2)
test hangs_on_first_attempt ... ok (flaky: passed on attempt 2)

failures:

---- fails_two_attempts stdout ----
attempt 1 of 2:
crates/harness/tests/runner/retry_fixture.cpp:42:25: assertion failed: attempt 1 fails
attempt 2 of 2:
crates/harness/tests/runner/retry_fixture.cpp:42:25: assertion failed: attempt 2 fails

failures:
    fails_two_attempts

test result: FAILED. 3 passed; 1 failed; 3 flaky; 0 ignored; 0 measured; 3 filtered out; finished in T.TTs

)";

// With '--retries 0' neither the heading 'attempt 1 of' nor the flaky count in the summary
// appears. The words 'attempt 1 fails' are the check's own message and not the runner's.
constexpr std::string_view retries_off_run = R"(
running 2 tests
test passes ... ok
test fails_first_attempt ... FAILED

failures:

---- fails_first_attempt stdout ----
crates/harness/tests/runner/retry_fixture.cpp:37:25: assertion failed: attempt 1 fails

failures:
    fails_first_attempt

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// The verdict is FAILED beside a count of 0 failed: the check did pass on its second attempt, and
// it is '--flaky-result fail' that turns the flaky pass into a failed run. The case expects the
// reason on the standard error.
constexpr std::string_view flaky_failing_run = R"(
running 1 test
test fails_first_attempt ... ok (flaky: passed on attempt 2)

test result: FAILED. 1 passed; 0 failed; 1 flaky; 0 ignored; 0 measured; 6 filtered out; finished in T.TTs

)";

// The same run as flaky_failing_run with the other setting, so the two texts differ in the verdict
// word alone.
constexpr std::string_view flaky_passing_run = R"(
running 1 test
test fails_first_attempt ... ok (flaky: passed on attempt 2)

test result: ok. 1 passed; 0 failed; 1 flaky; 0 ignored; 0 measured; 6 filtered out; finished in T.TTs

)";

// Three rounds over two checks give six runs, and the header and the passed and failed counts are
// in runs. The filtered count is in checks: 7 in the table less 2 selected. fails_on_third_run
// meets its number 3 in the last round because its count goes on from round to round.
constexpr std::string_view repeated_run = R"(
running 6 tests
test passes ... ok
test fails_on_third_run ... ok
test passes ... ok
test fails_on_third_run ... ok
test passes ... ok
test fails_on_third_run ... FAILED

failures:

---- fails_on_third_run stdout ----
crates/harness/tests/runner/retry_fixture.cpp:66:25: assertion failed: run 3 fails

failures:
    fails_on_third_run

test result: FAILED. 5 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// The header announces 5 rounds of 2 checks, but the first failure comes with the sixth run and
// nothing starts after it. The four runs left out are not counted in the summary; the case expects
// them in a note. The same text holds with and without isolation.
constexpr std::string_view repeated_until_fail_run = R"(
running 10 tests
test passes ... ok
test fails_on_third_run ... ok
test passes ... ok
test fails_on_third_run ... ok
test passes ... ok
test fails_on_third_run ... FAILED

failures:

---- fails_on_third_run stdout ----
crates/harness/tests/runner/retry_fixture.cpp:66:25: assertion failed: run 3 fails

failures:
    fails_on_third_run

test result: FAILED. 5 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// Two rounds stop just short of the run that fails, so the same pair of checks that fails under
// '--repeat 3' passes here. This tells a runner that does one round too many from a correct one.
constexpr std::string_view repeated_twice_run = R"(
running 4 tests
test passes ... ok
test fails_on_third_run ... ok
test passes ... ok
test fails_on_third_run ... ok

test result: ok. 4 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// One check repeated three times: three lines, three passes, and 6 of the fixture's 7 checks
// filtered out.
constexpr std::string_view repeated_passing_run = R"(
running 3 tests
test passes ... ok
test passes ... ok
test passes ... ok

test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 6 filtered out; finished in T.TTs

)";

// The check sleeps 800 ms on its first attempt and is stopped at 0.5 s, and no retry was asked
// for, so it fails. The list of the slowest comes after the summary with the longest first, which
// reverses the order of the results. The notice of '--slow' is not part of this text because it
// goes to the standard error.
constexpr std::string_view slow_isolated_run = R"(
running 2 tests
test passes ... ok
test hangs_on_first_attempt ... FAILED

failures:

---- hangs_on_first_attempt stdout ----
timed out after 0.5 s

failures:
    hangs_on_first_attempt

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

slowest 2 checks:
    <T.TTTs> hangs_on_first_attempt
    <T.TTTs> passes

)";

// The timeout of 30 s is far above the 800 ms the check sleeps, so the check ends by itself and
// passes. The notice after 0.2 s is only a note and must leave the verdict alone.
constexpr std::string_view slow_in_process_run = R"(
running 2 tests
test passes ... ok
test hangs_on_first_attempt ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// Here the notice shares the output with the results. It has to stand on a line of its own before
// the result of the check it names: with the beginning of a result line already written, the note
// would land in the middle of it.
constexpr std::string_view slow_note_between_lines = R"(
running 2 tests
test passes ... ok
note: check 'hangs_on_first_attempt' has been running for over 0.2 s
test hangs_on_first_attempt ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

/// The JSON lines of a run with retries: a flaky check's line has every attempt, the summary its count.
void verify_json_retries(const Finished& finished) {
    // The raw lines are searched instead of being parsed, so the order of the members is tested
    // too. gcc_places comes first because the reports contain places in the source.
    const std::vector<std::string> lines = lines_of(harness_tests::gcc_places(finished.out));
    // One suite start, two lines for each of the two checks and one summary. The attempts of a
    // retried check get no lines of their own, and the indexes 2, 4 and 5 below depend on this.
    harness::assert_eq(lines.size(), std::size_t{6},
                       "suite, two checks' start and end, summary: " + finished.out);
    // Index 0 is the suite's start and 1 the start of this check, so 2 is its result.
    const std::string& flaky = lines[2];
    harness::assert_true(
        flaky.starts_with(R"({"type":"test","event":"ok","name":"fails_first_attempt","exec_time":)"),
        "the flaky check passed: " + flaky);
    // Each attempt is a complete test event nested in the list. The outer event says 'ok' while
    // the first inner one says 'failed'.
    harness::assert_true(
        flaky.contains(
            R"("attempt_count":2,"flaky":true,"attempts":[{"type":"test","event":"failed","name":"fails_first_attempt","exec_time":)"),
        "its failed attempt first: " + flaky);
    // Inside the list the report is that of the single attempt, without a heading 'attempt 1 of
    // 2'.
    harness::assert_true(
        flaky.contains(
            R"("report":"crates/harness/tests/runner/retry_fixture.cpp:37:25: assertion failed: attempt 1 fails","failure_kind":"failure","message":"attempt 1 fails")"),
        "the failed attempt's report: " + flaky);
    // The duration of the last attempt is unknown, so the expected ending borrows it from the line
    // itself: everything after the last colon, for instance '0.000012}]}'. What is really tested
    // is the text before it, namely that the last member of the line is the duration of a passing
    // attempt that follows another one.
    harness::assert_true(
        flaky.ends_with(R"(},{"type":"test","event":"ok","name":"fails_first_attempt","exec_time":)" +
                        flaky.substr(flaky.rfind(':') + 1)),
        "its passing attempt last: " + flaky);
    // The result of always_fails; index 3 is its start.
    const std::string& failed = lines[4];
    // The outer report joins both attempts under their headings. In the raw literal \n is a
    // backslash and a letter, as the JSON line must have it to stay on one line.
    harness::assert_true(
        failed.contains(
            R"("report":"attempt 1 of 2:\ncrates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 1 fails\nattempt 2 of 2:\ncrates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 2 fails")"),
        "every attempt's report: " + failed);
    // Two attempts alone do not make a check flaky; it has to pass in the end.
    harness::assert_true(failed.contains(R"("attempt_count":2,"flaky":false,"attempts":[)"),
                         "not flaky: " + failed);
    // The flaky check is in 'passed' as well as in 'flaky', as in the pretty summary.
    harness::assert_true(
        lines[5].starts_with(
            R"({"type":"suite","event":"failed","passed":1,"failed":1,"flaky":1,"ignored":0,)"),
        "the summary counts the flaky check: " + lines[5]);
}

// The terminal cases must not inherit a NO_COLOR or a dumb TERM of the environment the tests run in.
constexpr EnvironmentChange without_no_color[] = {{.name = "NO_COLOR"}, {.name = "TERM"}};
// An entry with a value sets the variable; one with a name alone takes it out of the environment.
// TERM is taken out in this list so that a dumb terminal cannot be the reason for a plain report,
// which leaves NO_COLOR as the only one.
constexpr EnvironmentChange with_no_color[] = {{.name = "NO_COLOR", .value = "1"}, {.name = "TERM"}};
// The other way round: NO_COLOR is out of the way, so a plain report here is owed to TERM alone.
constexpr EnvironmentChange with_dumb_term[] = {{.name = "NO_COLOR"}, {.name = "TERM", .value = "dumb"}};
// The counterpart of the dumb terminal: TERM is set but to another value, and colour is expected.
// Together the lists show that the value matters and not just the presence of TERM.
constexpr EnvironmentChange with_other_term[] = {{.name = "NO_COLOR"},
                                                 {.name = "TERM", .value = "xterm-256color"}};
// Meant for output on a pipe, where automatic colour would otherwise stay off. NO_COLOR is removed
// because it outranks this variable.
constexpr EnvironmentChange with_force_color[] = {{.name = "NO_COLOR"},
                                                  {.name = "FORCE_COLOR", .value = "1"}};
// The second variable that turns colour on for a pipe, tested without the first so that each has
// to work by itself.
constexpr EnvironmentChange with_clicolor_force[] = {{.name = "NO_COLOR"},
                                                     {.name = "CLICOLOR_FORCE", .value = "1"}};
// The value 0 must not force colour, so a runner that merely looks whether the variable exists is
// caught by the plain report expected here.
constexpr EnvironmentChange with_force_color_off[] = {{.name = "NO_COLOR"},
                                                      {.name = "FORCE_COLOR", .value = "0"}};
// Both wishes at once; the case expects the plain report, so NO_COLOR wins.
constexpr EnvironmentChange with_force_and_no_color[] = {{.name = "NO_COLOR", .value = "1"},
                                                         {.name = "FORCE_COLOR", .value = "1"}};
// Shared by a case that expects colour and one that adds '--color never' and expects none, which
// shows that the command line outranks the variable.
constexpr Launch forced_colour{.environment = with_force_color};
/// The error output on the standard output's pipe or terminal, as `2>&1` gives it.
constexpr Launch merged_streams{.shell_setup = "exec 2>&1"};
// The notice of '--slow' and the result lines meet on one terminal. Its case adds '--color never',
// so the same expected text serves for the pipe and the terminal.
constexpr Launch merged_terminal{
    .output = Output::Terminal, .environment = without_no_color, .shell_setup = "exec 2>&1"};
// NO_COLOR and TERM are both removed, so that what the report looks like is decided by the output
// being a terminal and by the options alone.
constexpr Launch terminal{.output = Output::Terminal, .environment = without_no_color};
// Expects the plain report although the output is a terminal.
constexpr Launch terminal_without_colour{.output = Output::Terminal, .environment = with_no_color};
// Used twice: automatic colour has to stay off on it, while '--color always' still paints.
constexpr Launch dumb_terminal{.output = Output::Terminal, .environment = with_dumb_term};
// Differs from the dumb terminal in the value of TERM alone, and from the plain terminal case in
// having TERM set at all.
constexpr Launch named_terminal{.output = Output::Terminal, .environment = with_other_term};

// The environment asks for annotations, but a line starting with '::error' among the JSON lines
// would break a reader that parses each line. The failure must be there first, since a run without
// one would have nothing to annotate and prove nothing.
void verify_no_annotation(const Finished& finished) {
    harness::assert_true(finished.out.contains(R"("event":"failed")"),
                         "the failure is reported: " + finished.out);
    for (const std::string& line : lines_of(finished.out)) {
        // An empty line fails as well, because it does not start with a brace.
        harness::assert_true(line.starts_with("{"), "only JSON lines: " + line);
    }
}

// Annotations are expected for this value without an option, and '--annotations=none' has to turn
// them off again.
constexpr EnvironmentChange on_github_actions[] = {{.name = "GITHUB_ACTIONS", .value = "true"}};
// The variable is set but does not say true, so no annotation may appear; its mere presence must
// not count.
constexpr EnvironmentChange on_other_ci[] = {{.name = "GITHUB_ACTIONS", .value = "false"}};

// Options from the environment; the runs must not inherit the settings of the environment the tests run in.
constexpr EnvironmentChange retries_and_timeout_set[] = {{.name = "HARNESS_RETRIES", .value = "1"},
                                                         {.name = "HARNESS_TIMEOUT", .value = "0.5"}};
// The case passes '--retries 1', so two attempts in the report prove that the command line won
// over the 0 given here. GITHUB_ACTIONS is set to false as well, because the expected text has no
// annotation and the tests themselves may run where that variable is true.
constexpr EnvironmentChange retries_set_to_zero[] = {{.name = "HARNESS_RETRIES", .value = "0"},
                                                     {.name = "GITHUB_ACTIONS", .value = "false"}};
// The error has to name the variable and not '--test-threads', so that the reader knows where the
// bad value stands.
constexpr EnvironmentChange threads_malformed[] = {{.name = "HARNESS_TEST_THREADS", .value = "abc"}};
// The same bad value that a case gives to '--timeout' on the command line; the two messages differ
// in the name of their source.
constexpr EnvironmentChange timeout_malformed[] = {{.name = "HARNESS_TIMEOUT", .value = "2m"}};
// Without a format option the run has to come out as terse_run.
constexpr EnvironmentChange format_terse[] = {{.name = "HARNESS_FORMAT", .value = "terse"}};
// Set beside '-q' on the command line. The terse report expected there shows that an option wins
// over the environment, also when it is the short form and not '--format' itself.
constexpr EnvironmentChange format_json[] = {{.name = "HARNESS_FORMAT", .value = "json"}};
// Set to an empty text, which is different from not being set at all. The runner has to treat both
// alike and print the pretty report instead of rejecting the value.
constexpr EnvironmentChange format_empty[] = {{.name = "HARNESS_FORMAT", .value = ""}};
// Paints a pipe as '--color always' would, with no option given.
constexpr EnvironmentChange colour_always[] = {{.name = "HARNESS_COLOR", .value = "always"}};

// The annotation follows the failed check's result line; its message is the whole report, each newline
// escaped, so that it stays one line.
constexpr std::string_view annotated_run = R"(
running 2 tests
test passes ... ok
test always_fails ... FAILED
::error file=crates/harness/tests/runner/retry_fixture.cpp,line=73,title=always_fails::attempt 1 of 2:%0Acrates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 1 fails%0Aattempt 2 of 2:%0Acrates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 2 fails

failures:

---- always_fails stdout ----
attempt 1 of 2:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 1 fails
attempt 2 of 2:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 2 fails

failures:
    always_fails

test result: FAILED. 1 passed; 1 failed; 0 flaky; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// The same run as annotated_run without its '::error' line. The summary shows '0 flaky' because
// retries were asked for, even though no check was flaky. 7 checks less 2 selected leave 5
// filtered out.
constexpr std::string_view unannotated_run = R"(
running 2 tests
test passes ... ok
test always_fails ... FAILED

failures:

---- always_fails stdout ----
attempt 1 of 2:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 1 fails
attempt 2 of 2:
crates/harness/tests/runner/retry_fixture.cpp:47:18: attempt 2 fails

failures:
    always_fails

test result: FAILED. 1 passed; 1 failed; 0 flaky; 0 ignored; 0 measured; 5 filtered out; finished in T.TTs

)";

// Each entry becomes one check of this program, found by its index through run_case, so adding an
// entry here is all it takes to add a check. Members that are left out keep the defaults of Case:
// the main fixture, success, an empty standard error and a pipe. The table is constant, so its
// texts must be literals or constants declared above. Entries do not depend on each other and may
// run at the same time or alone. Selections without '--exact' match parts of names, so a new check
// in the fixture may slip into one of them.
constexpr Case cases[] = {
    // CI annotations: asked for, or the environment of a GitHub Actions runner, unless turned off.
    {.name = "annotations_github_prints_a_workflow_error_after_each_failure",
     .arguments = {"--annotations", "github", "--retries", "1", "-j", "1", "--exact", "passes",
                   "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = annotated_run},
    {.name = "github_actions_in_the_environment_turns_annotations_on",
     .arguments = {"--retries", "1", "-j", "1", "--exact", "passes", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = annotated_run,
     .launch = {.environment = on_github_actions}},
    {.name = "annotations_none_wins_over_the_environment",
     .arguments = {"--annotations=none", "--retries", "1", "-j", "1", "--exact", "passes", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = unannotated_run,
     .launch = {.environment = on_github_actions}},
    {.name = "github_actions_other_than_true_prints_no_annotation",
     .arguments = {"--retries", "1", "-j", "1", "--exact", "passes", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = unannotated_run,
     .launch = {.environment = on_other_ci}},
    {.name = "github_actions_in_the_environment_leaves_json_lines_unmixed",
     .arguments = {"--format", "json", "--exact", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .verify = &verify_no_annotation,
     .launch = {.environment = on_github_actions}},
    {.name = "rejects_an_unknown_annotation_format",
     .arguments = {"--annotations", "gitlab"},
     .status = failure,
     .err = "error: invalid value 'gitlab' for '--annotations': expected 'github' or 'none'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_empty_trace_path",
     .arguments = {"--trace="},
     .status = failure,
     .err = "error: invalid value '' for '--trace': expected a file path\n"
            "try '--help' for more information\n"},
    // Running, containment and the summary.
    {.name = "a_passing_check_alone_exits_with_success",
     .arguments = {"--exact", "passes_plainly"},
     .out = one_passing_check},
    {.name = "a_sequential_run_reports_every_outcome_in_table_order_and_fails",
     .arguments = {"--test-threads", "1"},
     .status = failure,
     .out = full_sequential_run},
    {.name = "a_parallel_run_reports_the_same_results_and_sections",
     .arguments = {"--test-threads", "4"},
     .status = failure,
     .verify = &verify_parallel_full_run},
    {.name = "results_print_as_checks_finish_not_in_table_order",
     .arguments = {"--include-ignored", "--exact", "ordering_waits_for_partner", "ordering_partner",
                   "ordering_follows_partner", "--test-threads", "2"},
     .verify = &verify_results_in_finishing_order},
    {.name = "test_threads_accepts_its_largest_value",
     .arguments = {"--test-threads=1024", "--exact", "passes_plainly"},
     .out = one_passing_check},
    // More threads than checks: one check runs as a one-thread run, its name written before it starts.
    {.name = "eight_threads_for_one_check_run_it_as_a_one_thread_run",
     .arguments = {"--include-ignored", "--exact", "exits_the_process", "-j", "8"},
     .status = failure,
     .out = "\nrunning 1 test\ntest exits_the_process ... ",
     .err = "error: check 'exits_the_process' ended the process\n"},
    {.name = "held_result_lines_that_fill_the_buffer_all_come_out",
     .arguments = {"--format", "json", "--show-output", "-j", "1", "chatty_00000"},
     .program = volume_fixture,
     .verify = &verify_held_lines_fill_the_buffer},
    // The failure limit: after the N-th failure no further check starts, and the rest are named.
    {.name = "fail_fast_starts_no_check_after_the_first_failure",
     .arguments = {"--fail-fast", "-j", "1", "--exact", "passes_plainly", "fails_assert_eq",
                   "fails_assert_true", "returns_failure_text"},
     .status = failure,
     .out = fail_fast_stopped_run,
     .err = "note: the run reached its limit of 1 failed check: no further check started\n"
            "note: not run: 'fails_assert_true', 'returns_failure_text'\n"},
    {.name = "fail_fast_stops_an_isolated_run_too",
     .arguments = {"--fail-fast", "--isolate", "-j", "1", "--exact", "passes_plainly", "fails_assert_eq",
                   "fails_assert_true", "returns_failure_text"},
     .status = failure,
     .out = fail_fast_stopped_run,
     .err = "note: the run reached its limit of 1 failed check: no further check started\n"
            "note: not run: 'fails_assert_true', 'returns_failure_text'\n"},
    {.name = "max_fail_starts_no_check_after_the_n_th_failure",
     .arguments = {"--max-fail", "2", "--test-threads", "1", "--exact", "passes_plainly", "fails_assert_eq",
                   "fails_assert_true", "fails_require", "returns_failure_text"},
     .status = failure,
     .out = max_fail_stopped_run,
     .err = "note: the run reached its limit of 2 failed checks: no further check started\n"
            "note: not run: 'fails_require', 'returns_failure_text'\n"},
    {.name = "max_fail_stops_an_isolated_run_after_the_n_th_failure",
     .arguments = {"--max-fail=2", "--isolate", "--test-threads", "1", "--exact", "passes_plainly",
                   "fails_assert_eq", "fails_assert_true", "fails_require", "returns_failure_text"},
     .status = failure,
     .out = max_fail_stopped_run,
     .err = "note: the run reached its limit of 2 failed checks: no further check started\n"
            "note: not run: 'fails_require', 'returns_failure_text'\n"},
    {.name = "a_failure_limit_not_reached_leaves_the_run_whole",
     .arguments = {"--max-fail", "2", "-j", "1", "--exact", "passes_plainly", "fails_assert_eq"},
     .status = failure,
     .out = "\nrunning 2 tests\ntest passes_plainly ... ok\ntest fails_assert_eq ... FAILED\n\nfailures:\n\n"
            "---- fails_assert_eq stdout ----\nbefore the "
            "failure\ncrates/harness/tests/runner/fixture.cpp:30:23: "
            "assertion `left == right` failed: sum of ones\n  left: 2\n right: 3\n\nfailures:\n    "
            "fails_assert_eq\n\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 31 filtered "
            "out; finished in T.TTs\n\n"},
    {.name = "fail_fast_names_the_checks_not_run_in_junit",
     .arguments = {"--fail-fast", "-j", "1", "--format", "junit", "--exact", "passes_plainly",
                   "fails_assert_eq", "fails_assert_true", "returns_failure_text"},
     .status = failure,
     .err = "note: the run reached its limit of 1 failed check: no further check started\n"
            "note: not run: 'fails_assert_true', 'returns_failure_text'\n",
     .verify = &verify_junit_fail_fast},
    // Retries: a failed check runs again; one that then passes is flaky.
    {.name = "retries_run_a_failed_check_again_and_name_the_flaky_ones",
     .arguments = {"--retries", "2", "-j", "1", "--exact", "passes", "fails_first_attempt",
                   "fails_two_attempts", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = retried_in_process_run},
    {.name = "retries_under_isolation_retry_crashes_and_timeouts_too",
     .arguments = {"--retries=1", "--isolate", "--timeout", "0.5", "-j", "1", "--exact",
                   "fails_first_attempt", "fails_two_attempts", "exits_on_first_attempt",
                   "hangs_on_first_attempt"},
     .program = retry_fixture,
     .status = failure,
     .out = retried_isolated_run},
    {.name = "without_retries_a_failed_check_runs_once",
     .arguments = {"--retries", "0", "-j", "1", "--exact", "passes", "fails_first_attempt"},
     .program = retry_fixture,
     .status = failure,
     .out = retries_off_run},
    {.name = "a_flaky_check_passes_the_run_by_default",
     .arguments = {"--retries", "1", "--flaky-result", "pass", "--exact", "fails_first_attempt"},
     .program = retry_fixture,
     .out = flaky_passing_run},
    {.name = "flaky_result_fail_makes_a_flaky_check_fail_the_run",
     .arguments = {"--retries", "1", "--flaky-result", "fail", "--exact", "fails_first_attempt"},
     .program = retry_fixture,
     .status = failure,
     .out = flaky_failing_run,
     .err = "error: 1 check was flaky, and '--flaky-result' is 'fail'\n"},
    {.name = "json_carries_every_attempt_of_a_retried_check",
     .arguments = {"--retries", "1", "--format", "json", "-j", "1", "--exact", "fails_first_attempt",
                   "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .verify = &verify_json_retries},
    // Repetition: the selection runs round after round, each run reported.
    {.name = "repeat_runs_the_selection_round_after_round_and_reports_each_run",
     .arguments = {"--repeat", "3", "-j", "1", "--exact", "passes", "fails_on_third_run"},
     .program = retry_fixture,
     .status = failure,
     .out = repeated_run},
    {.name = "repeat_2_runs_the_selection_twice",
     .arguments = {"--repeat", "2", "-j", "1", "--exact", "passes", "fails_on_third_run"},
     .program = retry_fixture,
     .out = repeated_twice_run},
    {.name = "repeat_of_a_passing_check_passes",
     .arguments = {"--repeat=3", "--isolate", "-j", "1", "--exact", "passes"},
     .program = retry_fixture,
     .out = repeated_passing_run},
    {.name = "until_fail_starts_no_further_run_after_the_first_failure",
     .arguments = {"--repeat", "5", "--until-fail", "-j", "1", "--exact", "passes", "fails_on_third_run"},
     .program = retry_fixture,
     .status = failure,
     .out = repeated_until_fail_run,
     .err =
         "note: '--until-fail' started no further run after the first failure: 4 of 10 runs not started\n"},
    {.name = "until_fail_stops_an_isolated_run_at_the_first_failure",
     .arguments = {"--repeat", "5", "--until-fail", "--isolate", "-j", "1", "--exact", "passes",
                   "fails_on_third_run"},
     .program = retry_fixture,
     .status = failure,
     .out = repeated_until_fail_run,
     .err =
         "note: '--until-fail' started no further run after the first failure: 4 of 10 runs not started\n"},
    {.name = "a_shuffled_junit_document_names_its_seed",
     .arguments = {"--shuffle-seed", "3", "--format", "junit", "--exact", "passes_plainly", "throws_int"},
     .status = failure,
     .verify = &verify_junit_shuffle_seed},
    // Slow checks: named while they run, and the slowest listed at the end.
    {.name = "slow_names_a_long_check_of_an_isolated_run_and_slowest_lists_the_slowest_first",
     .arguments = {"--isolate", "--slow", "0.2", "--timeout", "0.5", "--slowest", "2", "-j", "1", "--exact",
                   "passes", "hangs_on_first_attempt"},
     .program = retry_fixture,
     .status = failure,
     .out = slow_isolated_run,
     .err = "note: check 'hangs_on_first_attempt' has been running for over 0.2 s\n"},
    {.name = "slow_names_a_long_check_in_one_process_under_a_timeout_too",
     .arguments = {"--slow=200ms", "--timeout", "30", "-j", "1", "--exact", "passes",
                   "hangs_on_first_attempt"},
     .program = retry_fixture,
     .out = slow_in_process_run,
     .err = "note: check 'hangs_on_first_attempt' has been running for over 0.2 s\n"},
    // Where the error output shares the output's pipe or terminal, the note comes between whole lines.
    {.name = "slow_keeps_each_result_line_whole_where_its_note_shares_the_output",
     .arguments = {"--slow=200ms", "--timeout", "30", "-j", "1", "--exact", "passes",
                   "hangs_on_first_attempt"},
     .program = retry_fixture,
     .out = slow_note_between_lines,
     .launch = merged_streams},
    {.name = "slow_keeps_each_result_line_whole_on_a_terminal",
     .arguments = {"--slow=200ms", "--timeout", "30", "-j", "1", "--color", "never", "--exact", "passes",
                   "hangs_on_first_attempt"},
     .program = retry_fixture,
     .out = slow_note_between_lines,
     .launch = merged_terminal},
    {.name = "a_check_ending_the_process_fails_the_run_and_is_named",
     .arguments = {"--include-ignored", "--exact", "fails_assert_true", "exits_the_process", "--test-threads",
                   "1"},
     .status = failure,
     .out = "\nrunning 2 tests\ntest fails_assert_true ... FAILED\ntest exits_the_process ... ",
     .err = "error: check 'exits_the_process' ended the process\n"},
    // The waiter is still waiting when the other thread's check ends the process: only the thread that
    // called exit knows which check did, and it names the waiter it ends with the process.
    {.name = "a_check_ending_the_process_on_a_worker_thread_is_named",
     .arguments = {"--include-ignored", "--exact", "exits_the_process", "ordering_waits_for_partner",
                   "--test-threads", "2"},
     .status = failure,
     .err = "error: check 'exits_the_process' ended the process\n"
            "note: still running on other threads: 'ordering_waits_for_partner'\n",
     .verify = &verify_exit_in_parallel},
    {.name = "a_faulty_table_is_rejected_before_anything_runs",
     .arguments = {},
     .program = table_fault_fixture,
     .status = failure,
     .err = table_faults},
    {.name = "a_table_whose_only_fault_is_a_repeated_name_is_rejected",
     .arguments = {},
     .program = duplicate_name_fixture,
     .status = failure,
     .err = "error: check 'twice' is registered twice\n"},
    {.name = "a_table_whose_only_fault_is_a_repeated_name_is_rejected_for_an_exact_selection",
     .arguments = {"--exact", "twice"},
     .program = duplicate_name_fixture,
     .status = failure,
     .err = "error: check 'twice' is registered twice\n"},
    {.name = "a_faulty_table_is_rejected_for_a_listing_too",
     .arguments = {"--list"},
     .program = table_fault_fixture,
     .status = failure,
     .err = table_faults},
    {.name = "a_faulty_table_still_prints_its_help",
     .arguments = {"--help"},
     .program = table_fault_fixture,
     .verify = &verify_help_of_a_faulty_table},
    {.name = "a_rejected_command_line_is_reported_before_a_faulty_table",
     .arguments = {"--bogus"},
     .program = table_fault_fixture,
     .status = failure,
     .err = "error: unknown option '--bogus'\ntry '--help' for more information\n"},
    {.name = "c_standard_output_lands_before_the_runners_next_line",
     .arguments = {"--test-threads", "1"},
     .program = printf_fixture,
     .out = R"(printed before the run

running 2 tests
test prints_with_printf ... printed by a check
ok
test passes_plainly ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T.TTs

)"},

    // Selection.
    {.name = "a_filter_selects_names_containing_it_options_and_filters_mixed",
     .arguments = {"returns_failure", "--test-threads", "1", "passes_plainly"},
     .status = failure,
     .out = R"(
running 2 tests
test passes_plainly ... ok
test returns_failure_text ... FAILED

failures:

---- returns_failure_text stdout ----
entry reported a failure

failures:
    returns_failure_text

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "exact_filters_must_equal_the_whole_name",
     .arguments = {"--exact", "passes", "throws_int", "--test-threads", "1"},
     .status = failure,
     .out = R"(
running 1 test
test throws_int ... FAILED

failures:

---- throws_int stdout ----
check threw int

failures:
    throws_int

test result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 32 filtered out; finished in T.TTs

)"},
    {.name = "skip_removes_names_containing_it",
     .arguments = {"passes", "--skip", "output", "--skip=nothing_at_all"},
     .out = one_passing_check},
    {.name = "skip_under_exact_must_equal_the_whole_name",
     .arguments = {"--exact", "passes_plainly", "passes_with_output", "--skip", "passes", "--skip",
                   "passes_with_output"},
     .out = one_passing_check},
    {.name = "ignored_checks_are_reported_with_and_without_reason",
     .arguments = {"ignored_", "--test-threads", "1"},
     .out = R"(
running 2 tests
test ignored_without_reason ... ignored
test ignored_with_reason ... ignored, needs a network

test result: ok. 0 passed; 0 failed; 2 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "ignored_runs_only_the_ignored_checks",
     .arguments = {"--ignored", "ignored_with_reason", "passes_plainly", "ignored_without", "--test-threads",
                   "1"},
     .status = failure,
     .out = R"(
running 2 tests
test ignored_without_reason ... FAILED
test ignored_with_reason ... ok

failures:

---- ignored_without_reason stdout ----
crates/harness/tests/runner/fixture.cpp:59:18: ran although ignored

failures:
    ignored_without_reason

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "include_ignored_runs_ignored_and_other_checks",
     .arguments = {"--include-ignored", "ignored_with_reason", "passes_plainly", "--test-threads", "1"},
     .out = R"(
running 2 tests
test passes_plainly ... ok
test ignored_with_reason ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "ignored_without_matching_ignored_checks_runs_nothing_and_passes",
     .arguments = {"--ignored", "passes"},
     .out = nothing_selected,
     .err = "note: no check selected (filter 'passes', ignored checks only)\n"},
    {.name = "a_filter_selecting_nothing_passes_with_a_notice",
     .arguments = {"no_such_check"},
     .out = nothing_selected,
     .err = "note: no check selected by the filter 'no_such_check'\n"},
    {.name = "filters_selecting_nothing_are_named_in_the_notice",
     .arguments = {"no_such_check", "nor_this"},
     .out = nothing_selected,
     .err = "note: no check selected by the filters 'no_such_check', 'nor_this'\n"},
    {.name = "the_notice_names_skips_and_ignored_only_when_they_took_part",
     .arguments = {"--ignored", "--skip", "ordering", "ordering", "replaces", "--skip=replaces"},
     .out = nothing_selected,
     .err =
         "note: no check selected (filters 'ordering', 'replaces', skipped 'ordering', 'replaces', ignored "
         "checks only)\n"},
    {.name = "the_notice_names_a_skip_that_removed_the_filtered_checks",
     .arguments = {"--skip", "passes", "passes_plainly"},
     .out = nothing_selected,
     .err = "note: no check selected (filter 'passes_plainly', skipped 'passes')\n"},
    {.name = "the_notice_escapes_the_filters",
     .arguments = {"\x1b[31mred", "bad\xff", "it's"},
     .out = nothing_selected,
     .err = "note: no check selected by the filters '\\x1b[31mred', 'bad\\xff', 'it\\'s'\n"},
    {.name = "no_tests_fail_turns_an_empty_selection_into_a_failure",
     .arguments = {"--no-tests=fail", "no_such_check"},
     .status = failure,
     .out = nothing_selected_failed,
     .err = "note: no check selected by the filter 'no_such_check'\n"
            "error: no check selected, and '--no-tests' is 'fail'\n"},
    {.name = "no_tests_fail_fails_the_json_suite_too",
     .arguments = {"--no-tests", "fail", "--format", "json", "no_such_check"},
     .status = failure,
     .err = "note: no check selected by the filter 'no_such_check'\n"
            "error: no check selected, and '--no-tests' is 'fail'\n",
     .verify = &verify_json_empty_failed_run},
    {.name = "no_tests_pass_keeps_an_empty_selection_passing",
     .arguments = {"--no-tests", "pass", "no_such_check"},
     .out = nothing_selected,
     .err = "note: no check selected by the filter 'no_such_check'\n"},
    {.name = "double_dash_ends_the_options",
     .arguments = {"--", "--list"},
     .out = nothing_selected,
     .err = "note: no check selected by the filter '--list'\n"},
    {.name = "a_shuffle_seed_fixes_the_order_and_is_printed",
     .arguments = {"--shuffle-seed", "3", "--test-threads", "1", "passes", "throws", "with_reason"},
     .status = failure,
     .out = R"(
running 6 tests
shuffle seed: 3
test ignored_with_reason ... ignored, needs a network
test passes_plainly ... ok
test throws_runtime_error ... FAILED
test throws_unusual_type ... FAILED
test passes_with_output ... ok
test throws_int ... FAILED

failures:

---- throws_runtime_error stdout ----
check threw std::runtime_error: "boom"

---- throws_unusual_type stdout ----
check threw (anonymous namespace)::Unusual

---- throws_int stdout ----
check threw int

failures:
    throws_runtime_error
    throws_unusual_type
    throws_int

test result: FAILED. 2 passed; 3 failed; 1 ignored; 0 measured; 27 filtered out; finished in T.TTs

)"},
    {.name = "shuffle_prints_a_seed_that_repeats_the_run",
     .arguments = {"--shuffle", "--test-threads", "1", "passes", "throws", "with_reason"},
     .status = failure,
     .verify = &verify_shuffle_repeats},

    // Listing.
    {.name = "list_names_every_check_and_counts_them", .arguments = {"--list"}, .out = R"(passes_plainly: test
passes_with_output: test
fails_assert_eq: test
fails_assert_true: test
fails_require: test
returns_failure_text: test
returns_empty_failure: test
throws_runtime_error: test
throws_int: test
throws_unusual_type: test
ignored_without_reason: test
ignored_with_reason: test
expected_failure_with_text: test
expected_failure_any: test
expected_failure_but_passed: test
expected_failure_other_text: test
expected_text_but_passed: test
fails_with_odd_output: test
prints_to_std_streams: test
writes_own_lines_a: test
writes_own_lines_b: test
writes_own_lines_c: test
writes_own_lines_d: test
ordering_waits_for_partner: test
ordering_partner: test
replaces_std_cout_buffer: test
ordering_follows_partner: test
finds_out_reset_a: test
finds_out_reset_b: test
closes_standard_output: test
exits_the_process: test
leaves_std_cout_hex_and_bad: test
prints_a_number_to_std_cout: test

33 tests, 0 benchmarks
)"},
    {.name = "list_honours_filters_and_ignored",
     .arguments = {"--list", "--ignored", "ordering"},
     .out = "ordering_waits_for_partner: test\nordering_partner: test\nordering_follows_partner: test\n\n3 "
            "tests, "
            "0 benchmarks\n"},
    {.name = "list_of_one_check_is_singular",
     .arguments = {"--exact", "passes_plainly", "--list"},
     .out = "passes_plainly: test\n\n1 test, 0 benchmarks\n"},
    {.name = "list_keeps_table_order_under_shuffle",
     .arguments = {"--list", "--shuffle-seed", "3", "throws"},
     .out = "throws_runtime_error: test\nthrows_int: test\nthrows_unusual_type: test\n\n3 tests, 0 "
            "benchmarks\n"},
    {.name = "list_of_no_check", .arguments = {"--list", "no_such_check"}, .out = "0 tests, 0 benchmarks\n"},
    {.name = "list_honours_skip",
     .arguments = {"--list", "--skip", "output", "passes"},
     .out = "passes_plainly: test\n\n1 test, 0 benchmarks\n"},
    {.name = "list_under_exact_needs_whole_names",
     .arguments = {"--list", "--exact", "passes"},
     .out = "0 tests, 0 benchmarks\n"},
    {.name = "terse_list_prints_the_names_alone",
     .arguments = {"--list", "--format", "terse", "throws"},
     .out = "throws_runtime_error: test\nthrows_int: test\nthrows_unusual_type: test\n"},
    {.name = "json_list_carries_kinds_and_source_spans",
     .arguments = {"--list", "--format", "json", "--exact", "passes_plainly", "ignored_with_reason"},
     .verify = &verify_json_list},

    // Report formats.
    {.name = "terse_prints_one_mark_per_check",
     .arguments = {"--format=terse", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = terse_run},
    {.name = "quiet_is_terse",
     .arguments = {"-q", "--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = terse_run},
    {.name = "an_explicit_format_outranks_quiet",
     .arguments = {"--format", "pretty", "--quiet", "--exact", "passes_plainly"},
     .out = one_passing_check},
    {.name = "report_time_adds_durations_to_run_checks",
     .arguments = {"--report-time", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = R"(
running 3 tests
test passes_plainly ... ok <T.TTTs>
test throws_int ... FAILED <T.TTTs>
test ignored_with_reason ... ignored, needs a network

failures:

---- throws_int stdout ----
check threw int

failures:
    throws_int

test result: FAILED. 1 passed; 1 failed; 1 ignored; 0 measured; 30 filtered out; finished in T.TTs

)"},
    {.name = "json_reports_each_event_on_a_line_strictly_escaped",
     .arguments = {"--format", "json", "--test-threads", "1", "--exact", "passes_plainly", "throws_int",
                   "ignored_with_reason", "fails_with_odd_output"},
     .status = failure,
     .verify = &verify_json_run},
    {.name = "json_carries_the_shuffle_seed",
     .arguments = {"--format", "json", "--shuffle-seed", "3", "--test-threads", "1", "--exact",
                   "passes_plainly", "throws_int"},
     .status = failure,
     .verify = &verify_json_shuffle_seed},
    {.name = "json_on_several_threads_keeps_each_object_on_a_line_of_its_own",
     .arguments = {"--format", "json", "--show-output", "--test-threads", "8"},
     .status = failure,
     .verify = &verify_parallel_json_run},
    {.name = "colour_always_paints_verdicts_on_a_pipe",
     .arguments = {"--color", "always", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = coloured_run},
    {.name = "colour_auto_leaves_a_dumb_terminal_plain",
     .arguments = {"--color=auto", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = dumb_terminal},
    {.name = "colour_auto_paints_a_terminal_that_is_not_dumb",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = named_terminal},
    {.name = "colour_always_paints_a_dumb_terminal_too",
     .arguments = {"--color", "always", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = dumb_terminal},
    {.name = "colour_auto_paints_on_a_terminal",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = terminal},
    {.name = "colour_auto_honours_no_color_on_a_terminal",
     .arguments = {"--color=auto", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = terminal_without_colour},
    {.name = "colour_auto_honours_force_color_on_a_pipe",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = forced_colour},
    {.name = "colour_auto_honours_clicolor_force_on_a_pipe",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = {.environment = with_clicolor_force}},
    {.name = "colour_auto_leaves_a_pipe_plain_under_force_color_0",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = {.environment = with_force_color_off}},
    {.name = "colour_auto_honours_no_color_over_force_color",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = {.environment = with_force_and_no_color}},
    {.name = "colour_never_wins_over_force_color",
     .arguments = {"--color", "never", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = forced_colour},
    {.name = "progress_counts_the_finished_checks_on_a_terminal_and_is_gone_before_the_summary",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .verify = &verify_progress_on_a_terminal,
     .launch = terminal},
    {.name = "colour_never_stays_plain_on_a_terminal",
     .arguments = {"--color", "never", "--test-threads", "1", "passes_plainly", "throws_int",
                   "ignored_with_reason"},
     .status = failure,
     .out = plain_run,
     .launch = terminal},

    // Output capture.
    {.name = "show_output_shows_the_output_of_passing_checks",
     .arguments = {"--show-output", "passes", "--test-threads", "1"},
     .out = R"(
running 2 tests
test passes_plainly ... ok
test passes_with_output ... ok

successes:

---- passes_with_output stdout ----
line from passes_with_output

successes:
    passes_plainly
    passes_with_output

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "standard_streams_are_captured_per_check",
     .arguments = {"--show-output", "--exact", "prints_to_std_streams"},
     .out = R"(
running 1 test
test prints_to_std_streams ... ok

successes:

---- prints_to_std_streams stdout ----
std::cout line
std::cerr line

successes:
    prints_to_std_streams

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 32 filtered out; finished in T.TTs

)"},
    {.name = "nocapture_lets_output_through_and_keeps_it_out_of_the_failures",
     .arguments = {"--nocapture", "--exact", "passes_with_output", "fails_assert_eq", "--test-threads", "1"},
     .status = failure,
     .out = R"(
running 2 tests
test passes_with_output ... line from passes_with_output
ok
test fails_assert_eq ... before the failure
FAILED

failures:

---- fails_assert_eq stdout ----
crates/harness/tests/runner/fixture.cpp:30:23: assertion `left == right` failed: sum of ones
  left: 2
 right: 3

failures:
    fails_assert_eq

test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "no_capture_lets_the_standard_streams_through",
     .arguments = {"--no-capture", "--exact", "prints_to_std_streams"},
     .out = R"(
running 1 test
test prints_to_std_streams ... std::cout line
ok

test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 32 filtered out; finished in T.TTs

)",
     .err = "std::cerr line\n"},
    {.name = "parallel_checks_capture_their_own_output_apart",
     .arguments = {"--show-output", "writes_own_lines", "--test-threads", "4"},
     .verify = &verify_parallel_capture},
    {.name = "a_check_closing_the_standard_output_leaves_the_report_intact",
     .arguments = {"--exact", "closes_standard_output", "passes_plainly", "--test-threads", "1"},
     .out = R"(
running 2 tests
test passes_plainly ... ok
test closes_standard_output ... ok

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "a_sequential_run_resets_the_standard_streams_after_each_check",
     .arguments = {"--include-ignored", "--exact", "leaves_std_cout_hex_and_bad",
                   "prints_a_number_to_std_cout", "--test-threads", "1", "--show-output"},
     .out = R"(
running 2 tests
test leaves_std_cout_hex_and_bad ... ok
test prints_a_number_to_std_cout ... ok

successes:

---- prints_a_number_to_std_cout stdout ----
255

successes:
    leaves_std_cout_hex_and_bad
    prints_a_number_to_std_cout

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    // Each change of the format is followed by a print of its own, which must show the starting format.
    {.name = "a_sequential_run_resets_each_format_change_of_a_good_stream",
     .arguments = {"--test-threads", "1", "--show-output"},
     .program = stream_format_fixture,
     .out = R"(
running 6 tests
test leaves_hex ... ok
test prints_after_hex ... ok
test leaves_precision ... ok
test prints_after_precision ... ok
test leaves_locale ... ok
test prints_after_locale ... ok

successes:

---- prints_after_hex stdout ----
255 3.14159

---- prints_after_precision stdout ----
255 3.14159

---- prints_after_locale stdout ----
255 3.14159

successes:
    leaves_hex
    prints_after_hex
    leaves_precision
    prints_after_precision
    leaves_locale
    prints_after_locale

test result: ok. 6 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in T.TTs

)"},
    {.name = "a_sequential_run_puts_back_a_replaced_stream_buffer_with_a_note",
     .arguments = {"--include-ignored", "--exact", "replaces_std_cout_buffer", "prints_a_number_to_std_cout",
                   "--test-threads", "1", "--show-output"},
     .out = R"(
running 2 tests
test replaces_std_cout_buffer ... ok
test prints_a_number_to_std_cout ... ok

successes:

---- replaces_std_cout_buffer stdout ----
note: check replaced the stream buffer of std::cout; the runner put its own back

---- prints_a_number_to_std_cout stdout ----
255

successes:
    replaces_std_cout_buffer
    prints_a_number_to_std_cout

test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 31 filtered out; finished in T.TTs

)"},
    {.name = "a_parallel_run_puts_back_a_replaced_stream_buffer_with_a_note",
     .arguments = {"--include-ignored", "--exact", "ordering_waits_for_partner", "replaces_std_cout_buffer",
                   "ordering_follows_partner", "--test-threads", "2", "--show-output"},
     .verify = &verify_parallel_buffer_note},

    // The command line.
    {.name = "help_describes_every_option", .arguments = {"--help"}, .verify = &verify_help},
    {.name = "rejects_an_unknown_option",
     .arguments = {"passes_plainly", "--bogus"},
     .status = failure,
     .err = "error: unknown option '--bogus'\ntry '--help' for more information\n"},
    {.name = "rejects_a_value_without_an_option_name",
     .arguments = {"--=x"},
     .status = failure,
     .err = "error: unknown option '--=x'\ntry '--help' for more information\n"},
    {.name = "rejects_an_unknown_short_option",
     .arguments = {"-x"},
     .status = failure,
     .err = "error: unknown option '-x'\ntry '--help' for more information\n"},
    {.name = "rejects_a_missing_value",
     .arguments = {"--test-threads"},
     .status = failure,
     .err = "error: missing value for '--test-threads'\ntry '--help' for more information\n"},
    {.name = "rejects_zero_threads",
     .arguments = {"--test-threads", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--test-threads': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_non_numeric_threads",
     .arguments = {"--test-threads=abc"},
     .status = failure,
     .err = "error: invalid value 'abc' for '--test-threads': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_threads_with_trailing_text",
     .arguments = {"--test-threads", "4x"},
     .status = failure,
     .err = "error: invalid value '4x' for '--test-threads': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_negative_threads",
     .arguments = {"--test-threads", "-1"},
     .status = failure,
     .err = "error: invalid value '-1' for '--test-threads': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_too_many_threads",
     .arguments = {"--test-threads", "1025"},
     .status = failure,
     .err = "error: invalid value '1025' for '--test-threads': expected at most 1024\n"
            "try '--help' for more information\n"},
    {.name = "rejects_threads_beyond_any_integer",
     .arguments = {"--test-threads", "99999999999999999999999"},
     .status = failure,
     .err = "error: invalid value '99999999999999999999999' for '--test-threads': expected at most 1024\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_zero_failure_limit",
     .arguments = {"--max-fail", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--max-fail': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_non_numeric_failure_limit",
     .arguments = {"--max-fail=two"},
     .status = failure,
     .err = "error: invalid value 'two' for '--max-fail': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_failure_limit_beyond_its_range",
     .arguments = {"--max-fail", "1000000001"},
     .status = failure,
     .err = "error: invalid value '1000000001' for '--max-fail': expected at most 1000000000\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_failure_limit_beyond_any_integer",
     .arguments = {"--max-fail", "99999999999999999999999"},
     .status = failure,
     .err = "error: invalid value '99999999999999999999999' for '--max-fail': expected at most 1000000000\n"
            "try '--help' for more information\n"},
    {.name = "rejects_fail_fast_beside_max_fail",
     .arguments = {"--max-fail", "3", "--fail-fast"},
     .status = failure,
     .err = "error: '--fail-fast' conflicts with '--max-fail'\ntry '--help' for more information\n"},
    {.name = "rejects_a_fail_fast_with_a_value",
     .arguments = {"--fail-fast=1"},
     .status = failure,
     .err =
         "error: unexpected value '1' for '--fail-fast': it takes none\ntry '--help' for more information\n"},
    {.name = "rejects_threads_of_j_beside_test_threads",
     .arguments = {"-j", "2", "--test-threads=2"},
     .status = failure,
     .err = "error: '--test-threads' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_zero_threads_of_j",
     .arguments = {"-j", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '-j': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_retries_beyond_their_range",
     .arguments = {"--retries", "101"},
     .status = failure,
     .err = "error: invalid value '101' for '--retries': expected at most 100\n"
            "try '--help' for more information\n"},
    {.name = "rejects_negative_retries",
     .arguments = {"--retries=-1"},
     .status = failure,
     .err = "error: invalid value '-1' for '--retries': expected a non-negative integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_unknown_flaky_result",
     .arguments = {"--flaky-result", "warn"},
     .status = failure,
     .err = "error: invalid value 'warn' for '--flaky-result': expected 'pass' or 'fail'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_zero_repeat",
     .arguments = {"--repeat", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--repeat': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_repeat_beyond_its_range",
     .arguments = {"--repeat", "1000001"},
     .status = failure,
     .err = "error: invalid value '1000001' for '--repeat': expected at most 1000000\n"
            "try '--help' for more information\n"},
    {.name = "rejects_until_fail_without_repeat",
     .arguments = {"--until-fail"},
     .status = failure,
     .err = "error: '--until-fail' needs '--repeat'\ntry '--help' for more information\n"},
    {.name = "rejects_a_zero_slow_notice",
     .arguments = {"--slow", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--slow': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_slow_notice_beyond_a_day",
     .arguments = {"--slow", "86401"},
     .status = failure,
     .err = "error: invalid value '86401' for '--slow': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_zero_slowest",
     .arguments = {"--slowest", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--slowest': expected a positive integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_zero_timeout",
     .arguments = {"--timeout", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--timeout': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_timeout_beyond_a_day",
     .arguments = {"--timeout=86401"},
     .status = failure,
     .err = "error: invalid value '86401' for '--timeout': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_timeout_finer_than_a_millisecond",
     .arguments = {"--timeout", "0.0005"},
     .status = failure,
     .err = "error: invalid value '0.0005' for '--timeout': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_timeout_with_a_unit_it_does_not_know",
     .arguments = {"--timeout=2m"},
     .status = failure,
     .err = "error: invalid value '2m' for '--timeout': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_zero_capture_limit",
     .arguments = {"--capture-limit", "0"},
     .status = failure,
     .err = "error: invalid value '0' for '--capture-limit': expected a positive number of bytes\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_malformed_capture_limit",
     .arguments = {"--capture-limit", "1k"},
     .status = failure,
     .err = "error: invalid value '1k' for '--capture-limit': expected a positive number of bytes\n"
            "try '--help' for more information\n"},
    {.name = "rejects_durations_with_a_shuffle",
     .arguments = {"--durations", "d", "--shuffle-seed", "3"},
     .status = failure,
     .err = "error: '--durations' conflicts with '--shuffle' and '--shuffle-seed'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_empty_durations_path",
     .arguments = {"--durations="},
     .status = failure,
     .err = "error: invalid value '' for '--durations': expected a file path\n"
            "try '--help' for more information\n"},
    {.name = "rejects_a_malformed_shuffle_seed",
     .arguments = {"--shuffle-seed=-1"},
     .status = failure,
     .err = "error: invalid value '-1' for '--shuffle-seed': expected an unsigned 64-bit integer\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_unknown_colour",
     .arguments = {"--color", "sometimes"},
     .status = failure,
     .err = "error: invalid value 'sometimes' for '--color': expected 'auto', 'always' or 'never'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_unknown_format",
     .arguments = {"--format=xml"},
     .status = failure,
     .err = "error: invalid value 'xml' for '--format': expected 'pretty', 'terse', 'json' or 'junit'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_an_unknown_no_tests_value",
     .arguments = {"--no-tests", "maybe"},
     .status = failure,
     .err = "error: invalid value 'maybe' for '--no-tests': expected 'pass' or 'fail'\n"
            "try '--help' for more information\n"},
    {.name = "rejects_ignored_with_include_ignored",
     .arguments = {"--include-ignored", "--ignored"},
     .status = failure,
     .err = "error: '--ignored' conflicts with '--include-ignored'\ntry '--help' for more information\n"},
    {.name = "rejects_an_empty_filter",
     .arguments = {"passes", ""},
     .status = failure,
     .err = "error: invalid filter '': expected a non-empty text\ntry '--help' for more information\n"},
    {.name = "rejects_an_empty_skip",
     .arguments = {"--skip="},
     .status = failure,
     .err = "error: invalid value '' for '--skip': expected a non-empty text\ntry '--help' for more "
            "information\n"},
    {.name = "rejects_a_value_given_to_a_flag",
     .arguments = {"--exact=yes"},
     .status = failure,
     .err =
         "error: unexpected value 'yes' for '--exact': it takes none\ntry '--help' for more information\n"},
    {.name = "rejects_a_format_given_twice",
     .arguments = {"--format", "json", "--format=pretty"},
     .status = failure,
     .err = "error: '--format' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_test_threads_given_twice",
     .arguments = {"--test-threads=1", "--test-threads", "1"},
     .status = failure,
     .err = "error: '--test-threads' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_a_colour_given_twice",
     .arguments = {"--color", "never", "--color", "always"},
     .status = failure,
     .err = "error: '--color' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_a_shuffle_seed_given_twice",
     .arguments = {"--shuffle-seed", "1", "--shuffle-seed", "2"},
     .status = failure,
     .err = "error: '--shuffle-seed' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_no_tests_given_twice",
     .arguments = {"--no-tests", "pass", "--no-tests", "fail"},
     .status = failure,
     .err = "error: '--no-tests' given more than once\ntry '--help' for more information\n"},
    {.name = "escapes_a_rejected_value",
     .arguments = {"--format=\x1b[2J\n"},
     .status = failure,
     .err =
         "error: invalid value '\\x1b[2J\\n' for '--format': expected 'pretty', 'terse', 'json' or 'junit'\n"
         "try '--help' for more information\n"},
    // Options from the environment: the command line wins, a bad value names its variable.
    {.name = "retries_and_timeout_come_from_the_environment",
     .arguments = {"--isolate", "-j", "1", "--exact", "fails_first_attempt", "fails_two_attempts",
                   "exits_on_first_attempt", "hangs_on_first_attempt"},
     .program = retry_fixture,
     .status = failure,
     .out = retried_isolated_run,
     .launch = {.environment = retries_and_timeout_set}},
    {.name = "the_command_line_wins_over_the_environment",
     .arguments = {"--retries", "1", "-j", "1", "--exact", "passes", "always_fails"},
     .program = retry_fixture,
     .status = failure,
     .out = unannotated_run,
     .launch = {.environment = retries_set_to_zero}},
    {.name = "format_comes_from_the_environment",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = terse_run,
     .launch = {.environment = format_terse}},
    {.name = "quiet_outranks_the_format_of_the_environment",
     .arguments = {"-q", "--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = terse_run,
     .launch = {.environment = format_json}},
    {.name = "an_empty_variable_counts_as_unset",
     .arguments = {"--exact", "passes_plainly"},
     .out = one_passing_check,
     .launch = {.environment = format_empty}},
    {.name = "colour_comes_from_the_environment",
     .arguments = {"--test-threads", "1", "passes_plainly", "throws_int", "ignored_with_reason"},
     .status = failure,
     .out = coloured_run,
     .launch = {.environment = colour_always}},
    {.name = "rejects_a_malformed_thread_count_from_the_environment",
     .arguments = {"passes_plainly"},
     .status = failure,
     .err = "error: invalid value 'abc' for 'HARNESS_TEST_THREADS': expected a positive integer\n"
            "try '--help' for more information\n",
     .launch = {.environment = threads_malformed}},
    {.name = "rejects_a_malformed_timeout_from_the_environment",
     .arguments = {"passes_plainly"},
     .status = failure,
     .err = "error: invalid value '2m' for 'HARNESS_TIMEOUT': expected seconds such as 2 or 0.25, or "
            "milliseconds such as 250ms, from 1ms to 86400 s\n"
            "try '--help' for more information\n",
     .launch = {.environment = timeout_malformed}},
    {.name = "a_thread_count_may_follow_j_at_once",
     .arguments = {"-j1", "--exact", "passes_plainly"},
     .out = one_passing_check},
    {.name = "rejects_a_malformed_thread_count_after_j",
     .arguments = {"-j0"},
     .status = failure,
     .err = "error: invalid value '0' for '-j': expected a positive integer\ntry '--help' for more "
            "information\n"},
    {.name = "rejects_j_at_once_with_test_threads",
     .arguments = {"-j2", "--test-threads=1"},
     .status = failure,
     .err = "error: '--test-threads' given more than once\ntry '--help' for more information\n"},
    {.name = "rejects_a_flag_with_a_value_after_it",
     .arguments = {"-q1"},
     .status = failure,
     .err = "error: unknown option '-q1'\ntry '--help' for more information\n"},
    {.name = "suggests_the_option_one_letter_away",
     .arguments = {"--test-thread", "2"},
     .status = failure,
     .err = "error: unknown option '--test-thread': did you mean '--test-threads'?\n"
            "try '--help' for more information\n"},
    {.name = "suggests_the_flag_one_letter_away",
     .arguments = {"--exac", "passes"},
     .status = failure,
     .err = "error: unknown option '--exac': did you mean '--exact'?\ntry '--help' for more information\n"},
    {.name = "suggests_the_option_one_letter_changed_with_its_value",
     .arguments = {"--retriez=2"},
     .status = failure,
     .err =
         "error: unknown option '--retriez': did you mean '--retries'?\ntry '--help' for more information\n"},
    {.name = "suggests_the_option_one_letter_more",
     .arguments = {"--shufflle"},
     .status = failure,
     .err = "error: unknown option '--shufflle': did you mean '--shuffle'?\ntry '--help' for more "
            "information\n"},
    {.name = "escapes_a_rejected_option",
     .arguments = {"--bogus\xff\x7f"},
     .status = failure,
     .err = "error: unknown option '--bogus\\xff\\x7f'\ntry '--help' for more information\n"},
};

// The comparison common to all entries of the table. The order is deliberate in its effect: a
// wrong status or an unexpected error text is reported before a long difference in the output.
void check_case(const Case& tested) {
    // Returns after the program has ended, with its status and both outputs. The view of the
    // arguments points into the constant table, which outlives the call.
    const Finished finished = harness_tests::launch(tested.program, tested.arguments.view(), tested.launch);
    harness::assert_eq(finished.status, tested.status, "exit status");
    // Not normalised, so notes in the expected texts must not contain a measured duration; '0.2 s'
    // in the notice of '--slow' is the limit that was asked for.
    harness::assert_eq(finished.err, tested.err, "standard error");
    // An entry with a function of its own leaves here, so its out member is not looked at.
    if (tested.verify != nullptr) {
        tested.verify(finished);
        return;
    }
    // Durations in the report become T.TT or T.TTT before the comparison, as they differ from run
    // to run.
    harness::assert_eq(normalised(finished.out), tested.out, "standard output");
}

// A check's entry takes no arguments, so the index is part of the type: each value gives a
// function of its own with its case built in. An index outside the table does not occur, since
// checks_of takes the indexes from the table's size.
template <std::size_t Index>
void run_case() {
    check_case(cases[Index]);
}

// Without `--test-threads` the trio passes only on two threads or more: on one, the waiter runs first and
// waits in vain for a follower that cannot start. Either way the outcome shows the default thread count.
void the_default_thread_count_runs_checks_side_by_side() {
    // Does not fit the table because the expected outcome depends on the machine that runs it.
    const Finished finished =
        harness_tests::launch(fixture, {"--include-ignored", "--exact", "ordering_waits_for_partner",
                                        "ordering_partner", "ordering_follows_partner"});
    // Compared before the machines are told apart, as neither outcome comes with a note.
    harness::assert_eq(finished.err, "", "standard error");
    const Split actual = split_results(normalised(finished.out));
    constexpr unsigned needed = 2;
    // hardware_concurrency may return 0 when the number is not known, and 0 takes this branch
    // together with 1. From 2 on, the waiter has a second thread beside it on which its partner
    // and the follower can run.
    if (std::thread::hardware_concurrency() < needed) {
        harness::assert_eq(finished.status, failure, "one thread: the waiter fails");
        // The same three lines as below except for the waiter's verdict; the partner and the
        // follower still run and pass after the waiter has given up.
        harness::assert_eq(actual.results,
                           std::vector<std::string>{"test ordering_follows_partner ... ok",
                                                    "test ordering_partner ... ok",
                                                    "test ordering_waits_for_partner ... FAILED"},
                           "one thread: the waiter runs first and alone");
        // Only a part of the report is looked for, enough to tell that the waiter failed because
        // it waited in vain and not for some other reason.
        harness::assert_true(actual.rest.find("partner never finished") != std::string::npos,
                             "one thread: the waiter's report");
        // The expectations below are those of a run that passed.
        return;
    }
    harness::assert_eq(finished.status, success, "exit status");
    harness::assert_eq(actual.results,
                       std::vector<std::string>{"test ordering_follows_partner ... ok",
                                                "test ordering_partner ... ok",
                                                "test ordering_waits_for_partner ... ok"},
                       "one ok line per check");
    // With all three passing there is no failure section, so the rest is the header and the
    // summary with nothing else between them.
    harness::assert_eq(actual.rest,
                       std::string("\nrunning 3 tests\n\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 "
                                   "measured; 30 filtered out; finished in T.TTs\n\n"),
                       "the header and summary");
}

/// Beside JSON lines the list of `--slowest` goes to the standard error, which they do not own.
void slowest_goes_to_the_standard_error_beside_json() {
    // Asks for the five slowest while one check is selected, so the list has to be cut to what
    // there is and to use the singular 'slowest 1 check'.
    const Finished finished =
        harness_tests::launch(retry_fixture, {"--slowest", "5", "--format", "json", "--exact", "passes"});
    harness::assert_eq(finished.status, success, "exit status");
    // A list printed among the events would have lines that begin with a word or with spaces, and
    // these fail here.
    for (const std::string& line : lines_of(finished.out)) {
        harness::assert_true(line.starts_with("{") && line.ends_with("}"), "only JSON lines: " + line);
    }
    // regex_match has to cover the whole text, so nothing else may stand on the standard error.
    // The duration is measured, hence a pattern with any digits before the point and exactly three
    // after it.
    harness::assert_true(
        std::regex_match(finished.err, std::regex("slowest 1 check:\n    <[0-9]+\\.[0-9]{3}s> passes\n")),
        "the list: " + finished.err);
}

/// What stands at the durations path before a run.
enum class DurationsFile : std::uint8_t { Absent, Directory, Text };

/// One run under `--durations`: what the file holds before, the order the checks start in (one thread, so
/// the report's order), the standard error, and a line the file must hold after beside one per check run
/// (a duration above zero, a tab, the name), the checks in `unrecorded` left out. An interrupted run
/// (`interrupt_after`) must leave the file as it was.
struct DurationsCase {
    // A free sentence and not a check's name: all of these cases run within a single check, and
    // the sentence is used as context for their failures.
    std::string_view name;
    // Text by default, so a case that gives neither text nor made starts with an empty file and
    // not with a missing one.
    DurationsFile file = DurationsFile::Text;
    // Written to the file as it stands, without a line end added, which lets a case leave the last
    // line unfinished.
    std::string_view text{};
    // What follows '--durations durations' on the command line. Each case asks for one thread
    // here, since otherwise the order in the report would not be the order of the starts.
    Arguments arguments;
    // Names every check that has a line in the report, an ignored one included. It also serves as
    // the list of names to look for in the recorded file, and its size enters the count of lines
    // there.
    std::vector<std::string_view> started;
    // The complete standard error of the first run. Notes name the file as 'durations', without a
    // folder, because the program is started inside the folder.
    std::string_view err{};
    // A whole line with its line end, for a check that was recorded before but does not take part
    // in this run.
    std::string_view kept_line{};
    // Each name in here has to be in started as well, because the count of lines subtracts one for
    // each of them.
    std::vector<std::string_view> unrecorded{};
    // The run is interrupted once its output shows this text. Empty means that the run is left to
    // finish, and check_durations_case uses the same test to choose what it expects of the file.
    std::string_view interrupt_after{};
    /// In place of `text` and `err`, for a file too big to spell: makes the file's text and the error.
    std::pair<std::string, std::string> (*made)() = nullptr;
};

/// The size of a line that a note must not quote whole.
constexpr std::size_t huge_line_size = 50'000'000;

/// Returns how a note quotes `text`, all of it printable and plain (one backslash at most, before the
/// kept head's end): its first and last 8 KiB, the quotes included, and between them the count of the
/// quoted bytes left out.
std::string bounded_quote(std::string_view text, std::size_t escapes) {
    // 8 << 10 is 8,192 bytes for each of the two halves kept.
    constexpr std::size_t half = std::size_t{8} << 10U;
    // The opening quote counts towards the first half, so at most 8,191 bytes of quoted text
    // follow it.
    std::string head = "'";
    // Copies until the half is full and then stops, so a text of 50 million bytes costs no more
    // than its first few thousand. A backslash takes two bytes in the quoted form.
    for (const char byte : text) {
        head += byte == '\\' ? "\\\\" : std::string(1, byte);
        if (head.size() >= half) {
            break;
        }
    }
    // A doubled backslash as the last piece could bring the head to 8,193 bytes; this cuts it
    // back. The text has to be longer than a half, for a shorter head would be filled up with null
    // bytes here.
    head.resize(half);
    // The length that the full quote would have: the text, one extra byte for each escape and the
    // two quotes. For the line without a tab this is 50,000,002 + 0 + 2 = 50,000,004, and without
    // the two halves 49,983,620 bytes are omitted. The caller has to pass the true number of
    // backslashes, or the count in the note is off by the difference.
    const std::size_t quoted_size = text.size() + escapes + 2;
    // The closing quote belongs to the second half, so 8,191 bytes are taken from the end of the
    // text. They are copied unescaped, which is right as long as the backslash lies in the head.
    return head + "[" + std::to_string(quoted_size - (2 * half)) + " bytes omitted]" +
           std::string(text.substr(text.size() - (half - 1))) + "'";
}

// Returns the file's text and the error it must lead to. Being a function, it builds its 50
// million characters when the case runs and not while the table is set up at the start of the
// program.
std::pair<std::string, std::string> huge_line_without_a_tab() {
    // '9 ' has a space where the tab should stand, so the line has a plausible duration and still
    // cannot be split.
    const std::string line = "9 " + std::string(huge_line_size, 'x');
    return {
        "harness-durations 1\n" + line + "\n",
        "note: no durations read from 'durations': line 2: expected nanoseconds, a tab and a name, found " +
            bounded_quote(line, 0) + "\n"};
}

// The line itself is in order, with a duration and a tab, and the fault lies in the name: \q is no
// known escape. Only the name is quoted in the note, not the whole line.
std::pair<std::string, std::string> huge_malformed_name() {
    const std::string name = "\\q" + std::string(huge_line_size, 'n');
    // The one backslash at the beginning is doubled in the quote, hence the 1. That makes
    // 50,000,002 + 1 + 2 = 50,000,005 quoted bytes, of which 49,983,621 are left out.
    return {"harness-durations 1\n9\t" + name + "\n",
            "note: no durations read from 'durations': line 2: malformed name " + bounded_quote(name, 1) +
                "\n"};
}

// The first tab and the last line break are real characters, the field separator and the end of
// the line. Those in the name are stored as escapes, so a name cannot break the format. The name
// that it stands for is weird, a tab, name, a line break, "quoted" 'single', one backslash, the
// byte 1 and a carriage return. Quotes are stored as they are, and the line must be written back
// in exactly this form.
constexpr std::string_view odd_name_line = "7\tweird\\tname\\n\"quoted\" 'single'\\\\\\x01\\r\n";

// Not constexpr, as the vectors inside need memory at run time. Two facts run through the entries:
// checks without a record start first, then the recorded ones from the longest to the shortest;
// and a file that cannot be read as a whole is not used at all, so the table's order applies. In
// the entry with '--partition 1/2' the slice takes the first and third of three checks, then 9000
// starts before 5, and the 700 of the check left out is kept.
const std::vector<DurationsCase> durations_cases{
    {.name = "the longest recorded check starts first, unrecorded ones before them",
     .text = "harness-durations 1\n5\tpasses_plainly\n9000\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "fails_assert_eq", "throws_int"},
     .started = {"fails_assert_eq", "throws_int", "passes_plainly"}},
    {.name = "isolated checks start in the recorded order too",
     .text = "harness-durations 1\n5\tpasses_plainly\n9000\tthrows_int\n700\tfails_assert_eq\n",
     .arguments = {"--isolate", "-j", "1", "--exact", "passes_plainly", "fails_assert_eq", "throws_int"},
     .started = {"throws_int", "fails_assert_eq", "passes_plainly"}},
    {.name = "the partition is cut before the order, and keeps the durations of the other slice",
     .text = "harness-durations 1\n5\tpasses_plainly\n9000\tthrows_int\n700\tfails_assert_eq\n",
     .arguments = {"-j", "1", "--partition", "1/2", "--exact", "passes_plainly", "fails_assert_eq",
                   "throws_int"},
     .started = {"throws_int", "passes_plainly"},
     .kept_line = "700\tfails_assert_eq\n"},
    {.name = "names with tabs, newlines, quotes and control bytes are kept as they were read",
     .text = "harness-durations 1\n7\tweird\\tname\\n\"quoted\" 'single'\\\\\\x01\\r\n9\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .kept_line = odd_name_line},
    {.name = "a missing file is a note, and the run records one",
     .file = DurationsFile::Absent,
     .arguments = {"-j", "1", "--exact", "passes_plainly", "fails_assert_eq", "throws_int"},
     .started = {"passes_plainly", "fails_assert_eq", "throws_int"},
     .err = "note: no durations read from 'durations': no such file\n"},
    {.name = "a directory is a note, read and written",
     .file = DurationsFile::Directory,
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': a directory\n"
            "note: durations not recorded: 'durations': Is a directory\n"},
    {.name = "a file without the header is a note",
     .text = "9\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': expected the header 'harness-durations 1', found "
            "'9\\tthrows_int'\n"},
    {.name = "a line without a tab is a note",
     .text = "harness-durations 1\n9 throws_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 2: expected nanoseconds, a tab and a name, found "
            "'9 throws_int'\n"},
    {.name = "a negative duration is a note",
     .text = "harness-durations 1\n-9\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 2: expected nanoseconds, a tab and a name, found "
            "'-9\\tthrows_int'\n"},
    {.name = "an unknown escape is a note",
     .text = "harness-durations 1\n9\tthrows\\q_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 2: malformed name 'throws\\\\q_int'\n"},
    {.name = "a last line cut short is a note",
     .text = "harness-durations 1\n9\tthrows_int",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 2: no newline at its end\n"},
    {.name = "a name recorded twice is a note",
     .text = "harness-durations 1\n9\tthrows_int\n5\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 3: a name recorded twice, 'throws_int'\n"},
    {.name = "a blank line is a note",
     .text = "harness-durations 1\n\n9\tthrows_int\n",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .err = "note: no durations read from 'durations': line 2: expected nanoseconds, a tab and a name, found "
            "''\n"},
    {.name = "equal durations keep the table order",
     .text = "harness-durations 1\n50\tthrows_int\n50\tpasses_plainly\n50\tfails_assert_eq\n",
     .arguments = {"-j", "1", "--exact", "throws_int", "fails_assert_eq", "passes_plainly"},
     .started = {"passes_plainly", "fails_assert_eq", "throws_int"}},
    {.name = "an ignored check is not recorded",
     .file = DurationsFile::Absent,
     .arguments = {"-j", "1", "--exact", "passes_plainly", "ignored_with_reason"},
     .started = {"passes_plainly", "ignored_with_reason"},
     .err = "note: no durations read from 'durations': no such file\n",
     .unrecorded = {"ignored_with_reason"}},
    {.name = "an interrupted run leaves the file as it was",
     .text = "harness-durations 1\n5\tordering_waits_for_partner\n",
     .arguments = {"-j", "1", "--include-ignored", "--exact", "passes_plainly", "ordering_waits_for_partner"},
     .started = {"passes_plainly", "ordering_waits_for_partner"},
     .err = "error: the run was interrupted\n",
     .interrupt_after = "test ordering_waits_for_partner ... "},
    {.name = "an interrupted isolated run leaves the file as it was",
     .text = "harness-durations 1\n5\tordering_waits_for_partner\n",
     .arguments = {"--isolate", "-j", "1", "--include-ignored", "--exact", "passes_plainly",
                   "ordering_waits_for_partner"},
     .started = {"passes_plainly", "ordering_waits_for_partner"},
     .err = "error: the run was interrupted\n",
     .interrupt_after = "test ordering_waits_for_partner ... "},
    // A note quotes what it read within the bound of an assertion's operand.
    {.name = "a huge malformed line is quoted within the bound",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .made = &huge_line_without_a_tab},
    {.name = "a huge malformed name is quoted within the bound",
     .arguments = {"-j", "1", "--exact", "passes_plainly", "throws_int"},
     .started = {"passes_plainly", "throws_int"},
     .made = &huge_malformed_name},
};

// Reads all bytes unchanged: binary mode leaves line ends alone, and stream buffer iterators do
// not skip white space as formatted reading would. A missing file gives an empty text, which then
// fails the caller's comparison with the header.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// Runs one durations case in a folder of its own, then checks that the file it left holds the header and a
/// line per check it ran (a duration, a tab, the name), beside the line the case keeps.
void check_durations_case(const DurationsCase& tested) {
    // Has to stay alive through both launches and the reading in between, as the folder goes away
    // with it. A folder for each case is also what permits the cases to run at the same time with
    // the same file name.
    const harness_tests::ScratchFolder folder("harness-durations");
    const std::filesystem::path path = folder.path() / "durations";
    // A directory at the path of the file makes both the reading and the writing fail, each with a
    // note of its own.
    if (tested.file == DurationsFile::Directory) {
        std::filesystem::create_directory(path);
    }
    // made is called once and its two results are kept together, since building them again for the
    // error would double the cost of a huge text. Without it both are empty and are not used.
    const auto [made_text, made_err] =
        tested.made != nullptr ? tested.made() : std::pair<std::string, std::string>{};
    // For Absent nothing is written, so the first run has to create the file.
    if (tested.file == DurationsFile::Text) {
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before the program is started; with a named stream part of the text
        // might still be in its buffer.
        std::ofstream(path, std::ios::binary) << (tested.made != nullptr ? made_text : tested.text);
    }
    // The path is relative on purpose in its effect: the notes quote it as it was given, so the
    // expected errors need not know the name of the folder.
    std::vector<std::string_view> arguments{"--durations", "durations"};
    std::ranges::copy(tested.arguments.view(), std::back_inserter(arguments));
    // Run by the shell before the program, so that the relative path leads into the case's own
    // folder. The single quotes hold a path with spaces together.
    const std::string setup = "cd '" + folder.path().string() + "'";
    // An empty interrupt_after leaves the run alone. setup is a local string and has to live until
    // the second launch below.
    const Finished finished = harness_tests::launch(
        fixture, arguments, {.shell_setup = setup, .interrupt_after = tested.interrupt_after});
    // Compared before the file is looked at, because a wrong note explains most differences found
    // there.
    harness::assert_eq(finished.err, tested.made != nullptr ? std::string_view(made_err) : tested.err,
                       "standard error");
    // Read from the report: with one thread the result lines come in the order in which the checks
    // started.
    std::vector<std::string> started;
    for (const std::string& line : lines_of(normalised(finished.out))) {
        // The summary begins with 'test ' like the result lines do and has to be sorted out by its
        // longer beginning.
        if (!line.starts_with("test ") || line.starts_with("test result:")) {
            continue;
        }
        const std::string_view name = std::string_view(line).substr(std::string_view("test ").size());
        // From 'throws_int ... FAILED' the part before ' ...' is kept. The line of a check that
        // was interrupted has no verdict, but it does have these dots, so its name is found as
        // well.
        started.emplace_back(name.substr(0, name.find(" ...")));
    }
    // The views of the case are turned into strings so that both sides have the same type for the
    // comparison.
    harness::assert_eq(started, std::vector<std::string>(tested.started.begin(), tested.started.end()),
                       "the order the checks started in");
    // There is no recorded file to read, so the case ends after making sure that the directory was
    // not replaced by one.
    if (tested.file == DurationsFile::Directory) {
        harness::assert_true(std::filesystem::is_directory(path), "the directory stays");
        return;
    }
    const std::string recorded = file_text(path);
    // An interrupted run knows the durations of some checks only. Recording those would mix new
    // and old figures, so the file has to be the one from before, byte for byte.
    if (!tested.interrupt_after.empty()) {
        // The status is compared for interrupted runs alone. The other cases do not look at it,
        // since many of them select checks such as throws_int that fail by design.
        harness::assert_eq(finished.status, failure, "exit status of the interrupted run");
        harness::assert_eq(recorded, std::string(tested.text), "the file of the interrupted run");
        return;
    }
    // Holds too where the file before had no header or was missing: the run writes a good file in
    // place of one it could not read.
    harness::assert_true(recorded.starts_with("harness-durations 1\n"), "the header: " + recorded);
    // Goes through the checks in the order of their starts but does not demand that order in the
    // file.
    for (const std::string_view name : tested.started) {
        if (std::ranges::find(tested.unrecorded, name) != tested.unrecorded.end()) {
            // The duration may be anything here, zero included, because no line at all is wanted.
            // The alternative of the text's start or a line break keeps a longer line from
            // matching in its middle. Names go into the pattern unescaped, so they must have no
            // characters with a meaning there; the fixture's names are letters and underscores.
            const std::regex line("(^|\n)[0-9]+\t" + std::string(name) + "\n");
            harness::assert_true(!std::regex_search(recorded, line),
                                 "no line for '" + std::string(name) + "' in: " + recorded);
            continue;
        }
        // A check that ran took some time, in one process too.
        const std::regex line("(^|\n)[1-9][0-9]*\t" + std::string(name) + "\n");
        // The pattern wants a first digit from 1 to 9, so a duration of 0 or one with leading
        // zeros is not accepted.
        harness::assert_true(std::regex_search(recorded, line),
                             "a line above zero for '" + std::string(name) + "' in: " + recorded);
    }
    // The number of line breaks is the number of lines, as the format demands one at the end of
    // the last line too.
    const std::size_t lines = static_cast<std::size_t>(std::ranges::count(recorded, '\n'));
    const std::size_t kept = tested.kept_line.empty() ? 0 : 1;
    // One for the header, one for each recorded check and perhaps the kept one. For the
    // partitioned case that is 1 + 2 - 0 + 1 = 4. This finds what the searches above cannot: a
    // line written twice or one that nobody asked for.
    harness::assert_eq(lines, 1 + tested.started.size() - tested.unrecorded.size() + kept,
                       "one line per check: " + recorded);
    if (!tested.kept_line.empty()) {
        // The whole line is looked for, so the old duration must be unchanged and the name escaped
        // as before.
        harness::assert_contains(recorded, tested.kept_line, "the line of a check not run stays");
    }
    // The recorded file is read back by the next run without a note.
    const Finished again = harness_tests::launch(fixture, arguments, {.shell_setup = setup});
    // What the run wrote has to be readable by the rules it applies when reading. This matters
    // most after a file that was rejected: the second run must no longer have a reason to
    // complain.
    harness::assert_eq(again.err, "", "the recorded file reads back");
}

// The cases are apart from each other (each has a folder of its own) and run at once; a case's failures
// are the check's, from whichever thread.
void durations_order_the_start_and_are_recorded() {
    // A std::regex reads characters through the locale's ctype facet, which caches each one on its first
    // use: filled here first, the cache is only read by the cases' threads.
    const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
    // Counts in an int because a char cannot reach 256 and the loop would not end; the cast in the
    // body then goes through every value a char can have.
    for (int code = 0; code < 256; ++code) {
        static_cast<void>(ctype.narrow(static_cast<char>(code), '\0'));
    }
    std::vector<std::future<void>> runs;
    // The number of cases is known, so the vector need not grow while the threads are being
    // started.
    runs.reserve(durations_cases.size());
    for (const DurationsCase& tested : durations_cases) {
        // launch::async asks for a thread of its own; without it the library may put the work off
        // until get() is called, and the cases would run one after another. The captured reference
        // stays valid because the table lives as long as the program.
        runs.push_back(std::async(std::launch::async, [&tested] {
            // Lives as long as the case runs on this thread, so that a failure can be traced to
            // its entry although all cases share one check.
            const harness::Context context("case: " + std::string(tested.name));
            check_durations_case(tested);
        }));
    }
    // get() throws again what the case threw on its thread, which makes it a failure of this
    // check. The first one found ends the loop; the futures left over then wait for their threads
    // in their destructors, so no case goes on running after the check has ended.
    for (std::future<void>& run : runs) {
        run.get();
    }
}

// Taken once and shared, as the entries of the table have no functions of their own to point to.
// The file is right for each of them, the line is this one, and the name of the case tells which
// entry is meant.
constexpr std::source_location table_location = std::source_location::current();

// Turns the table of cases into registered checks at compile time. The unnamed parameter exists to
// let the compiler deduce the indexes 0 to N - 1.
template <std::size_t... Index>
constexpr auto checks_of(std::index_sequence<Index...> /*indices*/) {
    // The braces before the dots are repeated for every index, so case 0 is paired with
    // run_case<0> and so on. The three checks that are written as functions follow after the
    // expansion. Start and end of the place are equal, since it marks a point and no span.
    return std::array{harness::Check{.name = cases[Index].name,
                                     .source_file = table_location.file_name(),
                                     .start_line = table_location.line(),
                                     .start_column = table_location.column(),
                                     .end_line = table_location.line(),
                                     .end_column = table_location.column(),
                                     .entry = harness::entry<&run_case<Index>>}...,
                      harness::check<&the_default_thread_count_runs_checks_side_by_side>(
                          "the_default_thread_count_runs_checks_side_by_side"),
                      harness::check<&slowest_goes_to_the_standard_error_beside_json>(
                          "slowest_goes_to_the_standard_error_beside_json"),
                      harness::check<&durations_order_the_start_and_are_recorded>(
                          "durations_order_the_start_and_are_recorded")};
}

// The length comes from the table itself, so there is no count to keep up to date. Being constant,
// the array refers to names and functions that exist for the whole program.
constexpr auto checks = checks_of(std::make_index_sequence<std::size(cases)>{});

} // namespace

int main(int argc, char** argv) {
    // The tests are run by the harness they test: this process executes the checks above, and each
    // of them starts a fixture as a process of its own. The options of the runner therefore work
    // here too, for example an exact name to run a single case.
    return harness::run(argc, argv, checks);
}
