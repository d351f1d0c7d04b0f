#include "choose/select.hpp"

#include "harness/detail/tags.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

bool matches(std::string_view name, std::string_view pattern, bool exact) {
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

/// Holds when `check` passes the ignore mode and the tags of `options`.
bool marks_select(const Check& check, const Options& options) {
    const auto tagged = [&](std::string_view tag) { return has_tag(check.tags, tag); };
    return (options.ignored != IgnoredMode::Only || check.ignored) &&
           (options.tags.empty() || std::ranges::any_of(options.tags, tagged)) &&
           std::ranges::none_of(options.skip_tags, tagged);
}

/// The splitmix64 generator: a fixed definition, so that a printed seed repeats a run anywhere.
std::uint64_t next_random(std::uint64_t& state) noexcept {
    state += 0x9e3779b97f4a7c15U;
    std::uint64_t z = state;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
}

std::uint64_t fresh_seed() {
    std::random_device device;
    constexpr unsigned half = 32;
    return (std::uint64_t{device()} << half) ^ std::uint64_t{device()};
}

/// Returns whether `name` is kept by `filters` and not removed by `skips`, under the matching rule of
/// `exact`.
bool name_selected(std::string_view name, std::span<const std::string_view> filters,
                   std::span<const std::string_view> skips, bool exact) {
    const auto matching = [&](std::string_view pattern) { return matches(name, pattern, exact); };
    return (filters.empty() || std::ranges::any_of(filters, matching)) &&
           std::ranges::none_of(skips, matching);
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
    const char* separator = " ";
    for (const std::string_view text : texts) {
        list += separator + quoted(text);
        separator = ", ";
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
    selection.checks.reserve(named.empty() ? table.size() : options.filters.size());
    for (std::size_t position = 0; position < table.size(); ++position) {
        const Check& check = *table[position];
        const bool by_name = named.empty()
                                 ? name_selected(check.name, options.filters, options.skips, options.exact)
                                 : named[position] != 0 && name_selected(check.name, {}, options.skips, true);
        if (by_name && marks_select(check, options)) {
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
        selection.shuffle_seed = options.shuffle_seed ? *options.shuffle_seed : fresh_seed();
        shuffle_checks(selection.checks, *selection.shuffle_seed);
    }
    return selection;
}

void repeat_selection(Selection& selection, unsigned rounds) {
    const std::size_t once = selection.checks.size();
    selection.checks.reserve(once * rounds);
    for (unsigned round = 1; round < rounds; ++round) {
        for (std::size_t index = 0; index < once; ++index) {
            selection.checks.push_back(selection.checks[index]);
        }
    }
}

std::string empty_selection_note(const Options& options) {
    const bool ignored_only = options.ignored == IgnoredMode::Only;
    if (options.skips.empty() && options.tags.empty() && options.skip_tags.empty() && !ignored_only) {
        if (options.filters.empty()) {
            return "note: no check selected\n";
        }
        return "note: no check selected by the " + quoted_list("filter", "filters", options.filters) + "\n";
    }
    std::string criteria;
    const auto add = [&](const std::string& criterion) {
        criteria += criteria.empty() ? "" : ", ";
        criteria += criterion;
    };
    if (!options.filters.empty()) {
        add(quoted_list("filter", "filters", options.filters));
    }
    if (!options.skips.empty()) {
        add(quoted_list("skipped", "skipped", options.skips));
    }
    if (!options.tags.empty()) {
        add(quoted_list("tag", "tags", options.tags));
    }
    if (!options.skip_tags.empty()) {
        add(quoted_list("skipped tag", "skipped tags", options.skip_tags));
    }
    if (ignored_only) {
        add("ignored checks only");
    }
    return "note: no check selected (" + criteria + ")\n";
}

} // namespace harness::detail
