// The eight checks of string_checks.cpp in Catch2's one-line form, with the fatal assertion of each; compiled
// (not linked) by bench/run against string_checks.cpp.
#include "string_library.hpp"

#if __has_include(<catch2/catch_test_macros.hpp>)
#include <catch2/catch_test_macros.hpp>
#else
#include <catch2/catch.hpp>
#endif

TEST_CASE("trims_leading_spaces") { REQUIRE(trim("  a") == "a"); }

TEST_CASE("trims_trailing_spaces") { REQUIRE(trim("a  ") == "a"); }

TEST_CASE("trims_a_blank_text_to_nothing") { REQUIRE(trim("   ") == ""); }

TEST_CASE("splits_at_each_separator") { REQUIRE(split("a,b,c", ',').size() == 3U); }

TEST_CASE("splits_an_empty_text_into_one_piece") { REQUIRE(split("", ',').size() == 1U); }

TEST_CASE("upper_cases_letters") { REQUIRE(to_upper("abc") == "ABC"); }

TEST_CASE("upper_cases_nothing_else") { REQUIRE(to_upper("a-1") == "A-1"); }

TEST_CASE("finds_a_prefix") { REQUIRE(starts_with("prefix", "pre")); }
