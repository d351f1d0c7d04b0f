// The examples of docs/runner/writing-checks.md that the docs test runs: each check fails as its section
// shows.
#include "harness/harness.hpp"

#include <cstdint>
#include <ostream>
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

// A JSON-like value: its conversion is a template, so it converts to a text too; it prints as JSON.
class Json {
public:
    Json(int number) : number_(number) {} // NOLINT(google-explicit-constructor)
    template <class T>
    operator T() const { // NOLINT(google-explicit-constructor)
        return T{};
    }
    friend bool operator==(const Json&, const Json&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Json& json) {
        return out << "{\"n\":" << json.number_ << '}';
    }

private:
    int number_;
};

// No operator<<: it shows its bytes.
struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

} // namespace

HARNESS_CHECK(shows_values_through_their_operator_or_their_bytes) {
    harness::expect_eq(Json(1), Json(2));
    HARNESS_EXPECT(Rgb{255, 0, 0} == Rgb{255, 0, 1});
}

HARNESS_CHECK(checks_expressions) {
    const std::vector<int> items{4, 5};
    const int wanted = 3;
    HARNESS_EXPECT(items.size() == wanted);
    HARNESS_EXPECT(parse_count("x") == 1);
    HARNESS_EXPECT(!items.empty());
    HARNESS_ASSERT(items.front() > 4);
}

HARNESS_CHECK(asks_for_the_whole_message) {
    const auto parse_x = [] { static_cast<void>(parse_count("x")); };
    harness::expect_throws_as<std::invalid_argument>(parse_x, "not a number");
    harness::expect_throws_as<std::invalid_argument>(parse_x, harness::containing("not a number"));
    harness::expect_throws_as<std::invalid_argument>(parse_x, "not a number: x");
}

HARNESS_CHECK(compares_in_any_order_and_relatively) {
    const std::vector<std::string> shipped{"Poster", "Hoodie", "Hoodie"};
    harness::expect_unordered_eq(shipped, std::vector<std::string>{"Hoodie", "Poster", "Cap"});
    harness::expect_near(1000.0, 1012.0, harness::Relative{0.01});
}
