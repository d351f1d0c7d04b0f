// A table whose only fault is a name registered twice, far apart: the runner's tests expect it rejected
// before any check runs, as they do for a table with several faults.
#include "harness/harness.hpp"

#include <cstdio>

namespace {

// Writes past any capture, so that a check that ran shows on the standard output.
void says_it_ran() {
    std::puts("a check ran");
}

constexpr harness::Check checks[] = {
    harness::check<&says_it_ran>("first"),  harness::check<&says_it_ran>("twice"),
    harness::check<&says_it_ran>("second"), harness::check<&says_it_ran>("third"),
    harness::check<&says_it_ran>("twice"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
