/*
 * Turns a check's result into one block of text and parses such a block back into a `Record`.
 * `encode` and `decode` must agree on the field order and on the sizes: each text goes in raw,
 * unescaped, after a line that gives its length, so it may hold newlines or spaces. `decode`
 * consumes a `string_view` from the front through small helpers, each of which returns none on bad
 * input, and one such failure rejects the record as a whole. A change to the layout has to be made
 * on both sides at once.
 */
#include "isolate/record.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

namespace harness::detail {

namespace {

/// The size of an operand in a record: one more than its length, 0 for an absent one.
std::string operand_size(const std::optional<std::string>& operand) {
    // Keeps an absent operand apart from an empty one: absent gives 0, an empty string 1, and
    // `abc` 4.
    return std::to_string(operand ? operand->size() + 1 : 0);
}

// Reads a number that `end` must follow directly, and drops both from `text`. On failure `text`
// stays as it was.
template <typename Number>
std::optional<Number> read_number(std::string_view& text, char end) {
    Number number{};
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The bounds test has to come before `*stop`: digits that run to the end of the text leave
    // `stop` one past the last byte.
    if (error != std::errc{} || stop == text.data() + text.size() || *stop != end) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
    return number;
}

/// Takes `size` bytes off the front of `text`, if it holds that many.
std::optional<std::string> take(std::string_view& text, std::size_t size) {
    // Sizes come from the record itself, and `substr` would quietly return fewer bytes than asked
    // for, so a text cut short is caught here.
    if (size > text.size()) {
        return std::nullopt;
    }
    std::string taken(text.substr(0, size));
    text.remove_prefix(size);
    return taken;
}

/// Parses one failed assertion's block off the front of `text`.
std::optional<AssertionFailure> decode_failure(std::string_view& text) {
    const auto line = read_number<std::uint32_t>(text, ' ');
    const auto column = read_number<std::uint32_t>(text, ' ');
    const auto message_size = read_number<std::size_t>(text, ' ');
    const auto file_size = read_number<std::size_t>(text, ' ');
    const auto left_size = read_number<std::size_t>(text, ' ');
    const auto right_size = read_number<std::size_t>(text, ' ');
    const auto report_size = read_number<std::size_t>(text, '\n');
    // The seven reads run without a test in between, since a failed one leaves its optional empty
    // and is caught here, before a size is dereferenced.
    if (!line || !column || !message_size || !file_size || !left_size || !right_size || !report_size) {
        return std::nullopt;
    }
    AssertionDetails details{.line = *line, .column = *column};
    auto message = take(text, *message_size);
    auto file = take(text, *file_size);
    // Sizes 0 and 1 both take no bytes; the test for 0 avoids wrapping round to a huge size. Which
    // of the two it was decides below whether the operand is set.
    auto left = take(text, *left_size == 0 ? 0 : *left_size - 1);
    auto right = take(text, *right_size == 0 ? 0 : *right_size - 1);
    auto report = take(text, *report_size);
    if (!message || !file || !left || !right || !report) {
        return std::nullopt;
    }
    details.message = std::move(*message);
    details.file = std::move(*file);
    if (*left_size != 0) {
        details.left = std::move(*left);
    }
    if (*right_size != 0) {
        details.right = std::move(*right);
    }
    return AssertionFailure(std::move(*report), std::move(details));
}

} // namespace

// A record: the header line, the report (or a skip's reason), then one block per failed assertion, each a
// line of numbers and the texts they measure.
std::string encode(const CheckResult& result) {
    // A skip's reason travels in the place of the report, and the last header field, 1 or 0, tells
    // `decode` which of the two it is.
    const std::string* skip_reason = result.skip_reason();
    const bool skipped = result.verdict == Verdict::Ignored && skip_reason != nullptr;
    const std::string_view report = skipped ? std::string_view(*skip_reason) : result.report();
    std::string text(record_tag);
    text += std::to_string(static_cast<int>(result.verdict)) + " " +
            std::to_string(static_cast<int>(result.failure_kind)) + " " +
            std::to_string(result.duration.count()) + " " + std::to_string(report.size()) + " " +
            (skipped ? "1" : "0") + "\n";
    text += report;
    for (const AssertionFailure& failure : result.failures()) {
        const AssertionDetails& details = failure.details();
        text += "\n" + std::to_string(details.line) + " " + std::to_string(details.column) + " " +
                std::to_string(details.message.size()) + " " + std::to_string(details.file.size()) + " " +
                operand_size(details.left) + " " + operand_size(details.right) + " " +
                std::to_string(failure.report().size()) + "\n";
        text += details.message + details.file + details.left.value_or("") + details.right.value_or("") +
                failure.report();
    }
    return text;
}

std::optional<Record> decode(std::string_view text) {
    if (!text.starts_with(record_tag)) {
        return std::nullopt;
    }
    text.remove_prefix(record_tag.size());
    const auto verdict = read_number<int>(text, ' ');
    const auto kind = read_number<int>(text, ' ');
    const auto duration = read_number<std::int64_t>(text, ' ');
    const auto size = read_number<std::size_t>(text, ' ');
    const auto skipped = read_number<int>(text, '\n');
    // The numbers are checked before the casts, so no value outside the two enums' accepted ranges
    // gets through. An enumerator added after `Ignored` or `Interrupted` would be refused until
    // these bounds move.
    if (!verdict || !kind || !duration || !size || !skipped || *size > text.size() ||
        *verdict > static_cast<int>(Verdict::Ignored) || *verdict < 0 ||
        *kind > static_cast<int>(FailureKind::Interrupted) || *kind < 0 || (*skipped != 0 && *skipped != 1)) {
        return std::nullopt;
    }
    Record record{.verdict = static_cast<Verdict>(*verdict),
                  .failure_kind = static_cast<FailureKind>(*kind),
                  .duration = std::chrono::nanoseconds(*duration),
                  .report = std::string(text.substr(0, *size))};
    text.remove_prefix(*size);
    // The flag is valid with an ignored verdict alone. The text then moves to `skip_reason`, which
    // leaves `report` empty.
    if (*skipped == 1) {
        if (record.verdict != Verdict::Ignored) {
            return std::nullopt;
        }
        record.skip_reason = std::exchange(record.report, {});
    }
    // Whatever follows the report must be whole failure blocks, each opened by a newline, so stray
    // bytes at the end make the record invalid.
    while (!text.empty()) {
        if (!text.starts_with('\n')) {
            return std::nullopt;
        }
        text.remove_prefix(1);
        std::optional<AssertionFailure> failure = decode_failure(text);
        if (!failure) {
            return std::nullopt;
        }
        record.failures.push_back(std::move(*failure));
    }
    return record;
}

} // namespace harness::detail
