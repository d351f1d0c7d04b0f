#pragma once

#include "harness/check.hpp"
#include "report/result.hpp"

#include <chrono>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

/// The durations a run recorded, by check name.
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
