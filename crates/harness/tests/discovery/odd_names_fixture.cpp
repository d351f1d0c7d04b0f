// Checks whose names a CMake list, a bracket argument or the runner's command line could take apart:
// each must become one CTest test that runs exactly that check.
#include "harness/harness.hpp"

namespace {

void passes() {}

constexpr harness::Check checks[] = {
    harness::check<&passes>("holds;a_semicolon"),
    harness::check<&passes>("ends_in]]"),
    harness::check<&passes>("holds]=]_and_[["),
    harness::check<&passes>("-starts_with_a_dash"),
    harness::check<&passes>("--exact"),
    harness::check<&passes>("holds a space"),
    harness::check<&passes>("holds\\a_backslash"),
    // What the listing writes for a byte that is not UTF-8, and that character itself: both selectable.
    harness::check<&passes>("holds\\ufffd_spelt_out"),
    harness::check<&passes>("holds_\xef\xbf\xbd_a_replacement_character"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
