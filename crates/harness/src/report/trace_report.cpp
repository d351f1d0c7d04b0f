/*
 * Builds a timeline of the whole run in memory and writes it once, when the suite finishes. The
 * results are first flattened into one slice per attempt that started, which also yields the
 * tracks in use and the earliest start. Only then can the events be formatted, since each
 * timestamp is relative to that start. A failed write is kept as text for errors(), which the run
 * reads after suite_finished and turns into a failing exit status.
 */
#include "report/reporter.hpp"

#include "report/attempts.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"
#include "text/json.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

class TraceReporter final : public Reporter {
public:
    explicit TraceReporter(ReportTargets targets) : targets_(std::move(targets)) {}

    void suite_finished(std::span<const CheckResult> results, const Tally&) override {
        // Every attempt that ran, in the order of the results and each check's attempts.
        std::vector<std::pair<const CheckResult*, std::size_t>> slices;
        std::set<std::size_t> tracks;
        auto origin = std::chrono::steady_clock::time_point::max();
        for (const CheckResult& result : results) {
            const std::size_t count = attempt_count(result);
            for (std::size_t attempt = 0; attempt < count; ++attempt) {
                // Earlier attempts are stored in failed_attempts(), while the last one is the
                // result itself: with a count of 3, attempts 1 and 2 come from indexes 0 and 1,
                // attempt 3 from result.
                const CheckResult& ran = attempt + 1 < count ? result.failed_attempts()[attempt] : result;
                if (ran.check != nullptr && ran.started) {
                    slices.emplace_back(&ran, attempt + 1);
                    tracks.insert(ran.track);
                    origin = std::min(origin, *ran.started);
                }
            }
        }
        // This first event is written even when nothing ran, so each later one can begin with a
        // comma.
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
            // Each slice has a start, so the fallback only satisfies the optional.
            append_microseconds(text, result->started.value_or(origin) - origin);
            text += R"(,"dur":)";
            append_microseconds(text, result->duration);
            text += R"(,"pid":1,"tid":)" + std::to_string(result->track) + R"(,"args":{"outcome":")";
            // Indexed by the value of Verdict, so the order must match that enum. The string
            // opened before the outcome is closed by the piece that starts the next key.
            constexpr std::array<std::string_view, 3> outcomes{"passed", "failed", "ignored"};
            text += outcomes.at(static_cast<std::size_t>(result->verdict));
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

void append_microseconds(std::string& out, std::chrono::nanoseconds duration) {
    // Clamping also protects the padding below: a remainder of -123 would be four characters long
    // and wrap the unsigned 3 - size().
    const std::int64_t nanoseconds = std::max<std::int64_t>(duration.count(), 0);
    const std::string fraction = std::to_string(nanoseconds % 1000);
    out += std::to_string(nanoseconds / 1000);
    out += '.';
    // The remainder has one to three digits: 12040 ns leaves 40, gets one zero and becomes 12.040.
    out.append(3 - fraction.size(), '0');
    out += fraction;
}

std::unique_ptr<Reporter> make_trace_reporter(const ReportTargets& targets) {
    return std::make_unique<TraceReporter>(targets);
}

} // namespace harness::detail
