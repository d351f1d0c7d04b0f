#include "report/trace_report.hpp"

#include "report/attempts.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"
#include "text/json.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::string_view outcome_name(const CheckResult& result) {
    switch (result.verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "failed";
    case Verdict::Ignored:
        return "ignored";
    }
    return "failed";
}

class TraceReporter final : public Reporter {
public:
    explicit TraceReporter(ReportTargets targets) : targets_(std::move(targets)) {}

    void suite_started(const SuiteStart&) override {}
    void check_started(const Check&) override {}
    void check_finished(const CheckResult&) override {}

    void suite_finished(std::span<const CheckResult> results, const Tally&) override {
        // Every attempt that ran, in the order of the results and each check's attempts.
        std::vector<std::pair<const CheckResult*, std::size_t>> slices;
        Clock::time_point origin = opened_;
        for (const CheckResult& result : results) {
            const std::size_t count = attempt_count(result);
            for (std::size_t attempt = 0; attempt < count; ++attempt) {
                const CheckResult& ran = attempt + 1 < count ? result.failed_attempts()[attempt] : result;
                if (ran.check != nullptr && ran.started) {
                    slices.emplace_back(&ran, attempt + 1);
                    origin = std::min(origin, *ran.started);
                }
            }
        }
        std::set<std::size_t> tracks;
        for (const auto& slice : slices) {
            tracks.insert(slice.first->track);
        }
        std::string text = R"({"traceEvents":[)"
                           "\n";
        const char* separator = "";
        text += R"({"name":"process_name","ph":"M","pid":1,"tid":0,"args":{"name":)" +
                json_string(targets_.suite_name) + "}}";
        separator = ",\n";
        for (const std::size_t track : tracks) {
            const std::string name = (targets_.isolated ? "child slot " : "worker ") + std::to_string(track);
            text += separator;
            text += R"({"name":"thread_name","ph":"M","pid":1,"tid":)" + std::to_string(track) +
                    R"(,"args":{"name":)" + json_string(name) + "}}";
        }
        for (const auto& [result, attempt] : slices) {
            const std::optional<std::chrono::steady_clock::time_point>& started = result->started;
            if (!started) {
                continue;
            }
            text += separator;
            text += R"({"name":)" + json_string(result->check->name) + R"(,"cat":"check","ph":"X","ts":)";
            append_microseconds(text, *started - origin);
            text += R"(,"dur":)";
            append_microseconds(text, result->duration);
            text += R"(,"pid":1,"tid":)" + std::to_string(result->track) + R"(,"args":{"outcome":")";
            text += outcome_name(*result);
            text += '"';
            if (result->verdict == Verdict::Failed) {
                text += R"(,"kind":")";
                text += failure_kind_name(result->failure_kind);
                text += '"';
            }
            text += R"(,"attempt":)" + std::to_string(attempt) + "}}";
        }
        text += "\n"
                R"(],"displayTimeUnit":"ms"})"
                "\n";
        const std::optional<std::string>& path = targets_.trace_file;
        if (!path) {
            return;
        }
        if (auto written = write_file(*path, text, targets_.scratch_directory); !written) {
            errors_ += "error: the trace could not be written: " + terminal_safe(written.error()) + "\n";
        }
    }

    [[nodiscard]] std::string errors() const override { return errors_; }

private:
    ReportTargets targets_;
    Clock::time_point opened_ = Clock::now();
    std::string errors_;
};

class AnnotationReporter final : public Reporter {
public:
    AnnotationReporter(const Console& console, bool after_marks)
        : console_(console), after_marks_(after_marks) {}

    void suite_started(const SuiteStart&) override {}
    void check_started(const Check&) override {}

    void check_finished(const CheckResult& result) override {
        if (result.verdict != Verdict::Failed || result.check == nullptr) {
            return;
        }
        const Check& check = *result.check;
        std::string line = "::error file=" + workflow_escaped(check.source_file, true) +
                           ",line=" + std::to_string(check.start_line) +
                           ",title=" + workflow_escaped(check.name, true) +
                           "::" + workflow_escaped(attempts_report(result), false);
        // A CI runner reads a command only at the start of a line: after the terse report's marks, which
        // leave their line open, the annotation begins a line of its own.
        console_.write_out((after_marks_ ? "\n" : "") + terminal_safe(line) + "\n");
    }

    void suite_finished(std::span<const CheckResult>, const Tally&) override {}

private:
    const Console& console_;
    bool after_marks_;
};

} // namespace

void append_microseconds(std::string& out, std::chrono::nanoseconds duration) {
    const std::int64_t nanoseconds = std::max<std::int64_t>(duration.count(), 0);
    const std::string fraction = std::to_string(nanoseconds % 1000);
    out += std::to_string(nanoseconds / 1000);
    out += '.';
    out.append(3 - fraction.size(), '0');
    out += fraction;
}

std::string workflow_escaped(std::string_view text, bool property) {
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        switch (byte) {
        case '%':
            out += "%25";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        case ':':
            out += property ? "%3A" : ":";
            break;
        case ',':
            out += property ? "%2C" : ",";
            break;
        default:
            out += byte;
        }
    }
    return out;
}

std::unique_ptr<Reporter> make_trace_reporter(const ReportTargets& targets) {
    return std::make_unique<TraceReporter>(targets);
}

std::unique_ptr<Reporter> make_annotation_reporter(const Console& console, bool after_marks) {
    return std::make_unique<AnnotationReporter>(console, after_marks);
}

} // namespace harness::detail
