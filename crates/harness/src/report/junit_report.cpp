#include "report/reporter.hpp"

#include "report/attempts.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"
#include "text/utf8.hpp"

#include <algorithm>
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

/// Appends ` NAME="VALUE"` in place: a large document is made of many.
std::string& append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out.append(" ").append(name).append("=\"");
    append_xml(out, value, true);
    return out += '"';
}

std::string attribute(std::string_view name, std::string_view value) {
    std::string text;
    return append_attribute(text, name, value);
}

/// Returns `time` as an ISO 8601 timestamp in UTC, whatever the locale and time zone.
std::string timestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    std::array<char, 32> text{};
    const std::size_t length = ::gmtime_r(&seconds, &parts) == nullptr
                                   ? 0
                                   : std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return length == 0 ? "1970-01-01T00:00:00Z" : std::string(text.data(), length);
}

/// Appends the element `name` (`failure`, `error`, ...) with its `message` and `type`, holding `text`.
void append_element(std::string& out, std::string_view name, std::string_view message, std::string_view type,
                    std::string_view text) {
    out += "      <" + std::string(name) + attribute("message", message) + attribute("type", type) + ">";
    append_xml(out, text, false);
    out += "</" + std::string(name) + ">\n";
}

/// Appends the case of `check`; `classname` and `file` are its attributes escaped already, shared by many
/// cases. A check without a result is one the run never reached, skipped for `not_started` when given.
void append_case(std::string& out, const std::string& classname, const std::string& file, const Check& check,
                 const CheckResult* result, const std::optional<std::string>& not_started) {
    append_attribute(out += "    <testcase", "name", check.name) += classname;
    append_attribute(
        out, "time",
        seconds(result == nullptr ? std::chrono::nanoseconds{} : result->duration, case_time_decimals));
    append_attribute(out += file, "line", std::to_string(check.start_line)) += ">\n";
    if (result == nullptr && not_started) {
        out += "      <skipped" + attribute("message", *not_started) + "/>\n";
    } else if (result == nullptr) {
        out += "      <error message=\"not run: the run ended before it\" type=\"not_run\"/>\n";
    } else if (result->verdict == Verdict::Passed) {
        // A flaky check passed: each failed attempt before it, as the JUnit consumers that know retries
        // read it.
        for (const CheckResult& attempt : result->failed_attempts()) {
            append_element(out, "flakyFailure", failure_message(attempt),
                           failure_kind_name(attempt.failure_kind), attempt.report());
        }
    } else if (result->verdict == Verdict::Ignored) {
        const std::optional<std::string_view> reason = ignored_reason(*result);
        out += "      <skipped" + (reason ? attribute("message", *reason) : std::string()) + "/>\n";
    } else {
        append_element(out, result->failure_kind == FailureKind::Failure ? "failure" : "error",
                       failure_message(*result), failure_kind_name(result->failure_kind),
                       attempts_report(*result));
    }
    if (result != nullptr && !result->output().empty()) {
        out += "      <system-out>";
        append_xml(out, result->output(), false);
        out += "</system-out>\n";
    }
    out += "    </testcase>\n";
}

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
        const FailureLimit* limit = targets_.failure_limit;
        std::optional<std::string> not_started;
        if (limit != nullptr && limit->reached()) {
            not_started = "not run: the run reached its limit of " +
                          counted(limit->limit(), "failed check", "failed checks");
        }
        const std::string document = junit_document({.name = targets_.suite_name,
                                                     .selected = targets_.selected,
                                                     .started = started_,
                                                     .shuffle_seed = shuffle_seed_,
                                                     .not_started_reason = std::move(not_started)},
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
    // Null when the document isn't wanted on the console; otherwise the console must outlive the
    // reporter.
    const Console* console_;
    ReportTargets targets_;
    // Replaced in `suite_started`; the construction time stands in if the suite finishes without
    // having started.
    std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
    std::optional<std::uint64_t> shuffle_seed_;
    std::string errors_;
};

} // namespace

void append_xml(std::string& out, std::string_view text, bool attribute) {
    constexpr std::string_view referenced = "&<>\"'\r\n\t";
    constexpr std::array<std::string_view, 8> references{"&amp;",  "&lt;",  "&gt;",  "&quot;",
                                                         "&apos;", "&#13;", "&#10;", "&#9;"};
    constexpr std::size_t kept_in_text = 6; // a newline and a tab stand for themselves in text
    const auto plain = [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 0x20 && code < 0x7f && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most text needs no escape: each run of plain printable ASCII goes in one append.
        const std::size_t start = i;
        while (i < text.size() && plain(text[i])) {
            ++i;
        }
        out.append(text, start, i - start);
        if (i == text.size()) {
            break;
        }
        const char byte = text[i];
        const auto code = static_cast<unsigned char>(byte);
        if (const std::size_t at = referenced.find(byte);
            at != std::string_view::npos && (attribute || at < kept_in_text)) {
            out += references.at(at);
        } else if (code >= 0x80 || (code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7f) {
            const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text.substr(i)), 1);
            append_terminal_safe(out, text.substr(i, length), Newlines::Kept);
            i += length - 1;
        } else {
            out += byte;
        }
        if (byte == '\n' && !attribute) {
            // A document on the standard output is read by a CI runner too: a line of text that would
            // begin a workflow command gets its first byte as a character reference, which XML reads
            // back as the byte.
            if (const std::size_t command = workflow_command_at(text, i + 1);
                command != std::string_view::npos) {
                append_xml(out, text.substr(i + 1, command - i - 1), attribute);
                out += "&#" + std::to_string(static_cast<int>(text[command])) + ";";
                i = command;
            }
        }
    }
}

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
    std::size_t uncounted = 0;
    std::size_t& lookups = suite.lookups != nullptr ? *suite.lookups : uncounted;
    for (std::size_t index = suite.selected.size(); index-- > 0;) {
        ++lookups;
        const auto [place, added] = first_open.try_emplace(suite.selected[index], index);
        if (!added) {
            next_place[index] = std::exchange(place->second, index);
        }
    }
    for (const CheckResult& result : results) {
        ++lookups;
        if (const auto place = first_open.find(result.check);
            place != first_open.end() && place->second != none) {
            by_check[place->second] = &result;
            place->second = next_place[place->second];
        }
    }
    // What failed the run beside its checks is one more case, an error, so that the counts say the run
    // failed and the document says why.
    const bool run_failed = !tally.run_errors.empty();
    std::size_t failures = 0;
    std::size_t errors = run_failed ? 1 : 0;
    std::size_t skipped = 0;
    for (const CheckResult* result : by_check) {
        if (result == nullptr) {
            ++(suite.not_started_reason ? skipped : errors);
        } else if (result->verdict == Verdict::Ignored) {
            ++skipped;
        } else if (result->verdict == Verdict::Failed) {
            ++(result->failure_kind == FailureKind::Failure ? failures : errors);
        }
    }
    const std::string name = attribute("name", suite.name);
    const std::string counts =
        attribute("tests", std::to_string(suite.selected.size() + (run_failed ? 1 : 0))) +
        attribute("failures", std::to_string(failures)) + attribute("errors", std::to_string(errors)) +
        attribute("skipped", std::to_string(skipped)) +
        attribute("time", seconds(tally.duration, case_time_decimals));
    // About what a passing case takes, so that a large document grows without copying itself much.
    constexpr std::size_t case_size = 160;
    std::string out;
    out.reserve(suite.selected.size() * case_size);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" + name + counts + ">\n  <testsuite" +
           name + counts + attribute("timestamp", timestamp(suite.started)) + ">\n";
    if (suite.shuffle_seed) {
        out += "    <properties>\n      <property name=\"shuffle_seed\"" +
               attribute("value", std::to_string(*suite.shuffle_seed)) + "/>\n    </properties>\n";
    }
    const std::string classname = attribute("classname", suite.name);
    std::string_view file_path;
    std::string file;
    for (std::size_t index = 0; index < suite.selected.size(); ++index) {
        const Check& check = *suite.selected[index];
        if (index == 0 || check.source_file != file_path) {
            file_path = check.source_file;
            file = attribute("file", file_path);
        }
        append_case(out, classname, file, check, by_check[index], suite.not_started_reason);
    }
    if (run_failed) {
        out += "    <testcase" + attribute("name", "(run)") + classname +
               attribute("time", seconds(std::chrono::nanoseconds{}, case_time_decimals)) + ">\n";
        const std::string_view first = run_error_text(tally.run_errors.front());
        std::string text;
        for (const std::string& error : tally.run_errors) {
            text += error;
        }
        append_element(out, "error", first.substr(0, first.find('\n')), "run_error", text);
        out += "    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

std::unique_ptr<Reporter> make_junit_reporter(const Console* console, ReportTargets targets) {
    return std::make_unique<JunitReporter>(console, std::move(targets));
}

} // namespace harness::detail
