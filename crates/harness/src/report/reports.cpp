/*
 * Builds the reporter a run writes through, sends check listings to the JSON or text writer, and
 * turns durations, limits and failures into short strings. The console's reporter comes first, and
 * the others follow in one list. A list of several is wrapped in a fan-out that passes each event
 * to all of them, front to back except at the suite's end. The text helpers keep no state and work
 * only from their arguments.
 */
#include "report/reporter.hpp"

#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ranges>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// The report in one format on the console, first, with the reports beside it: a JUnit document in files,
/// the trace, the CI annotations.
class FanOut final : public Reporter {
public:
    explicit FanOut(std::vector<std::unique_ptr<Reporter>> all) : all_(std::move(all)) {}

    void suite_started(const SuiteStart& start) override {
        for (const auto& reporter : all_) {
            reporter->suite_started(start);
        }
    }

    void check_started(const Check& check) override {
        for (const auto& reporter : all_) {
            reporter->check_started(check);
        }
    }

    // The console's first, so that an annotation follows the check's result line.
    void check_finished(const CheckResult& result) override {
        for (const auto& reporter : all_) {
            reporter->check_finished(result);
        }
    }

    // The files first: a console write that fails or blocks must not cost the documents.
    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        for (const auto& reporter : std::views::reverse(all_)) {
            reporter->suite_finished(results, tally);
        }
    }

    // Joins the reporters' texts in list order with nothing between them, so the result is empty
    // when none has anything to say.
    [[nodiscard]] std::string errors() const override {
        std::string text;
        for (const auto& reporter : all_) {
            text += reporter->errors();
        }
        return text;
    }

private:
    // Owned here, and the order is part of the contract: the console's reporter is at the front,
    // which both the forward and the reversed loops rely on.
    std::vector<std::unique_ptr<Reporter>> all_;
};

std::unique_ptr<Reporter> console_reporter(Format format, const ReportStyle& style, const Console& console,
                                           const ReportTargets& targets) {
    switch (format) {
    case Format::Terse:
        return make_text_reporter(true, style, console);
    case Format::Json:
        return make_json_reporter(style, console);
    case Format::Junit: {
        // The copy drops the files because `make_reporter` adds a second JUnit reporter for them,
        // with no console. Left in, the same paths would be handed to both.
        ReportTargets console_only = targets;
        console_only.junit_files.clear();
        return make_junit_reporter(&console, console_only);
    }
    // Leaves the switch for the return below it, which also gives every path out of the function a
    // value.
    case Format::Pretty:
        break;
    }
    return make_text_reporter(false, style, console);
}

} // namespace

std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style, const Console& console,
                                        const ReportTargets& targets) {
    std::vector<std::unique_ptr<Reporter>> all;
    // Must stay the first push: `FanOut` takes its console-first and files-first orders from the
    // position in this list.
    all.push_back(console_reporter(format, style, console, targets));
    if (!targets.junit_files.empty()) {
        all.push_back(make_junit_reporter(nullptr, targets));
    }
    if (targets.trace_file) {
        all.push_back(make_trace_reporter(targets));
    }
    if (style.progress && format == Format::Pretty) {
        all.push_back(make_progress_reporter(console));
    }
    if (targets.annotations) {
        all.push_back(make_annotation_reporter(console, format == Format::Terse, targets.annotation_root));
    }
    // A lone reporter is returned as it is, without a wrapper that would only forward to it.
    return all.size() == 1 ? std::move(all.front()) : std::make_unique<FanOut>(std::move(all));
}

void list_checks(Format format, std::span<const Check* const> checks, const Console& console) {
    if (format == Format::Json) {
        list_checks_json(checks, console);
        return;
    }
    list_checks_text(checks, format == Format::Terse, console);
}

// Rounds to `decimals` places and ignores the locale, so the point is always `.`: 1234567890 ns
// with 3 decimals gives `1.235`. A text that does not fit the buffer gives `?`.
std::string seconds(std::chrono::nanoseconds duration, int decimals) {
    const double value = std::chrono::duration<double>(duration).count();
    char buffer[64];
    const auto [end, error] =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed, decimals);
    return error == std::errc{} ? std::string(std::begin(buffer), end) : std::string("?");
}

std::string limit_text(std::chrono::milliseconds limit) {
    std::string text = seconds(limit, 3);
    // Three decimals guarantee a point, which stops the stripping before it reaches the whole
    // seconds: 1500 ms goes from `1.500` to `1.5 s`, and 10000 ms from `10.000` through `10.` to
    // `10 s`.
    text.erase(text.find_last_not_of('0') + 1);
    return (text.ends_with('.') ? text.substr(0, text.size() - 1) : text) + " s";
}

std::string_view failure_kind_name(FailureKind kind) {
    // Indexed by the enumerator's value, so the order must follow `FailureKind`; `at` throws for a
    // value past the end.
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
        if (line.starts_with(location)) {
            line.remove_prefix(location.size());
        }
    }
    return std::string(line);
}

// The result is a view into `line`, so the caller's text must outlive it. At most one newline is
// cut.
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
    // Keeps the middle iterator of the sort within the vector: a `count` of 10 with 4 checks that
    // ran shows 4.
    const std::size_t shown = std::min(count, ran.size());
    // Only the first `shown` entries end up in order, longest first; the rest, and checks of equal
    // duration, come in no particular order.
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
