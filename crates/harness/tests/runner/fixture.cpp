// A table of deliberately passing, failing, throwing, ignored, expected-failure and printing checks, run
// from outside by the runner's tests, which compare its output with expected text.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Unusual {};

void passes_plainly() {}

void passes_with_output() {
    harness::out() << "line from passes_with_output\n";
}

void fails_assert_eq() {
    harness::out() << "before the failure\n";
    harness::assert_eq(1 + 1, 3, "sum of ones");
}

void fails_assert_true() {
    harness::assert_true(false, "flag must be set");
}

void fails_require() {
    const std::optional<int> absent;
    static_cast<void>(harness::require(absent));
}

harness::EntryResult returns_failure_text() {
    return std::unexpected(std::string("entry reported a failure"));
}

void throws_runtime_error() {
    throw std::runtime_error("boom");
}

void throws_int() {
    throw 7;
}

void throws_unusual_type() {
    throw Unusual{};
}

void fails_when_run() {
    harness::fail("ran although ignored");
}

void throws_boom_went_the_check() {
    throw std::runtime_error("boom went the check");
}

void fails_with_other_text() {
    harness::fail("other text");
}

void fails_with_odd_output() {
    harness::err() << "tab\t \"quoted\" back\\slash bell\a esc\x1b del\x7f bad\xff\xfe euro\xe2\x82\xac"
                   << " surrogate\xed\xa0\x80 overlong\xe0\x80\x80 overlong\xc0\xaf truncated\xf0\x9f\x98"
                   << " beyond\xf4\x90\x80\x80 emoji\xf0\x9f\x98\x80 end\n";
    harness::fail("odd output");
}

void prints_to_std_streams() {
    std::cout << "std::cout line\n";
    std::cerr << "std::cerr line\n";
}

/// Lines each writer check prints, yielding between them so that parallel writers interleave.
constexpr int own_lines = 200;

template <char Tag>
void writes_own_lines() {
    for (int line = 0; line < own_lines; ++line) {
        harness::out() << "line " << Tag << ' ' << line << '\n';
        std::this_thread::yield();
    }
}

std::atomic<bool> follower_started{false};

// Finishes only after the partner's result is out: on two threads, the follower can start only on the
// partner's thread, and only once that thread has reported the partner.
void waits_for_partner() {
    constexpr auto patience = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!follower_started.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            harness::fail("partner never finished");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void partner() {}

void follows_partner() {
    follower_started.store(true);
}

void closes_standard_output() {
    ::close(STDOUT_FILENO);
    harness::out() << "written after closing\n";
}

harness::EntryResult returns_empty_failure() {
    return std::unexpected(std::string());
}

/// Fails unless `out()` starts in its initial state, then leaves it changed for the next check of the thread.
void finds_out_reset() {
    std::ostream& out = harness::out();
    harness::assert_true(out.good() && out.flags() == (std::ios_base::dec | std::ios_base::skipws) &&
                             out.width() == 0 && out.fill() == ' ',
                         "out() starts in its initial state");
    out << std::hex << std::setw(9) << std::setfill('*');
    out.setstate(std::ios_base::badbit);
}

void exits_the_process() {
    std::exit(0);
}

void leaves_std_cout_hex_and_bad() {
    std::cout << std::hex;
    std::cout.setstate(std::ios_base::badbit);
}

void prints_a_number_to_std_cout() {
    constexpr int number = 255;
    std::cout << number << '\n';
}

// Left behind std::cout for the runner to find; it lives on, so that nothing dangles if it is not put
// back.
std::stringbuf kept_buffer;

void replaces_std_cout_buffer() {
    std::cout.rdbuf(&kept_buffer);
}

consteval harness::Check ignored(harness::Check check,
                                 std::optional<std::string_view> reason = std::nullopt) {
    check.ignored = true;
    check.ignore_reason = reason;
    return check;
}

consteval harness::Check expecting(harness::Check check, harness::ExpectedFailure expected) {
    check.expected_failure = expected;
    return check;
}

consteval harness::Check returning(std::string_view name, harness::Entry entry,
                                   std::source_location where = std::source_location::current()) {
    harness::Check check = harness::check<&passes_plainly>(name, harness::Kind::Unit, where);
    check.entry = entry;
    return check;
}

constexpr std::string_view ordering_reason = "run by the ordering case";
// The standard streams are shared by all threads: these checks must not run beside other checks.
constexpr std::string_view streams_reason = "run by the standard stream cases";

constexpr harness::Check checks[] = {
    // Spelt out, so that the listing shows a span that starts and ends apart: the name `passes_plainly`
    // in its definition.
    {.name = "passes_plainly",
     .source_file = "crates/harness/tests/runner/fixture.cpp",
     .start_line = 22,
     .start_column = 6,
     .end_line = 22,
     .end_column = 20,
     .kind = harness::Kind::Integration,
     .entry = harness::entry<&passes_plainly>},
    harness::check<&passes_with_output>("passes_with_output"),
    harness::check<&fails_assert_eq>("fails_assert_eq"),
    harness::check<&fails_assert_true>("fails_assert_true"),
    harness::check<&fails_require>("fails_require"),
    returning("returns_failure_text", &returns_failure_text),
    returning("returns_empty_failure", &returns_empty_failure),
    harness::check<&throws_runtime_error>("throws_runtime_error"),
    harness::check<&throws_int>("throws_int"),
    harness::check<&throws_unusual_type>("throws_unusual_type"),
    ignored(harness::check<&fails_when_run>("ignored_without_reason")),
    ignored(harness::check<&passes_plainly>("ignored_with_reason"), "needs a network"),
    expecting(harness::check<&throws_boom_went_the_check>("expected_failure_with_text"),
              harness::expect_failure("boom")),
    expecting(harness::check<&fails_assert_eq>("expected_failure_any"), harness::expect_failure()),
    expecting(harness::check<&passes_plainly>("expected_failure_but_passed"), harness::expect_failure()),
    expecting(harness::check<&fails_with_other_text>("expected_failure_other_text"),
              harness::expect_failure("wanted text")),
    expecting(harness::check<&passes_plainly>("expected_text_but_passed"), harness::expect_failure("boom")),
    harness::check<&fails_with_odd_output>("fails_with_odd_output"),
    harness::check<&prints_to_std_streams>("prints_to_std_streams"),
    harness::check<&writes_own_lines<'a'>>("writes_own_lines_a"),
    harness::check<&writes_own_lines<'b'>>("writes_own_lines_b"),
    harness::check<&writes_own_lines<'c'>>("writes_own_lines_c"),
    harness::check<&writes_own_lines<'d'>>("writes_own_lines_d"),
    ignored(harness::check<&waits_for_partner>("ordering_waits_for_partner"), ordering_reason),
    ignored(harness::check<&partner>("ordering_partner"), ordering_reason),
    // Between the waiter and the follower, so that with two threads it runs while the waiter waits and
    // the waiter's thread looks at std::cout only after the follower released it.
    ignored(harness::check<&replaces_std_cout_buffer>("replaces_std_cout_buffer"), streams_reason),
    ignored(harness::check<&follows_partner>("ordering_follows_partner"), ordering_reason),
    harness::check<&finds_out_reset>("finds_out_reset_a"),
    harness::check<&finds_out_reset>("finds_out_reset_b"),
    harness::check<&closes_standard_output>("closes_standard_output"),
    ignored(harness::check<&exits_the_process>("exits_the_process"), "run by the exit cases"),
    ignored(harness::check<&leaves_std_cout_hex_and_bad>("leaves_std_cout_hex_and_bad"), streams_reason),
    ignored(harness::check<&prints_a_number_to_std_cout>("prints_a_number_to_std_cout"), streams_reason),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
