/*
 * Tests the consumer's `add` and unwraps an optional through the harness, with both functions
 * listed in a table that `main` hands to `harness::run`.
 */
#include <harness/harness.hpp>

#include <optional>
#include <string>

// From the consumer's library `app`.
int add(int left, int right);

namespace {

void adds_small_numbers() {
    harness::assert_eq(add(1, 1), 2, "one and one");
}

void reads_a_name() {
    const std::optional<std::string> name = "r-1";
    harness::assert_eq(harness::require(name), "r-1");
}

// Defining a function above is not enough, since `main` passes on just these entries.
constexpr harness::Check checks[] = {
    harness::check<&adds_small_numbers>("adds_small_numbers"),
    harness::check<&reads_a_name>("reads_a_name", harness::Kind::Integration),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
