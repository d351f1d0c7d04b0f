/*
 * Exercises the four functions of the string library with eight checks, each making one call on
 * literals and one assertion about its result. Blank and empty texts stand beside the ordinary
 * ones, since they take the functions' boundary paths.
 */
#include "string_library.hpp"

#include <harness/harness.hpp>

HARNESS_CHECK(trims_leading_spaces) { harness::assert_eq(trim("  a"), "a"); }

HARNESS_CHECK(trims_trailing_spaces) { harness::assert_eq(trim("a  "), "a"); }

HARNESS_CHECK(trims_a_blank_text_to_nothing) { harness::assert_eq(trim("   "), ""); }

HARNESS_CHECK(splits_at_each_separator) { harness::assert_eq(split("a,b,c", ',').size(), 3U); }

HARNESS_CHECK(splits_an_empty_text_into_one_piece) { harness::assert_eq(split("", ',').size(), 1U); }

HARNESS_CHECK(upper_cases_letters) { harness::assert_eq(to_upper("abc"), "ABC"); }

HARNESS_CHECK(upper_cases_nothing_else) { harness::assert_eq(to_upper("a-1"), "A-1"); }

HARNESS_CHECK(finds_a_prefix) { harness::assert_true(starts_with("prefix", "pre"), "a prefix"); }
