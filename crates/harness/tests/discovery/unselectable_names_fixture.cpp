// Checks whose names no command line made by CTest can select (a byte that is not UTF-8, a NUL byte) beside
// one that can: `harness_discover_checks` must refuse the executable, naming both.
#include "harness/harness.hpp"

#include <string_view>

namespace {

using namespace std::string_view_literals;

void passes() {}

constexpr harness::Check checks[] = {
    harness::check<&passes>("passes_plainly"),
    harness::check<&passes>("not\xff_utf8"),
    harness::check<&passes>("holds_a\0_nul"sv),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
