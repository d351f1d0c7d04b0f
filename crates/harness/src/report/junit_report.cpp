#include "report/junit_report.hpp"

#include "report/attempts.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"
#include "text/xml.hpp"

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

constexpr int case_time_decimals = 6;

/// The case of what failed the run beside its checks.
constexpr std::string_view run_case_name = "(run)";

void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_xml(out, value, XmlPlace::Attribute);
    out += '"';
}

std::string attribute(std::string_view name, std::string_view value) {
    std::string text;
    append_attribute(text, name, value);
    return text;
}

/// Returns `time` as an ISO 8601 timestamp in UTC, whatever the locale and time zone.
std::string timestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        return "1970-01-01T00:00:00Z";
    }
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return {text.data(), length};
}

/// Whether a failure of `kind` is an error of the run rather than the check's own failure.
bool is_error(FailureKind kind) {
    return kind != FailureKind::Failure;
}

/// The attributes that many cases share, escaped once for all of them.
class SharedAttributes {
public:
    explicit SharedAttributes(std::string_view suite_name) : classname_(attribute("classname", suite_name)) {}

    [[nodiscard]] const std::string& classname() const noexcept { return classname_; }

    /// Returns the `file` attribute of `path`, escaped again only when it differs from the last one's.
    [[nodiscard]] const std::string& file(std::string_view path) {
        if (!file_path_ || *file_path_ != path) {
            file_path_ = path;
            file_ = attribute("file", path);
        }
        return file_;
    }

private:
    std::string classname_;
    std::optional<std::string_view> file_path_;
    std::string file_;
};

void append_case(std::string& out, SharedAttributes& shared, const Check& check, const CheckResult* result) {
    out += "    <testcase";
    append_attribute(out, "name", check.name);
    out += shared.classname();
    append_attribute(out, "time", seconds(result == nullptr ? std::chrono::nanoseconds{} : result->duration,
                                          case_time_decimals));
    out += shared.file(check.source_file);
    append_attribute(out, "line", std::to_string(check.start_line));
    if (result == nullptr) {
        out += ">\n      <error message=\"not run: the run ended before it\" type=\"not_run\"/>\n    "
               "</testcase>\n";
        return;
    }
    out += ">\n";
    switch (result->verdict) {
    case Verdict::Passed:
        // A flaky check passed: each failed attempt before it, as the JUnit consumers that know retries
        // read it.
        for (const CheckResult& attempt : result->failed_attempts()) {
            out += "      <flakyFailure";
            append_attribute(out, "message", failure_message(attempt));
            append_attribute(out, "type", failure_kind_name(attempt.failure_kind));
            out += '>';
            append_xml(out, attempt.report(), XmlPlace::Text);
            out += "</flakyFailure>\n";
        }
        break;
    case Verdict::Ignored:
        out += "      <skipped";
        if (const std::optional<std::string_view> reason = ignored_reason(*result)) {
            append_attribute(out, "message", *reason);
        }
        out += "/>\n";
        break;
    case Verdict::Failed: {
        const bool error = is_error(result->failure_kind);
        const std::string_view element = error ? "error" : "failure";
        out += "      <";
        out += element;
        append_attribute(out, "message", failure_message(*result));
        append_attribute(out, "type", failure_kind_name(result->failure_kind));
        out += '>';
        append_xml(out, attempts_report(*result), XmlPlace::Text);
        out += "</";
        out += element;
        out += ">\n";
        break;
    }
    }
    if (!result->output().empty()) {
        out += "      <system-out>";
        append_xml(out, result->output(), XmlPlace::Text);
        out += "</system-out>\n";
    }
    out += "    </testcase>\n";
}

} // namespace

std::string junit_document(const JunitSuite& suite, std::span<const CheckResult> results,
                           const Tally& tally) {
    // Each result takes the first case of its check that has none yet: the selected checks are indexed
    // once by address, a check selected more than once chained to its next place, so that the document
    // costs one look per check and per result however large the run.
    const std::size_t none = suite.selected.size();
    std::vector<const CheckResult*> by_check(suite.selected.size(), nullptr);
    std::vector<std::size_t> next_place(suite.selected.size(), none);
    std::unordered_map<const Check*, std::size_t> first_open;
    first_open.reserve(suite.selected.size());
    for (std::size_t index = suite.selected.size(); index-- > 0;) {
        if (suite.lookups != nullptr) {
            ++*suite.lookups;
        }
        const auto [place, added] = first_open.try_emplace(suite.selected[index], index);
        if (!added) {
            next_place[index] = place->second;
            place->second = index;
        }
    }
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
    for (const CheckResult& result : results) {
        if (suite.lookups != nullptr) {
            ++*suite.lookups;
        }
        const auto place = first_open.find(result.check);
        if (place == first_open.end() || place->second == none) {
            continue;
        }
        by_check[place->second] = &result;
        place->second = next_place[place->second];
    }
    // What failed the run beside its checks is one more case, an error, so that the counts say the run
    // failed and the document says why.
    const bool run_failed = !tally.run_errors.empty();
    errors += run_failed ? 1 : 0;
    for (const CheckResult* result : by_check) {
        if (result == nullptr) {
            ++errors;
        } else if (result->verdict == Verdict::Ignored) {
            ++skipped;
        } else if (result->verdict == Verdict::Failed) {
            ++(is_error(result->failure_kind) ? errors : failures);
        }
    }
    const std::string count = std::to_string(suite.selected.size() + (run_failed ? 1 : 0));
    const std::string time = seconds(tally.duration, case_time_decimals);
    // About what a passing case takes, so that a large document grows without copying itself much.
    constexpr std::size_t case_size = 160;
    std::string out;
    out.reserve(suite.selected.size() * case_size);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    out += attribute("name", suite.name) + attribute("tests", count) +
           attribute("failures", std::to_string(failures)) + attribute("errors", std::to_string(errors)) +
           attribute("skipped", std::to_string(skipped)) + attribute("time", time) + ">\n  <testsuite";
    out += attribute("name", suite.name) + attribute("tests", count) +
           attribute("failures", std::to_string(failures)) + attribute("errors", std::to_string(errors)) +
           attribute("skipped", std::to_string(skipped)) + attribute("time", time) +
           attribute("timestamp", timestamp(suite.started)) + ">\n";
    if (suite.shuffle_seed) {
        out += "    <properties>\n      <property name=\"shuffle_seed\"" +
               attribute("value", std::to_string(*suite.shuffle_seed)) + "/>\n    </properties>\n";
    }
    SharedAttributes shared(suite.name);
    for (std::size_t index = 0; index < suite.selected.size(); ++index) {
        append_case(out, shared, *suite.selected[index], by_check[index]);
    }
    if (run_failed) {
        out += "    <testcase";
        append_attribute(out, "name", run_case_name);
        out += shared.classname();
        append_attribute(out, "time", seconds(std::chrono::nanoseconds{}, case_time_decimals));
        out += ">\n      <error";
        const std::string_view first = run_error_text(tally.run_errors.front());
        append_attribute(out, "message", first.substr(0, first.find('\n')));
        out += " type=\"run_error\">";
        for (const std::string& error : tally.run_errors) {
            append_xml(out, error, XmlPlace::Text);
        }
        out += "</error>\n    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

namespace {

/// The JUnit document of a run, written when it finishes to standard output, to files, or both.
class JunitReporter final : public Reporter {
public:
    JunitReporter(const Console* console, ReportTargets targets)
        : console_(console), targets_(std::move(targets)) {}

    void suite_started(const SuiteStart& start) override {
        started_ = std::chrono::system_clock::now();
        shuffle_seed_ = start.shuffle_seed;
    }

    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        const std::string document =
            junit_document({.name = targets_.suite_name,
                            .selected = targets_.selected,
                            .started = started_,
                            .lookups = nullptr,
                            .shuffle_seed = shuffle_seed_},
                           results, tally);
        if (console_ != nullptr) {
            console_->write_out(document);
        }
        for (const std::string& path : targets_.junit_files) {
            if (auto written = write_file(path, document, targets_.scratch_directory); !written) {
                errors_ +=
                    "error: the JUnit report could not be written: " + terminal_safe(written.error()) + "\n";
            }
        }
    }

    [[nodiscard]] std::string errors() const override { return errors_; }

private:
    const Console* console_;
    ReportTargets targets_;
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    std::optional<std::uint64_t> shuffle_seed_;
    std::string errors_;
};

} // namespace

std::unique_ptr<Reporter> make_junit_reporter(const Console* console, ReportTargets targets) {
    return std::make_unique<JunitReporter>(console, std::move(targets));
}

} // namespace harness::detail
