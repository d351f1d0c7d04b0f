/*
 * Turns a run into JSON for other programs, in two shapes. The event stream builds one line per
 * event and hands it to the console as the run goes on, nesting failed attempts inside the line of
 * their check. The trace waits for the end of the run, places the attempts that started on a
 * common time axis and writes one document to a file, keeping a write error for the caller to
 * fetch. The listing of checks shares the stream's line format and schema number.
 */
#include "report/reporter.hpp"

#include "harness/detail/tags.hpp"
#include "report/attempts.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"
#include "text/json.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

constexpr int seconds_decimals = 6;

/// The version of the event stream's shape, on its first event; it grows when a field changes meaning or
/// goes away, not when one is added.
constexpr std::uint64_t schema_version = 1;

/// Adds the structured parts of a failed assertion.
void add_assertion(JsonLine& line, const AssertionDetails& details) {
    if (details.left && details.right) {
        line.text("left", *details.left).text("right", *details.right);
    }
    line.text("file", details.file).number("line", details.line).number("column", details.column);
}

// Joins what `element` returns for each item, which must be finished JSON already: nothing is
// quoted or escaped here. No items give `[]`.
template <typename Items, typename Element>
std::string json_array(const Items& items, const Element& element) {
    std::string out = "[";
    for (const auto& item : items) {
        // The length exceeds 1 as soon as one element follows the bracket, so the first gets no
        // comma: a and b give [a,b].
        out += out.size() > 1 ? "," : "";
        out += element(item);
    }
    return out + "]";
}

// Keeps no state between events: each line is built whole from the arguments of its call and
// handed over in one write. The console is held by reference and must outlive the reporter.
class JsonReporter final : public Reporter {
public:
    JsonReporter(const ReportStyle& style, const Console& console) noexcept
        : style_(style), console_(console) {}

    void suite_started(const SuiteStart& start) override {
        JsonLine line;
        line.text("type", "suite").text("event", "started").number("schema", schema_version);
        line.number("test_count", start.count);
        if (start.shuffle_seed) {
            line.number("shuffle_seed", *start.shuffle_seed);
        }
        console_.write_out(line.line());
    }

    void check_started(const Check& check) override {
        console_.write_out(
            JsonLine().text("type", "test").text("event", "started").text("name", check.name).line());
    }

    void check_finished(const CheckResult& result) override {
        JsonLine line = result_line(result, true);
        // A check without failed attempts gets none of the three retry fields, rather than a count
        // of one.
        if (!result.failed_attempts().empty()) {
            // Every attempt in order, each as the line it would have been alone, the last one included.
            std::string attempts = "[";
            for (const CheckResult& attempt : result.failed_attempts()) {
                // `result` is itself the last attempt and is appended after the loop, so this
                // comma never ends up before the closing bracket.
                attempts += result_line(attempt, false).object() + ",";
            }
            attempts += result_line(result, false).object() + "]";
            line.number("attempt_count", attempt_count(result)).boolean("flaky", is_flaky(result));
            line.raw("attempts", attempts);
        }
        console_.write_out(line.line());
    }

    void suite_finished(std::span<const CheckResult> /*results*/, const Tally& tally) override {
        JsonLine line;
        line.text("type", "suite")
            .text("event", succeeded(tally) ? "ok" : "failed")
            .number("passed", tally.passed)
            .number("failed", tally.failed);
        if (tally.counts_flaky) {
            line.number("flaky", tally.flaky);
        }
        line.number("ignored", tally.ignored)
            .number("measured", 0)
            .number("filtered_out", tally.filtered_out)
            .raw("exec_time", seconds(tally.duration, seconds_decimals));
        if (!tally.run_errors.empty()) {
            // Why a run whose checks may all have passed failed.
            line.raw("run_errors", json_array(tally.run_errors, [](const std::string& error) {
                         return json_string(run_error_text(error));
                     }));
        }
        console_.write_out(line.line());
    }

private:
    /// The line of `result` without its attempts; its report is every attempt's when `whole`, otherwise
    /// the one of the attempt it records.
    [[nodiscard]] JsonLine result_line(const CheckResult& result, bool whole) const {
        // Indexed by the verdict's numeric value, so the order must follow the enumerators of
        // Verdict; a value past the end makes `at` throw.
        constexpr std::array<std::string_view, 3> events{"ok", "failed", "ignored"};
        JsonLine line;
        line.text("type", "test").text("event", events.at(static_cast<std::size_t>(result.verdict)));
        line.text("name", result.check->name);
        if (result.verdict == Verdict::Ignored) {
            if (const std::optional<std::string_view> reason = ignored_reason(result)) {
                line.text("reason", *reason);
            }
            return line;
        }
        line.raw("exec_time", seconds(result.duration, seconds_decimals));
        if (result.verdict == Verdict::Passed) {
            // A passing check's output appears only on request and when there is some, while a
            // failed check's `stdout` below is written even when empty.
            if (style_.show_output && !result.output().empty()) {
                line.text("stdout", result.output());
            }
            return line;
        }
        // Nested attempts pass false: with the combined report each of them would repeat the text
        // of the others.
        line.text("stdout", result.output())
            .text("report", whole ? attempts_report(result) : std::string(result.report()));
        line.text("failure_kind", failure_kind_name(result.failure_kind));
        // An assertion's own message, empty when it has none; any other failure's one-line summary.
        const AssertionDetails* details = result.assertion();
        line.text("message", details != nullptr ? details->message : failure_message(result));
        if (details != nullptr) {
            add_assertion(line, *details);
        }
        if (!result.failures().empty()) {
            // Each with its report and structured parts as this line carries the first one's.
            line.raw("failures", json_array(result.failures(), [](const AssertionFailure& failure) {
                         const AssertionDetails& assertion = failure.details();
                         JsonLine object;
                         object.text("report", failure.report()).text("message", assertion.message);
                         add_assertion(object, assertion);
                         return object.object();
                     }));
        }
        return line;
    }

    ReportStyle style_;
    const Console& console_;
};

// Does its work in suite_finished, in passes: it collects the started attempts with their tracks
// and the earliest start, then writes the track names, then one event per attempt. The origin must
// be known before the first event is written, because each time stamp is relative to it.
class TraceReporter final : public Reporter {
public:
    explicit TraceReporter(ReportTargets targets) : targets_(std::move(targets)) {}

    void suite_finished(std::span<const CheckResult> results, const Tally&) override {
        // Every attempt that ran, in the order of the results and each check's attempts.
        std::vector<std::pair<const CheckResult*, std::size_t>> slices;
        std::set<std::size_t> tracks;
        // Starts at the largest time point so that the first real start replaces it; when nothing
        // ran it stays there, but then no slice uses it.
        auto origin = std::chrono::steady_clock::time_point::max();
        for (const CheckResult& result : results) {
            const std::size_t count = attempt_count(result);
            for (std::size_t attempt = 0; attempt < count; ++attempt) {
                // Earlier attempts come from the list, the last is the result itself. With a count
                // of 3, indexes 0 and 1 read the list, index 2 reads `result`, and the slices are
                // numbered 1 to 3.
                const CheckResult& ran = attempt + 1 < count ? result.failed_attempts()[attempt] : result;
                // An attempt left out here still uses up its number: if the first of two never
                // started, the other is still shown as attempt 2.
                if (ran.check != nullptr && ran.started) {
                    slices.emplace_back(&ran, attempt + 1);
                    tracks.insert(ran.track);
                    origin = std::min(origin, *ran.started);
                }
            }
        }
        // The process name is written unconditionally as the first event, which lets every later
        // one begin with a comma without asking whether it is the first.
        std::string text = R"({"traceEvents":[)"
                           "\n"
                           R"({"name":"process_name","ph":"M","pid":1,"tid":0,"args":{"name":)" +
                           json_string(targets_.suite_name) + "}}";
        for (const std::size_t track : tracks) {
            const std::string name = (targets_.isolated ? "child slot " : "worker ") + std::to_string(track);
            text += ",\n"
                    R"({"name":"thread_name","ph":"M","pid":1,"tid":)" +
                    std::to_string(track) + R"(,"args":{"name":)" + json_string(name) + "}}";
        }
        for (const auto& [result, attempt] : slices) {
            text += ",\n"
                    R"({"name":)" +
                    json_string(result->check->name) + R"(,"cat":"check","ph":"X","ts":)";
            // Every slice has a start, so the fallback is never taken, and no start precedes the
            // origin. The earliest slice gets 0.000, one that began 2500 ns later 2.500.
            append_microseconds(text, result->started.value_or(origin) - origin);
            text += R"(,"dur":)";
            append_microseconds(text, result->duration);
            text += R"(,"pid":1,"tid":)" + std::to_string(result->track) + R"(,"args":{"outcome":")";
            constexpr std::array<std::string_view, 3> outcomes{"passed", "failed", "ignored"};
            text += outcomes.at(static_cast<std::size_t>(result->verdict));
            // The string opened by `outcome` is still unclosed here: the `kind` piece or, without
            // it, the `attempt` piece begins with the quote that closes it, so the pieces fit
            // together only in this order.
            if (result->verdict == Verdict::Failed) {
                text += R"(","kind":")";
                text += failure_kind_name(result->failure_kind);
            }
            text += R"(","attempt":)" + std::to_string(attempt) + "}}";
        }
        text += "\n"
                R"(],"displayTimeUnit":"ms"})"
                "\n";
        if (auto written = write_file(targets_.trace_file.value_or(""), text, targets_.scratch_directory);
            !written) {
            errors_ += "error: the trace could not be written: " + terminal_safe(written.error()) + "\n";
        }
    }

    [[nodiscard]] std::string errors() const override { return errors_; }

private:
    ReportTargets targets_;
    std::string errors_;
};

} // namespace

std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style, const Console& console) {
    return std::make_unique<JsonReporter>(style, console);
}

void list_checks_json(std::span<const Check* const> checks, const Console& console) {
    // The first line of the listing carries the schema.
    std::string text;
    for (const Check* check : checks) {
        JsonLine line;
        line.text("type", "test").text("event", "discovered");
        if (text.empty()) {
            line.number("schema", schema_version);
        }
        line.text("name", check->name).boolean("ignored", check->ignored);
        if (check->ignored && check->ignore_reason && !check->ignore_reason->empty()) {
            line.text("reason", *check->ignore_reason);
        }
        line.text("kind", check->kind == Kind::Unit ? "unit" : "integration");
        std::string tags;
        // The callback is there for its side effect: it collects each tag it is given and answers
        // false, so none counts as a match. The closing bracket is added later, which leaves
        // `tags` empty when there were none.
        any_tag(check->tags, [&tags](std::string_view tag) {
            tags += (tags.empty() ? "[\"" : ",\"") + std::string(tag) + "\"";
            return false;
        });
        if (!tags.empty()) {
            line.raw("tags", tags + "]");
        }
        text += line
                    .text("source_path", check->source_file)
                    .number("start_line", check->start_line)
                    .number("start_col", check->start_column)
                    .number("end_line", check->end_line)
                    .number("end_col", check->end_column)
                    .line();
    }
    JsonLine suite;
    suite.text("type", "suite").text("event", "discovered");
    // With no checks to list, this closing line is also the first one and has to carry the schema
    // itself.
    if (text.empty()) {
        suite.number("schema", schema_version);
    }
    text += suite.number("test_count", checks.size()).line();
    console.write_out(text);
}

void append_microseconds(std::string& out, std::chrono::nanoseconds duration) {
    // Clamped before the split, since a negative remainder would put a minus sign after the
    // decimal point.
    const std::int64_t nanoseconds = std::max<std::int64_t>(duration.count(), 0);
    const std::string fraction = std::to_string(nanoseconds % 1000);
    out += std::to_string(nanoseconds / 1000);
    out += '.';
    // The remainder has one to three digits, so the padding count cannot wrap below zero. For 42
    // ns the whole part is 0 and the fraction takes one zero, giving 0.042.
    out.append(3 - fraction.size(), '0');
    out += fraction;
}

// The reporter copies the targets, but the suite name in them stays a view that is read when the
// run ends, so its characters must live until then.
std::unique_ptr<Reporter> make_trace_reporter(const ReportTargets& targets) {
    return std::make_unique<TraceReporter>(targets);
}

} // namespace harness::detail
