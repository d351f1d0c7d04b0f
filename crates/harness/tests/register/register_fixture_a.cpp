// Checks registered with the one-line forms in the first of two translation units of one executable, run by
// the `main` of harness::main; register_tests.cpp drives it. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "register_shared.hpp"
#include <string_view>

namespace {

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

struct Trim {
    std::string_view input;
    std::string_view expected;
};

constexpr harness::Case<Trim> trim_cases[] = {
    harness::named_case("leading_spaces", Trim{.input = "  a", .expected = "a"}),
    harness::named_case("trailing_spaces", Trim{.input = "a  ", .expected = "a"}),
    harness::named_case("fails_on_inner_spaces", Trim{.input = "a b", .expected = "ab"}),
};

} // namespace

HARNESS_CHECK(adds_small_numbers) { harness::assert_eq(1 + 1, 2, "one and one"); }

HARNESS_CHECK(waits_for_the_network, harness::ignored("needs a network")) {}

HARNESS_CHECK(reads_the_backend, harness::Kind::Integration) { harness::out() << "read\n"; }

HARNESS_CHECK(rejects_an_empty_id, harness::expect_failure("empty id")) { harness::fail("empty id accepted"); }

HARNESS_CHECK(fails_plainly) { harness::fail("failed on purpose"); }

HARNESS_CHECK_CASES(trims_whitespace, trim_cases, (const Trim& trim_case)) {
    harness::assert_eq(trim(trim_case.input), trim_case.expected, "trimmed");
}
