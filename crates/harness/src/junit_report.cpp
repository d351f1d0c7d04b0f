/*
 * Builds a JUnit XML report in memory and, as a separate step, puts a text at a path by writing a
 * temporary file and renaming it. The document lists the selected checks in their order, whether
 * or not they have a result, so a run that ended early still accounts for them. Its totals are
 * counted from the same pairing of checks and results that the test cases are written from. File
 * errors come back as messages that name the path, and the temporary file is removed on the way
 * out.
 */
#include "junit_report.hpp"

#include "xml.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

constexpr int case_time_decimals = 6;

// The leading space lets calls follow an element name or one another directly. Only the value is
// escaped, so the name must already be valid XML.
std::string attribute(std::string_view name, std::string_view value) {
    std::string text = " ";
    text += name;
    text += "=\"";
    append_xml(text, value, XmlPlace::Attribute);
    text += '"';
    return text;
}

/// Returns `time` as an ISO 8601 timestamp in UTC, whatever the locale and time zone.
std::string timestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // The conversion fails when the year does not fit in the fields of tm; the epoch then stands
    // in, so that the attribute still holds a well-formed timestamp.
    if (::gmtime_r(&seconds, &parts) == nullptr) {
        return "1970-01-01T00:00:00Z";
    }
    // A four-digit year takes 20 characters, which leaves room for a longer one.
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return {text.data(), length};
}

/// Whether a failure of `kind` is an error of the run rather than the check's own failure.
bool is_error(FailureKind kind) {
    return kind != FailureKind::Failure;
}

// A null result means that the check has no record: it gets a time of zero and an error element,
// and the function returns early with the element closed.
void append_case(std::string& out, const JunitSuite& suite, const Check& check, const CheckResult* result) {
    out += "    <testcase";
    out += attribute("name", check.name);
    out += attribute("classname", suite.name);
    out += attribute("time", seconds(result == nullptr ? std::chrono::nanoseconds{} : result->duration,
                                     case_time_decimals));
    out += attribute("file", check.source_file);
    out += attribute("line", std::to_string(check.start_line));
    if (result == nullptr) {
        out += ">\n      <error message=\"not run: the run ended before it\" type=\"not_run\"/>\n    "
               "</testcase>\n";
        return;
    }
    out += ">\n";
    switch (result->verdict) {
    case Verdict::Passed:
        break;
    case Verdict::Ignored:
        out += "      <skipped";
        if (check.ignore_reason && !check.ignore_reason->empty()) {
            out += attribute("message", *check.ignore_reason);
        }
        out += "/>\n";
        break;
    case Verdict::Failed: {
        // The counters in junit_document use the same test, so the errors and failures totals
        // agree with the elements written here.
        const bool error = is_error(result->failure_kind);
        const std::string_view element = error ? "error" : "failure";
        out += "      <";
        out += element;
        out += attribute("message", failure_message(*result));
        out += attribute("type", failure_kind_name(result->failure_kind));
        out += '>';
        append_xml(out, result->report, XmlPlace::Text);
        out += "</";
        out += element;
        out += ">\n";
        break;
    }
    }
    // Output is kept for every verdict, after the element that tells the verdict.
    if (!result->output.empty()) {
        out += "      <system-out>";
        append_xml(out, result->output, XmlPlace::Text);
        out += "</system-out>\n";
    }
    out += "    </testcase>\n";
}

} // namespace

std::string junit_document(const JunitSuite& suite, std::span<const CheckResult> results,
                           const Tally& tally) {
    // Runs parallel to suite.selected: a slot that stays null marks a check without a result. The
    // pointers refer into results, so nothing is copied.
    std::vector<const CheckResult*> by_check(suite.selected.size(), nullptr);
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
    for (const CheckResult& result : results) {
        for (std::size_t index = 0; index < suite.selected.size(); ++index) {
            // Checks are matched by address, not by name. The null test lets a check that was
            // selected twice take two results: with A, B, A selected and two results for A, the
            // first fills slot 0 and the second slot 2. A result that matches no free slot is left
            // out.
            if (suite.selected[index] == result.check && by_check[index] == nullptr) {
                by_check[index] = &result;
                break;
            }
        }
    }
    for (const CheckResult* result : by_check) {
        if (result == nullptr) {
            // Counts the error element that append_case writes for a check without a result. With
            // 5 checks selected and 3 results, one of them a plain failure, the totals are 5
            // tests, 1 failure and 2 errors.
            ++errors;
        } else if (result->verdict == Verdict::Ignored) {
            ++skipped;
        } else if (result->verdict == Verdict::Failed) {
            // The conditional yields a reference to one of the two counters, and the increment
            // acts on that one.
            ++(is_error(result->failure_kind) ? errors : failures);
        }
    }
    const std::string count = std::to_string(suite.selected.size());
    const std::string time = seconds(tally.duration, case_time_decimals);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
    // The document holds a single suite, so the outer element repeats its totals; only the inner
    // one carries the timestamp.
    out += attribute("name", suite.name) + attribute("tests", count) +
           attribute("failures", std::to_string(failures)) + attribute("errors", std::to_string(errors)) +
           attribute("skipped", std::to_string(skipped)) + attribute("time", time) + ">\n  <testsuite";
    out += attribute("name", suite.name) + attribute("tests", count) +
           attribute("failures", std::to_string(failures)) + attribute("errors", std::to_string(errors)) +
           attribute("skipped", std::to_string(skipped)) + attribute("time", time) +
           attribute("timestamp", timestamp(suite.started)) + ">\n";
    for (std::size_t index = 0; index < suite.selected.size(); ++index) {
        append_case(out, suite, *suite.selected[index], by_check[index]);
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

namespace {

// Reads errno, so callers build the message before they close or unlink anything, as those calls
// may overwrite it.
std::string system_error(std::string_view what, std::string_view path) {
    return std::string(what) + " " + std::string(path) + ": " + std::strerror(errno);
}

// For example, "report.xml" gives ".", "/report.xml" gives "/" and "out/report.xml" gives "out".
// The root is a case of its own because cutting at slash 0 would leave an empty path.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// Writes `document` to a new temporary file in `directory` and returns its path.
std::expected<std::string, std::string> write_temporary(const std::string& directory,
                                                        std::string_view document) {
    std::string name = directory + "/.harness-report-XXXXXX";
    // Replaces the X characters in place, so from here on name is the path of the real file. The
    // flag closes the descriptor in any program that the process executes.
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(system_error("cannot create a file in", directory));
    }
    while (!document.empty()) {
        // A write may take only part of the data: if 4096 of 10000 bytes are taken, the loop goes
        // on with the remaining 5904. An interrupted call is repeated, and a result of zero counts
        // as a failure so that the loop cannot spin.
        const ssize_t written = ::write(descriptor, document.data(), document.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            std::string error = system_error("cannot write", name);
            ::close(descriptor);
            ::unlink(name.c_str());
            return std::unexpected(std::move(error));
        }
        document.remove_prefix(static_cast<std::size_t>(written));
    }
    // mkostemp makes the file readable by its owner alone; a report is for every reader of the directory.
    constexpr mode_t report_mode = 0644;
    ::fchmod(descriptor, report_mode);
    // Some file systems report a failed write only on close, so an error here discards the file as
    // well.
    if (::close(descriptor) != 0) {
        std::string error = system_error("cannot write", name);
        ::unlink(name.c_str());
        return std::unexpected(std::move(error));
    }
    return name;
}

} // namespace

std::expected<void, std::string> write_file_atomically(const std::string& path, std::string_view document,
                                                       std::string_view scratch_directory) {
    const std::string beside = directory_of(path);
    auto temporary =
        write_temporary(scratch_directory.empty() ? beside : std::string(scratch_directory), document);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    // A rename replaces an existing target in one step, so a reader opens either the old report or
    // the complete new one.
    if (::rename(temporary->c_str(), path.c_str()) == 0) {
        return {};
    }
    // Only a rename across file systems is worth a second attempt; any other error would stay the
    // same.
    if (errno != EXDEV) {
        std::string error = system_error("cannot rename a file to", path);
        ::unlink(temporary->c_str());
        return std::unexpected(std::move(error));
    }
    // The scratch directory is on another file system: only a file beside the target renames atomically.
    ::unlink(temporary->c_str());
    // Writes the document again from the start: write_temporary consumed only its own copy of the
    // view.
    auto moved = write_temporary(beside, document);
    if (!moved) {
        return std::unexpected(moved.error());
    }
    if (::rename(moved->c_str(), path.c_str()) != 0) {
        std::string error = system_error("cannot rename a file to", path);
        ::unlink(moved->c_str());
        return std::unexpected(std::move(error));
    }
    return {};
}

} // namespace harness::detail
