#include <harness/harness.hpp>

// From the consumer's library `app`.
int add(int left, int right);

HARNESS_CHECK(adds_with_the_one_line_form) { harness::assert_eq(add(2, 2), 4, "two and two"); }
