// A table whose one mistake is a check's malformed tags, which the one-line forms refuse to compile: the
// runner rejects the table before any check runs.
#include "harness/harness.hpp"

#include <cstdio>

namespace {

void says_it_ran() {
    std::puts("a check ran");
}

constexpr harness::Check checks[] = {
    harness::check<&says_it_ran>("fine"),
    {.name = "badly_tagged",
     .source_file = "crates/harness/tests/register/register_badly_tagged_fixture.cpp",
     .start_line = 1,
     .start_column = 1,
     .end_line = 1,
     .end_column = 1,
     .entry = &says_it_ran,
     .tags = "db slow,fast"},
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
