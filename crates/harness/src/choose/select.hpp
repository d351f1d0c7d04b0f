#pragma once

#include "choose/cli.hpp"
#include "choose/validate.hpp"
#include "harness/check.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace harness::detail {

/// The checks a run covers, in the order it starts them.
struct Selection {
    std::vector<const Check*> checks;
    std::size_t filtered_out = 0;
    std::optional<std::uint64_t> shuffle_seed;
};

/// Selects the checks of `table` that `options` asks for, in table order, keeps the slice that
/// `options.partition` names, and for a run (not a listing) under `--shuffle` puts them in the order of the
/// seed in use; the checks left out, by a filter or the partition, count as filtered out. `index`, when
/// given, is that of `table` and finds the names of exact filters without comparing every name.
[[nodiscard]] Selection select_checks(std::span<const Check* const> table, const Options& options,
                                      const NameIndex* index = nullptr);

/// Makes `selection` run `rounds` times (`--repeat`): its checks one round after the other, each round in
/// the order of the first, so that each run of a check is started and reported on its own.
void repeat_selection(Selection& selection, unsigned rounds);

/// Returns the notice of a run that selected nothing, naming what took part in the selection.
[[nodiscard]] std::string empty_selection_note(const Options& options);

} // namespace harness::detail
