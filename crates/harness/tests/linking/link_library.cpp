// The library's checks of the link-mode fixture (see link_checks.cpp).
#include "harness/harness.hpp"
#include "link_names.hpp"

#include <string>

std::string library_check_names();

HARNESS_CHECK(adds_in_the_library) { harness::assert_eq(2 + 2, 4, "two and two"); }

HARNESS_CHECK(fails_in_the_library) { harness::fail("fails in the library on purpose"); }

std::string library_check_names() {
    return sorted_names(harness::registered_checks());
}
