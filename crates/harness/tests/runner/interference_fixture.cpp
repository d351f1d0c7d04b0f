// Two checks that share a static among innocent ones: `sets_the_scale` leaves the scale at 10, after which
// `scales_a_length` fails, though it passes alone. The interference finder's tests and its worked example
// in docs/runner/command-line.md run it.
#include "harness/harness.hpp"

namespace {

int scale = 1;

} // namespace

HARNESS_CHECK(parses_a_width) {
    harness::assert_eq(2 + 2, 4);
}
HARNESS_CHECK(parses_a_height) {
    harness::assert_eq(3 * 3, 9);
}
HARNESS_CHECK(reads_the_unit) {
    harness::assert_ne(scale, 0);
}
HARNESS_CHECK(rounds_down) {
    harness::assert_eq(7 / 2, 3);
}
HARNESS_CHECK(rounds_up) {
    harness::assert_eq((7 + 1) / 2, 4);
}
HARNESS_CHECK(sets_the_scale) {
    scale = 10;
    harness::assert_eq(scale * 2, 20);
}
HARNESS_CHECK(keeps_the_sign) {
    harness::assert_lt(-1, 0);
}
HARNESS_CHECK(adds_margins) {
    harness::assert_eq(1 + 1, 2);
}
HARNESS_CHECK(names_the_unit) {
    harness::assert_eq(std::string_view("mm").size(), std::size_t{2});
}
HARNESS_CHECK(scales_a_length) {
    harness::assert_eq(3 * scale, 3, "a length at the default scale");
}
HARNESS_CHECK(clamps_a_length) {
    harness::assert_le(5, 9);
}
HARNESS_CHECK(fails_alone) {
    harness::fail("fails whatever ran before it");
}
