// The examples of docs/runner/writing-checks.md that the docs test runs: each check fails as its section
// shows.
#include "harness/harness.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

int parse_count(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        throw std::invalid_argument("not a number: " + std::string(text));
    }
    return std::stoi(std::string(text));
}

} // namespace

HARNESS_CHECK(checks_expressions) {
    const std::vector<int> items{4, 5};
    const int wanted = 3;
    HARNESS_EXPECT(items.size() == wanted);
    HARNESS_EXPECT(parse_count("x") == 1);
    HARNESS_EXPECT(!items.empty());
    HARNESS_ASSERT(items.front() > 4);
}
