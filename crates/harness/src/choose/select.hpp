#pragma once

#include "choose/cli.hpp"
#include "harness/check.hpp"
#include "report/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

/// The names of a table sorted once: what is wrong with the table, and where a name is, for the selection
/// by exact names.
class NameIndex {
public:
    explicit NameIndex(std::span<const Check* const> table);

    /// Returns what is wrong with the table (a check without a name, one without an entry, malformed tags, a
    /// name registered more than once), one message per fault in table order; empty when the table can run.
    [[nodiscard]] std::vector<std::string> faults() const;

    /// Returns the position in the table of the first check named `name`, if there is one.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const;

private:
    /// The positions of the checks named `name`, in table order.
    [[nodiscard]] std::span<const std::size_t> positions_of(std::string_view name) const;

    std::span<const Check* const> table_;
    /// The positions of the named checks, by name, then by position.
    std::vector<std::size_t> by_name_;
};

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

/// The durations a run recorded, by check name (order.cpp).
using Durations = std::map<std::string, std::chrono::nanoseconds, std::less<>>;

/// Reads the durations file at `path`: the durations, or the one-line reason none were read (absent,
/// not a regular file, unreadable or malformed). Never waits on a FIFO.
[[nodiscard]] std::expected<Durations, std::string> read_durations(const std::string& path);

/// Puts `checks` in the order to start them: those without a recorded duration first, as they may be long,
/// then the others, longest first; equals keep their order.
void order_by_durations(std::vector<const Check*>& checks, const Durations& durations);

/// Writes the durations file at `path`: `recorded`, with how long each check of `results` that ran took in
/// place of what it held (the last run of a check repeated or retried); returns why it was not written.
[[nodiscard]] std::expected<void, std::string> record_durations(const std::string& path, Durations recorded,
                                                                std::span<const CheckResult> results,
                                                                std::string_view scratch_directory);

} // namespace harness::detail

