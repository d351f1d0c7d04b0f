// The example of the death and exit checks in docs/runner/writing-checks.md: the docs test runs it.
#include "harness/harness.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

void parse_or_exit(const char* text) {
    if (text[0] != '{') {
        std::fputs("fatal: bad input at byte 0\n", stderr);
        std::exit(3);
    }
}

} // namespace

HARNESS_CHECK(exits_on_bad_input) {
    harness::assert_ends([] { parse_or_exit("x"); }, harness::exits_with(3), "bad input");
}

HARNESS_CHECK(aborts_on_bad_input) {
    harness::assert_ends([] { parse_or_exit("x"); }, harness::killed_by(SIGABRT), "bad input");
}
