// Writes to the C standard output, which capture cannot see, before the run and from a check; the
// runner's tests expect each line before the runner's next line, not after the summary.
#include "harness/harness.hpp"

#include <cstdio>

namespace {

void prints_with_printf() {
    std::puts("printed by a check");
}

void passes_plainly() {}

constexpr harness::Check checks[] = {
    harness::check<&prints_with_printf>("prints_with_printf"),
    harness::check<&passes_plainly>("passes_plainly"),
};

} // namespace

int main(int argc, char** argv) {
    std::puts("printed before the run");
    return harness::run(argc, argv, checks);
}
