/*
 * Turns the events of a run into JSON, one object for each event, handed to the console as the
 * event arrives. The reporter keeps nothing between calls, so an object depends only on the event
 * it describes and on the style given at construction. Listing is a separate path that needs no
 * reporter: it writes an object for each check and then one with the total.
 */
#include "json_report.hpp"

#include "json.hpp"

namespace harness::detail {

namespace {

constexpr int seconds_decimals = 6;

// The switch has no default, so a compiler can warn when an enumerator is added. The return after
// it covers a value that matches neither case.
std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::Unit:
        return "unit";
    case Kind::Integration:
        return "integration";
    }
    return "unknown";
}

class JsonReporter final : public Reporter {
public:
    JsonReporter(const ReportStyle& style, const Console& console) noexcept
        : style_(style), console_(console) {}

    void suite_started(const SuiteStart& start) override {
        JsonLine line;
        line.text("type", "suite").text("event", "started").number("test_count", start.count);
        // Without a seed the field is left out rather than written as null, so a reader must treat
        // it as optional.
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
        JsonLine line;
        line.text("type", "test");
        switch (result.verdict) {
        case Verdict::Passed:
            line.text("event", "ok").text("name", result.check->name);
            // The duration is already formatted as text with six decimals, and it goes in as a
            // number, not as a quoted string.
            line.raw_number("exec_time", seconds(result.duration, seconds_decimals));
            // A passed check shows its output only if the style asks for it and there is some. The
            // failed case below writes both stdout and report regardless, even when they are
            // empty.
            if (style_.show_output && !result.output.empty()) {
                line.text("stdout", result.output);
            }
            break;
        case Verdict::Failed:
            line.text("event", "failed").text("name", result.check->name);
            line.raw_number("exec_time", seconds(result.duration, seconds_decimals));
            line.text("stdout", result.output).text("report", result.report);
            break;
        case Verdict::Ignored:
            line.text("event", "ignored").text("name", result.check->name);
            // A missing reason and an empty one give the same object, with no reason field.
            if (const auto& reason = result.check->ignore_reason; reason && !reason->empty()) {
                line.text("reason", *reason);
            }
            break;
        }
        console_.write_out(line.line());
    }

    // The results go unused because each was written when its check finished; the closing object
    // needs only the tally.
    void suite_finished(std::span<const CheckResult> /*results*/, const Tally& tally) override {
        console_.write_out(JsonLine()
                               .text("type", "suite")
                               .text("event", succeeded(tally) ? "ok" : "failed")
                               .number("passed", tally.passed)
                               .number("failed", tally.failed)
                               .number("ignored", tally.ignored)
                               .number("measured", 0)
                               .number("filtered_out", tally.filtered_out)
                               .raw_number("exec_time", seconds(tally.duration, seconds_decimals))
                               .line());
    }

private:
    ReportStyle style_;
    // Held by reference, unlike the style, so the console must outlive the reporter.
    const Console& console_;
};

} // namespace

std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style, const Console& console) {
    return std::make_unique<JsonReporter>(style, console);
}

void list_checks_json(std::span<const Check* const> checks, const Console& console) {
    for (const Check* check : checks) {
        console.write_out(JsonLine()
                              .text("type", "test")
                              .text("event", "discovered")
                              .text("name", check->name)
                              .boolean("ignored", check->ignored)
                              .text("kind", kind_name(check->kind))
                              .text("source_path", check->source_file)
                              .number("start_line", check->start_line)
                              .number("start_col", check->start_column)
                              .number("end_line", check->end_line)
                              .number("end_col", check->end_column)
                              .line());
    }
    // The total comes last here, while a run gives its count in the first object. An empty list
    // still writes this object, with a count of 0.
    console.write_out(JsonLine()
                          .text("type", "suite")
                          .text("event", "discovered")
                          .number("test_count", checks.size())
                          .line());
}

} // namespace harness::detail
