// The program's checks of the link-mode fixture, registered with the one-line forms and run by the `main`
// of harness::main; link_library.cpp holds the library's, linked into the same program or built as a
// shared library of its own (with SEPARATE_LIBRARY defined). linking_tests.cmake links them in every way
// and drives the result. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "link_names.hpp"

#include <string>

// The names of the checks registered in the library's module, as its own `registered_checks` sees them.
std::string library_check_names();

// Each module's `registered_checks` is its own section, even where the compiler did not inline it and the
// dynamic linker could bind one module's copy to another's.
HARNESS_CHECK(sees_each_modules_own_section) {
#ifdef SEPARATE_LIBRARY
    harness::assert_eq(sorted_names(harness::registered_checks()),
                       std::string("adds_in_the_program fails_in_the_program sees_each_modules_own_section"),
                       "the program's own checks");
    harness::assert_eq(library_check_names(), std::string("adds_in_the_library fails_in_the_library"),
                       "the library's own checks");
#else
    const std::string all = "adds_in_the_library adds_in_the_program fails_in_the_library fails_in_the_program "
                            "sees_each_modules_own_section";
    harness::assert_eq(sorted_names(harness::registered_checks()), all, "the one module's checks");
    harness::assert_eq(library_check_names(), all, "the one module's checks, seen from the library's file");
#endif
}

HARNESS_CHECK(adds_in_the_program) { harness::assert_eq(1 + 1, 2, "one and one"); }

HARNESS_CHECK(fails_in_the_program) { harness::fail("fails in the program on purpose"); }
