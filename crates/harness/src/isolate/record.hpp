#pragma once

#include "report/result.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace harness::detail {

// What a child started for one check and the runner that started it agree on: the hidden command line,
// the exit statuses and the result record the child writes to its record descriptor.

/// The first argument of the hidden command line that makes the executable a child of an isolated run.
inline constexpr std::string_view child_flag = "--isolated-child";

/// The status a child exits with after it wrote its result record; any other status is a failure.
inline constexpr int child_finished_status = 99;

/// The status a child exits with when the check closed or replaced its record descriptor.
inline constexpr int child_lost_record_status = 98;

/// The descriptor number the record pipe arrives on in each child, which moves it at once far from the low
/// numbers a check opens and closes.
inline constexpr int child_record_descriptor = 3;

/// The tag that opens a result record.
inline constexpr std::string_view record_tag = "harness-result 4\n";

/// Returns the whole number `text` is; none for anything else.
template <typename Number>
[[nodiscard]] std::optional<Number> whole_number(std::string_view text) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() ? std::optional(number) : std::nullopt;
}

/// Returns a record of `check` that the runner or the child makes itself, not one a check's run made.
[[nodiscard]] CheckResult record_of(const Check& check, Verdict verdict,
                                    FailureKind kind = FailureKind::Failure, std::string report = {});

/// Returns the result record of `result`, as a child writes it.
[[nodiscard]] std::string encode(const CheckResult& result);

/// Parses a whole result record into the result of a check not yet named (no `check`, output, start or
/// track); a record cut short or with anything after it is none.
[[nodiscard]] std::optional<CheckResult> decode(std::string_view text);

} // namespace harness::detail
