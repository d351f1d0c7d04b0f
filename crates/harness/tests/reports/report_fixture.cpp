// Checks that carry hostile texts in every field a report shows (name, ignore reason, assertion message,
// operand, captured output), and one check of each outcome a JUnit document tells apart, for the reports'
// driver. The faults come last in the table, so that a run stopped at one leaves a check behind it.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "hostile.hpp"

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using harness_reports::hostile_forms;
using namespace std::string_view_literals;

// The index is unused in the body; it only makes a separate function for each hostile text. The
// name_ rows run it, and the reason_ rows carry it as the entry of an ignored check.
template <std::size_t Index>
void passes_quietly() {}

template <std::size_t Index>
void fails_with_message() {
    harness::assert_true(false, hostile_forms[Index].raw);
}

// None of the hostile texts equals "plain", so this fails for each index and puts the raw text on
// the left side of the report.
template <std::size_t Index>
void fails_on_operand() {
    harness::assert_eq(hostile_forms[Index].raw, std::string_view("plain"));
}

// Nothing is written after the text, so the captured output is the hostile text byte for byte.
template <std::size_t Index>
void writes_output() {
    harness::out() << hostile_forms[Index].raw;
}

void passes() {
    harness::out() << "passing output\n";
}

void fails() {
    harness::assert_eq(1 + 1, 3, "sum of ones");
}

void crashes() {
    std::raise(SIGSEGV);
}

// The loop matters because sleep returns early when a signal is handled; without it the check
// could end and pass.
void hangs() {
    constexpr unsigned forever_seconds = 1'000;
    while (true) {
        ::sleep(forever_seconds);
    }
}

// Ends the process at once with a status of success, without returning to the runner or running
// exit handlers, so the runner's work at a normal end does not happen.
void underscore_exits_zero() {
    ::_exit(0);
}

// Puts a file of its own where the runner's premature-exit marker stands, as an engine that takes the path
// over would.
void replaces_the_premature_exit_marker() {
    const char* path = std::getenv("TEST_PREMATURE_EXIT_FILE");
    harness::assert_true(path != nullptr, "TEST_PREMATURE_EXIT_FILE is set");
    const std::string replacement = std::string(path) + ".new";
    {
        std::ofstream out(replacement);
        out << "the check's own\n";
    }
    harness::assert_eq(std::rename(replacement.c_str(), path), 0, "the file is renamed over the marker");
}

void throws_a_huge_what() {
    throw harness_reports::HugeError(harness_reports::huge_text('w'));
}

/// A fixture whose set-up throws the huge text.
struct HugeSetUp {
    HugeSetUp() { throw harness_reports::HugeError(harness_reports::huge_text('s')); }
};

void never_reached(HugeSetUp& /*fixture*/) {}

harness::EntryResult returns_a_huge_text() {
    return std::unexpected(harness_reports::huge_text('e'));
}

/// Makes the huge text and passes: the peak a check that holds the text costs without any report of it.
void holds_a_huge_text() {
    const std::string text = harness_reports::huge_text('p');
    harness::assert_eq(text.size(), harness_reports::huge_text_size);
}

harness::EntryResult returns_lines_that_are_commands() {
    // With bytes a terminal acts on, which the annotation of the failure must escape too.
    return std::unexpected("returned\n::error file=b,line=2::by an entry result \x1b[2J\xc2\x9b\xe2\x80\xae\n"
                           " \t::warning::indented");
}

void throws_lines_that_are_commands() {
    throw std::runtime_error(
        "thrown\n::error::by a what()\n\xe3\x80\x80::notice::after an ideographic space");
}

void skips_itself() {
    harness::skip("::error::a reason");
}

// Turns the shared list into indices: markup_position is 0, newline_position is 1, and
// hostile_count is 17 after the last. The suffix is needed because an id such as return is a
// keyword and could not be an enumerator by itself.
enum Position : std::uint8_t {
#define HARNESS_REPORTS_POSITION(id, raw) id##_position,
    HARNESS_REPORTS_HOSTILE(HARNESS_REPORTS_POSITION)
#undef HARNESS_REPORTS_POSITION
        hostile_count
};

// The list and the table of forms are written separately, so the build compares them: first the
// size, then the id and raw text at each position. A row missing, swapped or changed on one side
// stops the compilation instead of testing a text against another one's forms.
static_assert(hostile_forms.size() == hostile_count, "every hostile text has its forms");
// The sv suffix covers the whole joined literal, so its length counts the bytes after a NUL. The
// text of nul is compared as three bytes, not as one.
#define HARNESS_REPORTS_SAME(key, text)                                                                      \
    static_assert(hostile_forms[key##_position].id == #key && hostile_forms[key##_position].raw == text      \
                                                                  ""sv,                                      \
                  "the forms of '" #key "' are those of its text");
HARNESS_REPORTS_HOSTILE(HARNESS_REPORTS_SAME)
#undef HARNESS_REPORTS_SAME

constexpr harness::Check checks[] = {
#define HARNESS_REPORTS_CHECKS(id, raw)                                                                      \
    harness::check<&passes_quietly<id##_position>>("name_" #id "_" raw ""sv),                                \
        {.name = "reason_" #id,                                                                              \
         .ignored = true,                                                                                    \
         .ignore_reason = raw ""sv,                                                                          \
         .source_file = __FILE__,                                                                            \
         .start_line = __LINE__,                                                                             \
         .start_column = 1,                                                                                  \
         .end_line = __LINE__,                                                                               \
         .end_column = 1,                                                                                    \
         .entry = harness::entry<&passes_quietly<id##_position>>},                                           \
        harness::check<&fails_with_message<id##_position>>("message_" #id),                                  \
        harness::check<&fails_on_operand<id##_position>>("operand_" #id),                                    \
        harness::check<&writes_output<id##_position>>("output_" #id),
    HARNESS_REPORTS_HOSTILE(HARNESS_REPORTS_CHECKS)
#undef HARNESS_REPORTS_CHECKS
        harness::check<&passes>("outcome_passes"),
    harness::check<&fails>("outcome_fails"),
    {.name = "outcome_ignored",
     .ignored = true,
     .ignore_reason = "needs a <network> & more",
     .source_file = __FILE__,
     .start_line = __LINE__,
     .start_column = 1,
     .end_line = __LINE__,
     .end_column = 1,
     .entry = harness::entry<&passes>},
    harness::check<&crashes>("fault_crashes"),
    harness::check<&hangs>("fault_hangs"),
    harness::check<&passes>("outcome_after_the_faults"),
    harness::check<&underscore_exits_zero>("fault_underscore_exits_zero"),
    harness::check<&replaces_the_premature_exit_marker>("fault_replaces_the_premature_exit_marker"),
    // Texts that every other run leaves out (their names hold `fault_`, which those runs skip): huge ones,
    // lines that are workflow commands in what a check throws, returns or is named, and a skip, which no
    // annotation may name.
    harness::check("fault_huge_what", &throws_a_huge_what),
    harness::check("fault_huge_entry_result", &returns_a_huge_text),
    harness::check("fault_huge_set_up", &harness::detail::fixture_entry<HugeSetUp, &never_reached>),
    harness::check("fault_huge_text_passes", &holds_a_huge_text),
    harness::check("::error file=a,line=1::fault_named_as_a_command", &returns_lines_that_are_commands),
    harness::check("fault_what_with_commands", &throws_lines_that_are_commands),
    harness::check("fault_skips_itself", &skips_itself),
    // Registered at an absolute path, as a build without a prefix map names its files.
    {.name = "fault_at_an_absolute_path",
     .source_file = "/ci/workspace/crates/x/y_tests.cpp",
     .start_line = 7,
     .start_column = 1,
     .end_line = 7,
     .end_column = 1,
     .entry = harness::entry<&fails>},
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
