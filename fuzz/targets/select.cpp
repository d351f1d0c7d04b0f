// The selection of checks by filters, skips, `--exact`, tags and the ignore options, on a fixed table with
// arguments from the fuzzer (split at NUL bytes and read by the command-line parser): it selects exactly
// what a plain model of the rules selects, in table order, or in a permutation of it under `--shuffle`.
#include "choose/select.hpp"
#include "choose/cli.hpp"
#include "fuzz_support.hpp"
#include "harness/check.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness::Check;
using harness::detail::IgnoredMode;
using harness::detail::Options;
using harness_fuzz::detail::require;

harness::EntryResult never_runs() {
    return {};
}

constexpr Check listed(std::string_view name, bool ignored = false, std::string_view tags = {}) {
    return {.name = name,
            .ignored = ignored,
            .source_file = "fuzz/targets/select.cpp",
            .start_line = 1,
            .start_column = 1,
            .end_line = 1,
            .end_column = 1,
            .entry = &never_runs,
            .tags = tags};
}

// Names that overlap as prefixes, infixes and whole names, with bytes a filter may well contain.
constexpr std::array table{
    listed("a"),
    listed("aa", false, "db"),
    listed("alpha", false, "db slow"),
    listed("alpha_beta", false, "slow"),
    listed("beta::alpha", false, "dbx"),
    listed("gamma", true, "db"),
    listed("ignored_alpha", true),
    listed("tab\tname"),
    listed("esc\x1b[2J"),
    listed("caf\xc3\xa9_\xe2\x80\xae"),
    listed("--exact"),
    listed("="),
};

// The table as the runner holds it: the records' addresses.
constexpr auto addresses = [] {
    std::array<const Check*, table.size()> pointers{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        pointers[index] = &table[index];
    }
    return pointers;
}();

/// Returns whether `pattern` occurs in `name`, by plain comparison at each position.
bool occurs_in(std::string_view name, std::string_view pattern) {
    if (pattern.size() > name.size()) {
        return false;
    }
    for (std::size_t at = 0; at + pattern.size() <= name.size(); ++at) {
        if (name.compare(at, pattern.size(), pattern) == 0) {
            return true;
        }
    }
    return false;
}

/// Returns whether `tag` is one of the space-parted words of `tags`, by reading them one at a time.
bool carries(std::string_view tags, std::string_view tag) {
    std::string word;
    for (const char c : std::string(tags) + ' ') {
        if (c != ' ') {
            word += c;
        } else if (word == tag) {
            return true;
        } else {
            word.clear();
        }
    }
    return false;
}

bool model_selects(const Check& check, const Options& options) {
    if (options.ignored == IgnoredMode::Only && !check.ignored) {
        return false;
    }
    const auto tagged = [&](std::string_view tag) { return carries(check.tags, tag); };
    if ((!options.tags.empty() && std::ranges::none_of(options.tags, tagged)) ||
        std::ranges::any_of(options.skip_tags, tagged)) {
        return false;
    }
    const auto hits = [&](std::string_view pattern) {
        return options.exact ? check.name == pattern : occurs_in(check.name, pattern);
    };
    const bool kept = options.filters.empty() || std::ranges::any_of(options.filters, hits);
    return kept && std::ranges::none_of(options.skips, hits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        harness_fuzz::detail::split_arguments(harness_fuzz::detail::as_text(data, size));
    const std::vector<const char*> pointers = harness_fuzz::detail::argument_pointers(arguments);
    auto parsed = harness::detail::parse_command_line(pointers);
    if (!parsed) {
        return 0;
    }
    Options& options = *parsed;
    // A fresh seed would make the same input behave differently from run to run.
    if (options.shuffle && !options.shuffle_seed) {
        options.shuffle_seed = 0;
    }

    std::vector<const Check*> expected;
    std::uint64_t position = 0;
    for (const Check& check : table) {
        if (model_selects(check, options)) {
            // The K-th of N slices holds the K-th selected check and every N-th one after it.
            const bool in_slice =
                !options.partition || position % options.partition->count == options.partition->index - 1;
            ++position;
            if (in_slice) {
                expected.push_back(&check);
            }
        }
    }

    const harness::detail::Selection selection = harness::detail::select_checks(addresses, options);
    require(selection.filtered_out == table.size() - expected.size(), "filtered_out counts the rest");
    if (options.shuffle && !options.list) {
        require(selection.shuffle_seed == options.shuffle_seed, "a shuffled run reports its seed");
        std::vector<const Check*> sorted = selection.checks;
        std::ranges::sort(sorted, std::less<>{});
        require(sorted == expected, "a shuffled run selects the same checks");
        const harness::detail::Selection again = harness::detail::select_checks(addresses, options);
        require(again.checks == selection.checks, "a seed gives one order");
    } else {
        require(selection.checks == expected, "the selection is the model's, in table order");
        require(!selection.shuffle_seed, "an unshuffled selection has no seed");
    }
    return 0;
}
