// A thousand checks that do nothing, so that a run of them costs what the runner itself costs.
#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t check_count = 1'000;
constexpr std::string_view name_prefix = "trivial_";
// Enough for the highest index, 999, with a leading zero; names of one width let name_size be a
// constant.
constexpr std::size_t digits = 4;
constexpr std::size_t name_size = name_prefix.size() + digits;
constexpr std::size_t decimal = 10;

using Name = std::array<char, name_size>;

// Fills the table at compile time. The names carry no terminating null, so a reader needs
// name_size along with the pointer.
consteval std::array<Name, check_count> make_names() {
    std::array<Name, check_count> names{};
    for (std::size_t index = 0; index < check_count; ++index) {
        std::ranges::copy(name_prefix, names[index].begin());
        std::size_t number = index;
        for (std::size_t digit = 0; digit < digits; ++digit) {
            // Works from the last character backwards: index 42 writes 2, 4, 0, 0, which reads
            // trivial_0042.
            names[index][name_size - 1 - digit] = static_cast<char>('0' + (number % decimal));
            number /= decimal;
        }
    }
    return names;
}

// Keeps the characters that the views in make_checks point at in place for the whole program.
constexpr std::array<Name, check_count> names = make_names();

void does_nothing() {}

// Gives every check the same empty body, so they differ only by name.
consteval std::array<harness::Check, check_count> make_checks() {
    std::array<harness::Check, check_count> checks{};
    for (std::size_t index = 0; index < check_count; ++index) {
        checks[index] = harness::check<&does_nothing>(std::string_view(names[index].data(), name_size));
    }
    return checks;
}

constexpr std::array<harness::Check, check_count> checks = make_checks();

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
