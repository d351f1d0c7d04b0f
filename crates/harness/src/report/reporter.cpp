/*
 * Holds the small text helpers that the report formats share, so that durations, failure summaries
 * and run errors read the same in each of them, and builds the list of the slowest checks.
 */
#include "report/reporter.hpp"

#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <string_view>

namespace harness::detail {

std::string seconds(std::chrono::nanoseconds duration, int decimals) {
    const double value = std::chrono::duration<double>(duration).count();
    char buffer[64];
    const auto [end, error] =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, decimals);
    // The longest nanosecond duration has ten digits of whole seconds, so the buffer is ample for
    // a few decimals; the question mark stands in if `decimals` asks for more than fits.
    return error == std::errc{} ? std::string(std::begin(buffer), end) : std::string("?");
}

std::string limit_text(std::chrono::milliseconds limit) {
    std::string text = seconds(limit, 3);
    // The decimal point stops the stripping, so zeros of the whole part survive: 10000 ms goes
    // from 10.000 to 10. and then to 10 s, while 250 ms becomes 0.25 s.
    text.erase(text.find_last_not_of('0') + 1);
    return (text.ends_with('.') ? text.substr(0, text.size() - 1) : text) + " s";
}

std::string_view failure_kind_name(FailureKind kind) {
    constexpr std::array<std::string_view, 4> names{"failure", "crashed", "timed_out", "interrupted"};
    return names.at(static_cast<std::size_t>(kind));
}

std::string failure_message(const CheckResult& result) {
    const AssertionDetails* assertion = result.assertion();
    if (assertion != nullptr && !assertion->message.empty()) {
        return assertion->message;
    }
    const std::string_view report = result.report();
    std::string_view line = report.substr(0, report.find('\n'));
    if (assertion != nullptr) {
        // An assertion's report starts with `FILE:LINE:COLUMN: `, which the summary carries apart.
        const std::string location = assertion->file + ":" + std::to_string(assertion->line) + ":" +
                                     std::to_string(assertion->column) + ": ";
        // Removed only on an exact match; a report that starts differently keeps its whole first
        // line.
        if (line.starts_with(location)) {
            line.remove_prefix(location.size());
        }
    }
    return std::string(line);
}

// The result is a view into `line`, so the caller's string must outlive it. Only one final newline
// goes; inner ones stay.
std::string_view run_error_text(std::string_view line) noexcept {
    constexpr std::string_view prefix = "error: ";
    if (line.starts_with(prefix)) {
        line.remove_prefix(prefix.size());
    }
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string slowest_list(std::span<const CheckResult> results, std::size_t count) {
    std::vector<const CheckResult*> ran;
    for (const CheckResult& result : results) {
        if (result.verdict != Verdict::Ignored) {
            ran.push_back(&result);
        }
    }
    // Limits the count to what ran, or the middle iterator of the partial sort would pass the end.
    // Checks of equal duration come in no fixed order.
    const std::size_t shown = std::min(count, ran.size());
    std::partial_sort(
        ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(shown), ran.end(),
        [](const CheckResult* left, const CheckResult* right) { return left->duration > right->duration; });
    constexpr int decimals = 3;
    std::string text = "slowest " + counted(shown, "check", "checks") + ":\n";
    for (std::size_t index = 0; index < shown; ++index) {
        text += "    <" + seconds(ran[index]->duration, decimals) + "s> " +
                terminal_safe(ran[index]->check->name) + "\n";
    }
    return text;
}

} // namespace harness::detail
