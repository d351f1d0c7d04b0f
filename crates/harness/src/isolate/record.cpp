// A record is the tag, then fields each written as its size, a colon and its bytes: the verdict, the kind of
// failure, the duration, whether it is a skip, the report (or the skip's reason), then for each failed
// assertion its line, column, message, file, left and right operand (each after a field that says whether
// it is there) and report.
#include "isolate/record.hpp"

#include <cstdint>
#include <utility>

namespace harness::detail {

namespace {

void put(std::string& record, std::string_view field) {
    record.append(std::to_string(field.size())).append(1, ':').append(field);
}

void put_operand(std::string& record, const std::optional<std::string>& operand) {
    put(record, operand ? "1" : "0");
    put(record, operand.value_or(""));
}

/// Takes the fields off the front of a record; once one is cut short or not a number, `ok` is false.
struct Fields {
    std::string_view rest;
    bool ok = true;

    std::string_view text() {
        const std::size_t colon = rest.find(':');
        const std::optional<std::size_t> size = whole_number<std::size_t>(rest.substr(0, colon));
        if (!ok || !size || colon == std::string_view::npos || *size > rest.size() - colon - 1) {
            ok = false;
            return {};
        }
        const std::string_view field = rest.substr(colon + 1, *size);
        rest.remove_prefix(colon + 1 + *size);
        return field;
    }

    template <typename Number>
    Number number() {
        const std::optional<Number> value = whole_number<Number>(text());
        ok = ok && value.has_value();
        return value.value_or(Number{});
    }

    std::optional<std::string> operand() {
        const bool present = number<int>() == 1;
        const std::string_view field = text();
        return present ? std::optional<std::string>(field) : std::nullopt;
    }
};

} // namespace

CheckResult record_of(const Check& check, Verdict verdict, FailureKind kind, std::string report) {
    CheckResult result;
    result.check = &check;
    result.verdict = verdict;
    result.failure_kind = kind;
    result.set_report(std::move(report));
    return result;
}

std::string encode(const CheckResult& result) {
    const std::string* skip_reason = result.skip_reason();
    const bool skipped = result.verdict == Verdict::Ignored && skip_reason != nullptr;
    std::string text(record_tag);
    put(text, std::to_string(static_cast<int>(result.verdict)));
    put(text, std::to_string(static_cast<int>(result.failure_kind)));
    put(text, std::to_string(result.duration.count()));
    put(text, skipped ? "1" : "0");
    put(text, skipped ? std::string_view(*skip_reason) : result.report());
    for (const AssertionFailure& failure : result.failures()) {
        const AssertionDetails& details = failure.details();
        put(text, std::to_string(details.line));
        put(text, std::to_string(details.column));
        put(text, details.message);
        put(text, details.file);
        put_operand(text, details.left);
        put_operand(text, details.right);
        put(text, failure.report());
    }
    return text;
}

std::optional<CheckResult> decode(std::string_view text) {
    if (!text.starts_with(record_tag)) {
        return std::nullopt;
    }
    Fields fields{.rest = text.substr(record_tag.size())};
    const auto verdict = fields.number<int>();
    const auto kind = fields.number<int>();
    CheckResult result;
    result.verdict = static_cast<Verdict>(verdict);
    result.failure_kind = static_cast<FailureKind>(kind);
    result.duration = std::chrono::nanoseconds(fields.number<std::int64_t>());
    const auto skipped = fields.number<int>();
    std::string report(fields.text());
    if (!fields.ok || verdict < 0 || verdict > static_cast<int>(Verdict::Ignored) || kind < 0 ||
        kind > static_cast<int>(FailureKind::Interrupted) || skipped < 0 || skipped > 1 ||
        (skipped == 1 && result.verdict != Verdict::Ignored)) {
        return std::nullopt;
    }
    if (skipped == 1) {
        result.details.made().skip_reason = std::move(report);
    } else {
        result.set_report(std::move(report));
    }
    while (fields.ok && !fields.rest.empty()) {
        AssertionDetails details{.line = fields.number<std::uint32_t>(), .column = fields.number<std::uint32_t>()};
        details.message = fields.text();
        details.file = fields.text();
        details.left = fields.operand();
        details.right = fields.operand();
        std::string failure_report(fields.text());
        ResultDetails& part = result.details.made();
        if (part.failures.empty()) {
            part.assertion = details;
        }
        part.failures.emplace_back(std::move(failure_report), std::move(details));
    }
    return fields.ok ? std::optional(std::move(result)) : std::nullopt;
}

} // namespace harness::detail
