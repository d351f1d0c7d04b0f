/*
 * Finds faults in a table of checks with two walks over it. The first counts each non-empty name,
 * so that the second, which writes the messages in table order, already knows the total when it
 * meets a repeat.
 */
#include "validate.hpp"

#include "escape.hpp"

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace harness::detail {

namespace {

constexpr std::size_t second_registration = 2;

std::string times(std::size_t count) {
    return count == second_registration ? std::string("twice") : std::to_string(count) + " times";
}

} // namespace

std::vector<std::string> table_faults(std::span<const Check> table) {
    std::unordered_map<std::string_view, std::size_t> registrations;
    for (const Check& check : table) {
        if (!check.name.empty()) {
            ++registrations[check.name];
        }
    }
    std::vector<std::string> faults;
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const Check& check : table) {
        const std::string named = check.name.empty() ? std::string("a check") : "check " + quoted(check.name);
        if (check.name.empty()) {
            // A nameless check is never counted as a repeat: two of them give this message twice.
            faults.emplace_back("a check has an empty name");
        } else if (const std::size_t count = registrations[check.name];
                   ++seen[check.name] == second_registration) {
            // Reported where the second registration is, once however many there are.
            faults.push_back(named + " is registered " + times(count));
        }
        // Tested apart from the name, so one check can give two messages.
        if (check.entry == nullptr) {
            faults.push_back(named + " has no entry");
        }
    }
    return faults;
}

} // namespace harness::detail
