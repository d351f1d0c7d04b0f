// One-line checks defined in a shared library that the check program links: they are the program's checks
// as much as those of its own files.
#include <harness/harness.hpp>

HARNESS_CHECK(library_passes) { harness::assert_eq(3 * 3, 9, "three threes"); }

HARNESS_CHECK(library_fails) { harness::assert_eq(3 * 3, 10, "three threes make ten"); }
