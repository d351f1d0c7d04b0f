// Linked with register_fixture_a.cpp: a second check named as one of that file's, defined elsewhere, is a
// clash of two definitions, which the runner refuses as a table with a name registered twice.
#include "harness/harness.hpp"

HARNESS_CHECK(adds_small_numbers) {}
