#pragma once

#include "cli.hpp"
#include "harness/check.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
/// seed in use; the checks left out, by a filter or the partition, count as filtered out.
[[nodiscard]] Selection select_checks(std::span<const Check> table, const Options& options);

} // namespace harness::detail
