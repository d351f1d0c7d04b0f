// A table that cannot run: names registered more than once, an empty name and a check without an entry.
// The runner's tests expect it rejected, fault by fault, before any check runs.
#include "harness/harness.hpp"

#include <cstdio>

namespace {

// Writes past any capture, so that a check that ran shows on the standard output.
void says_it_ran() {
    std::puts("a check ran");
}

constexpr harness::Check checks[] = {
    harness::check<&says_it_ran>("dup"),
    harness::check<&says_it_ran>("thrice"),
    harness::check<&says_it_ran>(""),
    harness::check<&says_it_ran>("dup"),
    harness::check<&says_it_ran>("thrice"),
    {.name = "no_entry",
     .source_file = "crates/harness/tests/runner/table_fault_fixture.cpp",
     .start_line = 1,
     .start_column = 1,
     .end_line = 1,
     .end_column = 1,
     .entry = nullptr},
    harness::check<&says_it_ran>("thrice"),
    harness::check<&says_it_ran>("esc\x1b[31m"),
    harness::check<&says_it_ran>("esc\x1b[31m"),
    harness::check<&says_it_ran>("fine"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
