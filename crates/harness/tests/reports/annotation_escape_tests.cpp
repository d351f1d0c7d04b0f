// The escaping of CI workflow commands, straight through the runner's own report header: each text as
// a message and as a property (`file=`, `title=`) of the annotation; and the times of the trace beside
// them in that header, and the line a bounded capture puts where it left bytes out.
#include "harness/harness.hpp"
#include "report/reporter.hpp"
#include "text/output_bound.hpp"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace {

// Runs three report helpers over tables of literal inputs and compares each result with text spelt
// out by hand. Each table has its own case struct and a function that loops over it, using
// expect_eq with a label made from the case's input. The functions run through the checks array
// that main hands to the harness, so a new one also needs an entry there.
struct EscapeCase {
    std::string_view text;
    std::string_view message;
    std::string_view property;
};

// A message escapes percent, carriage return and newline; a property also escapes colon and comma,
// which delimit properties in the command. An input of "%0A" must become "%250A", or it would be
// read back as a newline. Percent signs that the escaping itself adds must not be escaped again: a
// newline gives "%0A", not "%250A".
constexpr std::array escape_cases{
    EscapeCase{.text = "plain text", .message = "plain text", .property = "plain text"},
    EscapeCase{.text = "", .message = "", .property = ""},
    EscapeCase{.text = "100%", .message = "100%25", .property = "100%25"},
    EscapeCase{.text = "%0A stays text", .message = "%250A stays text", .property = "%250A stays text"},
    EscapeCase{.text = "one\ntwo", .message = "one%0Atwo", .property = "one%0Atwo"},
    EscapeCase{.text = "one\r\ntwo\r", .message = "one%0D%0Atwo%0D", .property = "one%0D%0Atwo%0D"},
    EscapeCase{.text = "file.cpp:12:3: a, b", .message = "file.cpp:12:3: a, b",
               .property = "file.cpp%3A12%3A3%3A a%2C b"},
    EscapeCase{.text = "::error title=x::y", .message = "::error title=x::y",
               .property = "%3A%3Aerror title=x%3A%3Ay"},
    EscapeCase{.text = "%:,\n\r", .message = "%25:,%0A%0D", .property = "%25%3A%2C%0A%0D"},
    EscapeCase{.text = "caf\xc3\xa9 \\ \t", .message = "caf\xc3\xa9 \\ \t", .property = "caf\xc3\xa9 \\ \t"},
};

void workflow_texts_are_escaped_as_the_command_format_requires() {
    for (const EscapeCase& tested : escape_cases) {
        // Some of the texts hold line breaks, so the label uses the rendered form.
        const std::string what = harness::render(std::string(tested.text));
        // The flag chooses the form: false for a message, true for a property.
        harness::expect_eq(harness::detail::workflow_escaped(tested.text, false), std::string(tested.message),
                           "message of " + what);
        harness::expect_eq(harness::detail::workflow_escaped(tested.text, true), std::string(tested.property),
                           "property of " + what);
    }
}

struct TimeCase {
    long long nanoseconds;
    std::string_view written;
};

// The last three digits are the nanoseconds left over after whole microseconds, so 1'005 is 1 and
// 5, written "1.005"; without the zeros it would read as 1.5. A negative time is written as zero.
constexpr std::array time_cases{
    TimeCase{.nanoseconds = 0, .written = "0.000"},
    TimeCase{.nanoseconds = 5, .written = "0.005"},
    TimeCase{.nanoseconds = 50, .written = "0.050"},
    TimeCase{.nanoseconds = 999, .written = "0.999"},
    TimeCase{.nanoseconds = 1'000, .written = "1.000"},
    TimeCase{.nanoseconds = 1'005, .written = "1.005"},
    TimeCase{.nanoseconds = 1'050, .written = "1.050"},
    TimeCase{.nanoseconds = 1'500, .written = "1.500"},
    TimeCase{.nanoseconds = 123'456'789'012, .written = "123456789.012"},
    TimeCase{.nanoseconds = -7, .written = "0.000"},
};

void trace_times_are_microseconds_with_three_zero_padded_decimals() {
    for (const TimeCase& tested : time_cases) {
        // Starting from a non-empty string shows that the time is appended and the text before it
        // kept.
        std::string written = "ts:";
        harness::detail::append_microseconds(written, std::chrono::nanoseconds(tested.nanoseconds));
        harness::expect_eq(written, "ts:" + std::string(tested.written),
                           std::to_string(tested.nanoseconds) + " ns");
    }
}

struct BoundCase {
    std::size_t limit;
    std::string_view written;
    std::string_view kept;
};

// A text that just fits is kept whole. Past the limit of 4, the first two and last two bytes stay:
// "a\nbcdef" has 7 bytes, so 3 are omitted. Its kept head already ends in a newline, so no second
// one is put before the marker.
constexpr std::array bound_cases{
    BoundCase{.limit = 4, .written = "abcd", .kept = "abcd"},
    BoundCase{.limit = 4, .written = "abcde", .kept = "ab\n[1 byte omitted]\nde"},
    BoundCase{.limit = 4, .written = "a\nbcdef", .kept = "a\n[3 bytes omitted]\nef"},
};

void a_bounded_capture_names_how_many_bytes_it_left_out() {
    for (const BoundCase& tested : bound_cases) {
        harness::detail::BoundedOutput output(tested.limit);
        output.append(tested.written);
        harness::expect_eq(output.text(), std::string(tested.kept),
                           std::string(tested.written) + " within " + std::to_string(tested.limit));
    }
}

constexpr harness::Check checks[] = {
    harness::check<&a_bounded_capture_names_how_many_bytes_it_left_out>(
        "a_bounded_capture_names_how_many_bytes_it_left_out"),
    harness::check<&trace_times_are_microseconds_with_three_zero_padded_decimals>(
        "trace_times_are_microseconds_with_three_zero_padded_decimals"),
    harness::check<&workflow_texts_are_escaped_as_the_command_format_requires>(
        "workflow_texts_are_escaped_as_the_command_format_requires"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
