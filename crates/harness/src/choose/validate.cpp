// The table's own check and the exact-name lookup share one open-addressing hash of the names: built once in
// linear time with one allocation (not one per name, as a map's), which a table of many checks starts on.
#include "choose/validate.hpp"

#include "harness/detail/tags.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace harness::detail {

namespace {

constexpr std::size_t second_registration = 2;

/// Slots per check at least, so that probe sequences stay short.
constexpr std::size_t slots_per_check = 2;

std::string times(std::size_t count) {
    return count == second_registration ? std::string("twice") : std::to_string(count) + " times";
}

// Folds the upper half into the lower, so that all bits of the full hash affect the starting slot
// and the stored value.
std::uint32_t hash_of(std::string_view name) noexcept {
    const std::size_t full = std::hash<std::string_view>{}(name);
    constexpr unsigned half = 32;
    return static_cast<std::uint32_t>(full ^ (full >> half));
}

} // namespace

NameIndex::NameIndex(std::span<const Check* const> table) : table_(table) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(table.size() * slots_per_check, 2));
    slots_.resize(size);
    mask_ = size - 1;
    for (std::size_t position = 0; position < table.size(); ++position) {
        const Check& check = *table[position];
        if (check.name.empty() || check.entry == nullptr || !valid_tags(check.tags)) {
            sound_ = false;
            if (check.name.empty()) {
                continue;
            }
        }
        const std::uint32_t hash = hash_of(check.name);
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            Slot& entry = slots_[slot];
            if (entry.position == 0) {
                entry = {.hash = hash, .position = static_cast<std::uint32_t>(position + 1)};
                break;
            }
            if (entry.hash == hash && table[entry.position - 1]->name == check.name) {
                // The first registration keeps the slot, so that lookups find it.
                sound_ = false;
                break;
            }
        }
    }
}

std::optional<std::size_t> NameIndex::find(std::string_view name) const noexcept {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::uint32_t hash = hash_of(name);
    for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
        const Slot& entry = slots_[slot];
        if (entry.position == 0) {
            return std::nullopt;
        }
        if (entry.hash == hash && table_[entry.position - 1]->name == name) {
            return entry.position - 1;
        }
    }
}

std::vector<std::string> NameIndex::faults() const {
    std::vector<std::string> faults;
    if (sound_) {
        return faults;
    }
    // Only a faulty table comes here, so counting its names again costs a sound run nothing.
    std::unordered_map<std::string_view, std::size_t> registrations;
    for (const Check* check : table_) {
        if (!check->name.empty()) {
            ++registrations[check->name];
        }
    }
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const Check* record : table_) {
        const Check& check = *record;
        const std::string named = check.name.empty() ? std::string("a check") : "check " + quoted(check.name);
        if (check.name.empty()) {
            faults.emplace_back("a check has an empty name");
        } else if (const std::size_t count = registrations[check.name];
                   ++seen[check.name] == second_registration) {
            // Reported where the second registration is, once however many there are.
            faults.push_back(named + " is registered " + times(count));
        }
        if (check.entry == nullptr) {
            faults.push_back(named + " has no entry");
        }
        if (!valid_tags(check.tags)) {
            faults.push_back(named + " has the tags " + quoted(check.tags) + ": a tag is made of letters, " +
                             "digits, '_', '-', '.' and ':', tags parted by spaces");
        }
    }
    return faults;
}

} // namespace harness::detail
