// Which checks a run covers: the table's own check and the exact-name lookup share one sorted index of the
// names; then the filters, skips, ignore mode, partition, shuffle and repeat rounds.
#include "choose/select.hpp"

#include "harness/detail/tags.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace harness::detail {

NameIndex::NameIndex(std::span<const Check* const> table) : table_(table) {
    by_name_.reserve(table.size());
    for (std::size_t position = 0; position < table.size(); ++position) {
        if (!table[position]->name.empty()) {
            by_name_.push_back(position);
        }
    }
    // By name, then by position, so that the first registration of a name comes first and lookups find it.
    std::ranges::sort(by_name_, [&](std::size_t left, std::size_t right) {
        return std::pair(table[left]->name, left) < std::pair(table[right]->name, right);
    });
}

std::span<const std::size_t> NameIndex::positions_of(std::string_view name) const {
    return std::ranges::equal_range(by_name_, name, {},
                                    [&](std::size_t position) { return table_[position]->name; });
}

std::optional<std::size_t> NameIndex::find(std::string_view name) const {
    const std::span<const std::size_t> found = positions_of(name);
    return found.empty() ? std::nullopt : std::optional(found.front());
}

std::vector<std::string> NameIndex::faults() const {
    std::vector<std::string> faults;
    for (std::size_t position = 0; position < table_.size(); ++position) {
        const Check& check = *table_[position];
        const auto named = [&] {
            return check.name.empty() ? std::string("a check") : "check " + quoted(check.name);
        };
        if (check.name.empty()) {
            faults.emplace_back("a check has an empty name");
        } else if (const std::span<const std::size_t> same = positions_of(check.name);
                   same.size() > 1 && same[1] == position) {
            // A name registered more than once is reported once, where its second registration is.
            faults.push_back(
                named() + " is registered " +
                (same.size() == 2 ? std::string("twice") : std::to_string(same.size()) + " times"));
        }
        if (check.entry == nullptr) {
            faults.push_back(named() + " has no entry");
        }
        if (!valid_tags(check.tags)) {
            faults.push_back(named() + " has the tags " + quoted(check.tags) +
                             ": a tag is made of letters, " +
                             "digits, '_', '-', '.' and ':', tags parted by spaces");
        }
    }
    return faults;
}

namespace {

/// The splitmix64 generator: a fixed definition, so that a printed seed repeats a run anywhere.
std::uint64_t next_random(std::uint64_t& state) noexcept {
    state += 0x9e3779b97f4a7c15U;
    std::uint64_t z = state;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
}

/// Reorders `checks` by a permutation that depends on `seed` alone, the same on every platform.
void shuffle_checks(std::vector<const Check*>& checks, std::uint64_t seed) {
    for (std::size_t index = checks.size(); index > 1; --index) {
        // A value in [0, index) without modulo bias: the values below `limit` are drawn again.
        const std::uint64_t limit = -std::uint64_t{index} % index;
        std::uint64_t value = next_random(seed);
        while (value < limit) {
            value = next_random(seed);
        }
        std::swap(checks[index - 1], checks[static_cast<std::size_t>(value % index)]);
    }
}

/// Returns `singular`, or `plural` for several `texts`, followed by the texts quoted: `filters 'a', 'b'`.
std::string quoted_list(std::string_view singular, std::string_view plural,
                        std::span<const std::string_view> texts) {
    std::string list(texts.size() == 1 ? singular : plural);
    for (std::size_t at = 0; at < texts.size(); ++at) {
        list += (at == 0 ? " " : ", ") + quoted(texts[at]);
    }
    return list;
}

} // namespace

Selection select_checks(std::span<const Check* const> table, const Options& options, const NameIndex* index) {
    Selection selection;
    // Exact filters find their checks through the index, without comparing every name.
    std::vector<char> named;
    if (index != nullptr && options.exact && !options.filters.empty()) {
        named.resize(table.size(), 0);
        for (const std::string_view filter : options.filters) {
            if (const std::optional<std::size_t> position = index->find(filter)) {
                named[*position] = 1;
            }
        }
    }
    const auto matching = [&](std::string_view name) {
        return [&, name](std::string_view pattern) {
            return options.exact ? name == pattern : name.find(pattern) != std::string_view::npos;
        };
    };
    for (std::size_t position = 0; position < table.size(); ++position) {
        const Check& check = *table[position];
        const bool filtered = named.empty() ? options.filters.empty() ||
                                                  std::ranges::any_of(options.filters, matching(check.name))
                                            : named[position] != 0;
        const auto tagged = [&](std::string_view tag) { return has_tag(check.tags, tag); };
        if (filtered && std::ranges::none_of(options.skips, matching(check.name)) &&
            (options.ignored != IgnoredMode::Only || check.ignored) &&
            (options.tags.empty() || std::ranges::any_of(options.tags, tagged)) &&
            std::ranges::none_of(options.skip_tags, tagged)) {
            selection.checks.push_back(&check);
        }
    }
    // Sliced before any shuffle and by position alone, so that the slices of one table and command line are
    // the same on every machine and every seed, and together hold each selected check once.
    if (options.partition) {
        const Partition slice = *options.partition;
        std::size_t position = 0;
        std::erase_if(selection.checks,
                      [&](const Check*) { return position++ % slice.count != slice.index - 1; });
    }
    selection.filtered_out = table.size() - selection.checks.size();
    // A listing stays in table order, so that tools reading it see the same list on every call.
    if (options.shuffle && !options.list) {
        selection.shuffle_seed = options.shuffle_seed ? *options.shuffle_seed : [] {
            std::random_device device;
            return (std::uint64_t{device()} << 32U) ^ device();
        }();
        shuffle_checks(selection.checks, *selection.shuffle_seed);
    }
    return selection;
}

void repeat_selection(Selection& selection, unsigned rounds) {
    const std::size_t once = selection.checks.size();
    selection.checks.reserve(once * rounds);
    for (std::size_t index = once; index < once * rounds; ++index) {
        selection.checks.push_back(selection.checks[index - once]);
    }
}

std::string empty_selection_note(const Options& options) {
    const bool ignored_only = options.ignored == IgnoredMode::Only;
    if (options.skips.empty() && options.tags.empty() && options.skip_tags.empty() && !ignored_only) {
        return options.filters.empty() ? "note: no check selected\n"
                                       : "note: no check selected by the " +
                                             quoted_list("filter", "filters", options.filters) + "\n";
    }
    // Each list that took part, in this order, and how the note names one text of it and several.
    const std::array<std::tuple<std::span<const std::string_view>, std::string_view, std::string_view>, 4>
        lists{{
            {options.filters, "filter", "filters"},
            {options.skips, "skipped", "skipped"},
            {options.tags, "tag", "tags"},
            {options.skip_tags, "skipped tag", "skipped tags"},
        }};
    std::string note = "note: no check selected (";
    std::string_view separator;
    for (const auto& [texts, singular, plural] : lists) {
        if (!texts.empty()) {
            note += std::string(separator) + quoted_list(singular, plural, texts);
            separator = ", ";
        }
    }
    return note + (ignored_only ? std::string(separator) + "ignored checks only" : "") + ")\n";
}

} // namespace harness::detail
