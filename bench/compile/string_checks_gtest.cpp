// The eight checks of string_checks.cpp in GoogleTest's one-line form, with the fatal assertion of each; compiled
// (not linked) by bench/run against string_checks.cpp.
#include "string_library.hpp"

#include <gtest/gtest.h>

TEST(string_checks, trims_leading_spaces) { ASSERT_EQ(trim("  a"), "a"); }

TEST(string_checks, trims_trailing_spaces) { ASSERT_EQ(trim("a  "), "a"); }

TEST(string_checks, trims_a_blank_text_to_nothing) { ASSERT_EQ(trim("   "), ""); }

TEST(string_checks, splits_at_each_separator) { ASSERT_EQ(split("a,b,c", ',').size(), 3U); }

TEST(string_checks, splits_an_empty_text_into_one_piece) { ASSERT_EQ(split("", ',').size(), 1U); }

TEST(string_checks, upper_cases_letters) { ASSERT_EQ(to_upper("abc"), "ABC"); }

TEST(string_checks, upper_cases_nothing_else) { ASSERT_EQ(to_upper("a-1"), "A-1"); }

TEST(string_checks, finds_a_prefix) { ASSERT_TRUE(starts_with("prefix", "pre")) << "a prefix"; }
