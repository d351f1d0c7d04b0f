// Drives the report fixture from outside: every hostile text in every field reaches every format in the
// form its table states (read back by a strict JSON and a strict XML parser, and by xmllint), terminal
// reports keep one line per result and no raw control byte, the JUnit document of every outcome holds
// element by element and as a real JUnit consumer counts it, report files never replace what stands at
// their path, partitions and shards run each check once.
#include "harness/harness.hpp"
#include "hostile.hpp"
#include "json_reader.hpp"
#include "launch.hpp"
#include "scratch.hpp"
#include "text.hpp"
#include "xml_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using harness_reports::Hostile;
using harness_reports::hostile_forms;
using harness_tests::EnvironmentChange;
using harness_tests::Finished;
using harness_tests::JsonValue;
using harness_tests::lines_of;
using harness_tests::XmlElement;

// The programs and the counting script are named by macros that the build has to define as string
// literals. The three fixtures are launched directly, while junit_counts is handed to the Python
// interpreter.
constexpr std::string_view fixture = HARNESS_REPORT_FIXTURE;
constexpr std::string_view junit_counts = HARNESS_JUNIT_COUNTS;
constexpr std::string_view retry_fixture = HARNESS_RETRY_FIXTURE;
constexpr std::string_view runner_fixture = HARNESS_RUNNER_FIXTURE;
// The reports' file fields are compared with this path exactly, so the fixture has to be compiled
// in a way that makes its source location read as this relative path.
constexpr std::string_view fixture_source = "crates/harness/tests/reports/report_fixture.cpp";
constexpr std::string_view system_python = "/usr/bin/python3";
constexpr int failure = harness::exit_failure;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer owns SIGSEGV and ends the crashing process with a status of its own instead.
constexpr bool sanitized = true;
#else
// When false, verify_cases asks for the exact message of a crash and compares the output of that
// case too.
constexpr bool sanitized = false;
#endif
constexpr int success = harness::exit_success;

/// The checks of the fixture that only fail or pass plainly: the five per hostile text and four outcomes.
constexpr std::size_t fields = 5;
// These are outcome_passes, outcome_fails, outcome_ignored and outcome_after_the_faults. The last
// one survives the filter --skip fault_ because its name holds "faults", not "fault_"; renaming it
// could silently change the counts below.
constexpr std::size_t plain_outcomes = 4;
// With 17 hostile texts this is 17 * 5 + 4 = 89, the number of checks left once the three faults
// are skipped. A new hostile text adds five without a change here, while a new plain outcome in
// the fixture needs plain_outcomes raised.
constexpr std::size_t plain_checks = (hostile_forms.size() * fields) + plain_outcomes;

// Labels are joined with +, which takes strings and literals but not views, so a view goes through
// here first.
std::string text(std::string_view view) {
    return std::string(view);
}

/// Returns the reason a parse failed, or nothing to add when it did not.
template <typename Parsed>
std::string error_of(const Parsed& parsed) {
    // An assertion's message is built even when the assertion holds, and error() may be called
    // only on a failed parse, so the test comes first.
    return parsed ? std::string() : parsed.error();
}

/// A directory of its own for one check's files, removed with everything in it when the check ends.
class ScratchDirectory {
public:
    // Only forms the path and creates nothing, so a check can pass it to the runner while the
    // place is still empty.
    [[nodiscard]] std::string file(std::string_view name) const { return folder_.file(name); }

    /// Returns the names of the entries in the directory, sorted.
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no set order, so the names are sorted before a
        // caller compares them with a fixed list.
        std::ranges::sort(names);
        return names;
    }

private:
    harness_tests::ScratchFolder folder_{"harness-reports"};
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file ends the check here with its path, instead of reading as an empty text that a
    // later comparison would report as wrong content.
    harness::assert_true(in.good(), "the file " + harness_tests::quoted(path) + " can be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    harness::assert_true(out.good(), "the file " + harness_tests::quoted(path) + " can be written");
}

// The span refers to the caller's argument list, whose elements live until the end of the calling
// expression, so it is good for this launch but must not be kept.
Finished run_fixture(std::initializer_list<std::string_view> arguments,
                     std::span<const EnvironmentChange> environment = {}) {
    return harness_tests::launch(fixture, std::span(arguments.begin(), arguments.size()),
                                 {.environment = environment});
}

// --- Terminal reports ---------------------------------------------------------------------------------

/// Returns the first byte sequence of `text` that a terminal may act on: a control byte but `\n` and
/// `\t`, DEL, a C1 control, a bidirectional control, a noncharacter, or a byte of invalid UTF-8; judged
/// by its bytes, independently of the runner's escaper.
std::optional<std::string> raw_hazard(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Newline and tab are let through because the expected forms keep them raw in places. A
        // carriage return is not: it could move the cursor back and overwrite the line, so the
        // return row has to arrive with a written-out backslash and r.
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            return "control byte " + std::to_string(byte) + " at " + std::to_string(at);
        }
        const std::string_view rest = text.substr(at);
        // The C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F, so the second byte
        // decides. C2 9F is reported, while C2 A0, the no-break space right after it, passes as
        // text.
        if (byte == 0xc2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) <= 0x9f) {
            return "a C1 control at " + std::to_string(at);
        }
        // A list of samples, not the whole of either class. It includes the two characters that
        // the bidi and nonchar rows use, so a report that let one of those through raw is caught
        // here.
        for (const std::string_view hidden : {"\xe2\x80\xae"sv, "\xe2\x80\xab"sv, "\xe2\x81\xa6"sv,
                                              "\xe2\x80\x8f"sv, "\xef\xbf\xbe"sv, "\xef\xbf\xbf"sv}) {
            if (rest.starts_with(hidden)) {
                return "a bidirectional control or noncharacter at " + std::to_string(at);
            }
        }
        // These bytes cannot occur in valid UTF-8: C0 and C1 would only begin overlong forms, F5
        // and above would go past U+10FFFF, and ED followed by A0 or more would encode a
        // surrogate. The overlong row C0 AF is caught by the first test, the surrogate row ED A0
        // 80 by the last.
        if (byte == 0xc0 || byte == 0xc1 || byte >= 0xf5 ||
            (byte == 0xed && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0xa0)) {
            return "invalid UTF-8 at " + std::to_string(at);
        }
        // F0 begins a sequence of four bytes. The truncated row has only F0 9F 98, so the text
        // either ends there, leaving three bytes, or goes on with something like a newline or a
        // quote, which is below 80 and no continuation byte.
        if (byte == 0xf0 && (rest.size() < 4 || static_cast<unsigned char>(rest[3]) < 0x80)) {
            return "a truncated sequence at " + std::to_string(at);
        }
    }
    return std::nullopt;
}

/// Returns the blocks of a terminal report: for each `---- NAME stdout ----` line, the lines after it up to
/// the next empty line, joined by newlines.
std::map<std::string, std::string> blocks_of(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> blocks;
    static const std::regex header("^---- (.*) stdout ----$");
    for (std::size_t at = 0; at < lines.size(); ++at) {
        std::smatch match;
        if (!std::regex_match(lines[at], match, header)) {
            continue;
        }
        std::string block;
        // The block ends at the first empty line, so an empty line inside captured output would
        // cut it short. The hostile texts hold none: the newline row gives two filled lines and
        // comes back joined as line1 and line2.
        for (std::size_t next = at + 1; next < lines.size() && !lines[next].empty(); ++next) {
            block += (block.empty() ? "" : "\n") + lines[next];
        }
        // A second block under the same name would be dropped by emplace, so it fails the check
        // instead of hiding behind the first.
        harness::assert_true(blocks.emplace(match[1].str(), block).second,
                             "one block for " + harness_tests::quoted(match[1].str()));
    }
    return blocks;
}

// Whole lines are compared, so a longer line that merely contains the text does not count. Callers
// ask for exactly one, which catches a repeated line as well as a lost one.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::ranges::count(lines, line));
}

// The reference points into the map, so the map has to outlive it.
const std::string& block_named(const std::map<std::string, std::string>& blocks, const std::string& name) {
    const auto found = blocks.find(name);
    harness::assert_true(found != blocks.end(), "the report has a block for " + harness_tests::quoted(name));
    return found->second;
}

/// The parts of a terminal report that pretty and terse share: the blocks of output and failures.
void verify_terminal_blocks(const std::vector<std::string>& lines) {
    const std::map<std::string, std::string> blocks = blocks_of(lines);
    for (const Hostile& hostile : hostile_forms) {
        const std::string id(hostile.id);
        const std::string message = block_named(blocks, "message_" + id);
        // Only the end of the message is compared, which leaves the source position in front of it
        // open. The search for a newline is what holds the newline row to one line: its text has
        // to appear with a written-out backslash and n.
        harness::assert_true(
            message.ends_with(": assertion failed: " + text(hostile.line)) &&
                message.find('\n') == std::string::npos,
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once a hostile text
            "the message of " + id + " on one line, escaped: " + message);
        const std::string operand = block_named(blocks, "operand_" + id);
        // The newlines around the left line tie the operand to a line of its own, followed
        // directly by the right one. The quotes belong to the rendering, so the tab row has to
        // show a backslash and t between quotes rather than a raw tab.
        harness::assert_true(
            operand.find("\n  left: " + text(hostile.operand) + "\n right: \"plain\"") != std::string::npos,
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once a hostile text
            "the operand of " + id + " rendered: " + operand);
        // Captured output uses the block form, which keeps newlines raw, where the message above
        // uses the line form. The two differ for the newline row only.
        harness::assert_eq(block_named(blocks, "output_" + id), hostile.block, "the output of " + id);
    }
}

void verify_no_hazard(std::string_view report, std::string_view what) {
    const std::optional<std::string> hazard = raw_hazard(report);
    harness::assert_true(!hazard,
                         std::string(what) + " holds nothing a terminal acts on: " + hazard.value_or(""));
}

/// Returns whether a CI runner takes `line` as a workflow command: after the white space it trims (ASCII
/// and Unicode's, of which the fixture's texts use the no-break and the ideographic space), `::` or the
/// legacy form's `##[`.
bool begins_workflow_command(std::string_view line) {
    while (true) {
        if (line.starts_with(' ') || line.starts_with('\t')) {
            line.remove_prefix(1);
        } else if (line.starts_with("\xc2\xa0"sv)) {
            line.remove_prefix(2);
        } else if (line.starts_with("\xe3\x80\x80"sv)) {
            line.remove_prefix(3);
        } else {
            return line.starts_with("::") || line.starts_with("##[");
        }
    }
}

/// Fails naming the first line of `report` that a CI runner would take as a workflow command.
void verify_no_workflow_command(std::string_view report, std::string_view what) {
    for (const std::string& line : lines_of(text(report))) {
        harness::assert_true(!begins_workflow_command(line),
                             std::string(what) + " begins no line with a workflow command: " + line);
    }
}

void the_pretty_report_escapes_every_hostile_text_and_keeps_one_line_per_result() {
    const Finished finished = run_fixture({"--test-threads", "1", "--show-output", "--skip", "fault_"});
    harness::assert_eq(finished.status, failure, "exit status");
    verify_no_hazard(finished.out, "the pretty report");
    verify_no_workflow_command(finished.out, "the pretty report");
    const std::vector<std::string> lines = lines_of(finished.out);
    harness::assert_eq(count_of(lines, "running " + std::to_string(plain_checks) + " tests"), 1U,
                       "the count");
    const auto results = std::ranges::count_if(lines, [](const std::string& line) {
        return line.starts_with("test ") && line.find(" ... ") != std::string::npos;
    });
    harness::assert_eq(results, plain_checks, "one result line per check");
    for (const Hostile& hostile : hostile_forms) {
        const std::string id(hostile.id);
        harness::assert_eq(count_of(lines, "test name_" + id + "_" + text(hostile.line) + " ... ok"), 1U,
                           "the result line of the name " + id);
        harness::assert_eq(count_of(lines, "test reason_" + id + " ... ignored, " + text(hostile.line)), 1U,
                           "the result line of the reason " + id);
        harness::assert_eq(count_of(lines, "    name_" + id + "_" + text(hostile.line)), 1U,
                           "the name " + id + " among the successes");
        for (const std::string_view field : {"message_", "operand_"}) {
            harness::assert_eq(count_of(lines, "test " + text(field) + id + " ... FAILED"), 1U,
                               "the result line of " + text(field) + id);
        }
    }
    verify_terminal_blocks(lines);
}

void the_terse_report_escapes_every_hostile_text_and_shows_one_mark_per_check() {
    const Finished finished = run_fixture({"-q", "--test-threads", "1", "--show-output", "--skip", "fault_"});
    harness::assert_eq(finished.status, failure, "exit status");
    verify_no_hazard(finished.out, "the terse report");
    verify_no_workflow_command(finished.out, "the terse report");
    const std::vector<std::string> lines = lines_of(finished.out);
    harness::assert_true(lines.size() > 3, "a terse report has its lines");
    const std::string& marks = lines[2];
    harness::assert_eq(marks.size(), plain_checks, "one mark per check: " + marks);
    harness::assert_true(marks.find_first_not_of(".Fi") == std::string::npos, "marks only: " + marks);
    for (const Hostile& hostile : hostile_forms) {
        harness::assert_eq(count_of(lines, "    name_" + text(hostile.id) + "_" + text(hostile.line)), 1U,
                           "the name " + text(hostile.id) + " among the successes");
    }
    verify_terminal_blocks(lines);
}

void the_nocapture_run_passes_output_through_untouched() {
    // The check writes a bell and an escape sequence, and without capturing these bytes have to
    // come out raw. Naming this one check exactly also keeps the failing ones out, so the run ends
    // with success.
    const Finished finished = run_fixture({"--nocapture", "--test-threads", "1", "--exact", "output_escape"});
    harness::assert_eq(finished.status, success, "exit status");
    harness::assert_true(finished.out.find("bell\a esc\x1b[2J") != std::string::npos,
                         "the output as the check wrote it");
}

// --- JSON -------------------------------------------------------------------------------------------

const std::string& json_text(const JsonValue& object, std::string_view key, std::string_view where) {
    // A key that is absent and a key that holds another type both fail here, so the access below
    // cannot throw. The text returned belongs to the object and lives as long as it does.
    const JsonValue* member = object.member(key);
    harness::assert_true(member != nullptr && std::holds_alternative<std::string>(member->data),
                         text(where) + " has the text " + text(key));
    return std::get<std::string>(member->data);
}

void the_json_events_carry_every_hostile_text_and_the_failure_fields() {
    const Finished finished =
        run_fixture({"--format", "json", "--test-threads", "1", "--show-output", "--skip", "fault_"});
    harness::assert_eq(finished.status, failure, "exit status");
    std::map<std::string, JsonValue> finished_events;
    const std::vector<std::string> lines = lines_of(finished.out);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        auto value = harness_tests::parse_json(lines[at]);
        harness::assert_true(value.has_value(), "each line is strict JSON: " + error_of(value));
        const JsonValue* schema = value->member("schema");
        // Equality of the two conditions covers both directions: the first line must have the
        // version and the later ones must not.
        harness::assert_eq(schema != nullptr, at == 0, "a schema version on the first event only");
        // Started events are left out because they carry the same name as the result that follows.
        // The map keeps the first entry for a key, so a started event would take the place of its
        // result.
        if (json_text(*value, "type", "an event") == "test" &&
            json_text(*value, "event", "an event") != "started") {
            // The name is copied out before the event is moved. Arguments are evaluated in no set
            // order, so reading it inside the call could find an event that was already moved
            // from.
            std::string name = json_text(*value, "name", "a result");
            finished_events.emplace(std::move(name), std::move(*value));
        }
    }
    // The map is keyed by name, so 89 entries also prove that no two results share a name.
    harness::assert_eq(finished_events.size(), plain_checks, "one result per check");
    const auto event = [&](const std::string& name) -> const JsonValue& {
        const auto found = finished_events.find(name);
        harness::assert_true(found != finished_events.end(), "a result for " + harness_tests::quoted(name));
        return found->second;
    };
    for (const Hostile& hostile : hostile_forms) {
        const std::string id(hostile.id);
        // Text that is valid UTF-8 has to read back unchanged, controls included. Invalid bytes
        // cannot stand in JSON, so each is replaced by U+FFFD: the overlong row's two bytes come
        // back as two replacement characters.
        harness::assert_true(finished_events.contains("name_" + id + "_" + text(hostile.json)),
                             "the name " + id + " reads back");
        harness::assert_eq(json_text(event("reason_" + id), "reason", id), hostile.json, "the reason " + id);

        const JsonValue& message = event("message_" + id);
        harness::assert_eq(json_text(message, "message", id), hostile.json, "the message " + id);
        harness::assert_true(
            json_text(message, "report", id).ends_with(": assertion failed: " + text(hostile.line)),
            "the rendered report of " + id);
        harness::assert_eq(json_text(message, "file", id), fixture_source, "the file of " + id);
        harness::assert_eq(json_text(message, "failure_kind", id), "failure", "the failure kind of " + id);
        harness::assert_true(message.member("left") == nullptr, "a truth assertion has no operands");
        for (const std::string_view position : {"line", "column"}) {
            const JsonValue* number = message.member(position);
            // The reader holds JSON numbers as double. A position counts from 1, so zero would
            // mean that it was never filled in.
            harness::assert_true(number != nullptr && std::holds_alternative<double>(number->data) &&
                                     std::get<double>(number->data) > 0,
                                 "the " + text(position) + " of " + id);
        }

        const JsonValue& operand = event("operand_" + id);
        // Operands are rendered before they are encoded, so what reads back is the quoted form,
        // not the raw text.
        harness::assert_eq(json_text(operand, "left", id), hostile.operand, "the left operand " + id);
        harness::assert_eq(json_text(operand, "right", id), "\"plain\"", "the right operand " + id);
        // The field has to be present and empty; an event that leaves it out fails inside
        // json_text.
        harness::assert_eq(json_text(operand, "message", id), "", "an assertion without a message");

        harness::assert_eq(json_text(event("output_" + id), "stdout", id), hostile.json, "the output " + id);
    }
}

void the_json_listing_carries_the_schema_and_the_ignore_reasons() {
    const Finished finished = run_fixture({"--list", "--format", "json", "reason_"});
    harness::assert_eq(finished.status, success, "exit status");
    const std::vector<std::string> lines = lines_of(finished.out);
    // The filter selects the 17 reason_ checks, and one line for the suite closes the listing, 18
    // in all. The loop leaves that last line alone.
    harness::assert_eq(lines.size(), hostile_forms.size() + 1, "a line per check and the suite's");
    for (std::size_t at = 0; at < hostile_forms.size(); ++at) {
        auto value = harness_tests::parse_json(lines[at]);
        harness::assert_true(value.has_value(), "each line is strict JSON: " + error_of(value));
        harness::assert_eq(value->member("schema") != nullptr, at == 0, "a schema version on the first line");
        // Line and row share an index, so this also holds the listing to the order of the table.
        harness::assert_eq(json_text(*value, "reason", "a listed check"), hostile_forms[at].json,
                           "the reason " + text(hostile_forms[at].id));
    }
}

// --- JUnit ------------------------------------------------------------------------------------------

/// Returns whether xmllint, the strict parser of libxml2, takes `path` as well-formed XML.
void verify_xmllint(const std::string& path) {
    // Ends the check when xmllint objects, and gives back no value. The option --noout keeps it
    // from printing the tree, and the empty error stream is asked for as well as the status, so
    // that a mere warning fails too.
    const Finished linted = harness_tests::launch("/usr/bin/xmllint", {"--noout", path});
    harness::assert_eq(linted.status, success, "xmllint accepts the document: " + linted.err);
    harness::assert_eq(linted.err, "", "xmllint has nothing to say");
}

// The caller has to keep the returned root: only_suite, only_child and cases_by_name hand out
// references and pointers into it.
XmlElement parsed_xml(const std::string& document) {
    auto parsed = harness_tests::parse_xml(document);
    harness::assert_true(parsed.has_value(), "the document is well-formed: " + error_of(parsed));
    return std::move(*parsed);
}

const XmlElement& only_suite(const XmlElement& root) {
    // Other runs may add elements to a document later, but consumers find the counts through this
    // fixed shape of one root and one suite.
    harness::assert_eq(root.name, "testsuites", "the root");
    const std::vector<const XmlElement*> suites = root.children_named("testsuite");
    harness::assert_eq(suites.size(), 1U, "one suite per executable");
    return *suites.front();
}

std::string attribute(const XmlElement& element, std::string_view key) {
    const std::string* value = element.attribute(key);
    harness::assert_true(value != nullptr, "the element " + element.name + " has the attribute " + text(key));
    return *value;
}

const XmlElement& only_child(const XmlElement& element, std::string_view name) {
    const std::vector<const XmlElement*> found = element.children_named(name);
    // The label reads the element's name attribute even when the count is right, so this works
    // only for elements that have one, as suites and cases do.
    harness::assert_eq(found.size(), 1U, "one " + text(name) + " in " + attribute(element, "name"));
    return *found.front();
}

std::map<std::string, const XmlElement*> cases_by_name(const XmlElement& suite) {
    std::map<std::string, const XmlElement*> cases;
    for (const XmlElement* testcase : suite.children_named("testcase")) {
        // Two cases with one name would collapse into one entry, so the second fails here rather
        // than going missing.
        harness::assert_true(cases.emplace(attribute(*testcase, "name"), testcase).second,
                             "a case per check");
    }
    return cases;
}

void the_junit_document_carries_every_hostile_text_readably() {
    const ScratchDirectory scratch;
    const Finished finished = run_fixture({"--format", "junit", "--skip", "fault_"});
    harness::assert_eq(finished.status, failure, "exit status");
    verify_no_workflow_command(finished.out, "the JUnit document");
    const std::string path = scratch.file("report.xml");
    write_file(path, finished.out);
    verify_xmllint(path);
    const XmlElement root = parsed_xml(finished.out);
    const XmlElement& suite = only_suite(root);
    const std::map<std::string, const XmlElement*> cases = cases_by_name(suite);
    harness::assert_eq(cases.size(), plain_checks, "a case per check");
    const auto case_named = [&](const std::string& name) -> const XmlElement& {
        const auto found = cases.find(name);
        harness::assert_true(found != cases.end(), "a case for " + harness_tests::quoted(name));
        return *found->second;
    };
    for (const Hostile& hostile : hostile_forms) {
        const std::string id(hostile.id);
        const XmlElement& named = case_named("name_" + id + "_" + text(hostile.xml));
        harness::assert_true(named.children.empty(), "a passing case has nothing inside");
        harness::assert_eq(attribute(only_child(case_named("reason_" + id), "skipped"), "message"),
                           hostile.xml, "the reason " + id);
        const XmlElement& message = only_child(case_named("message_" + id), "failure");
        harness::assert_eq(attribute(message, "message"), hostile.xml, "the message " + id);
        harness::assert_true(message.text.ends_with(": assertion failed: " + text(hostile.line)),
                             "the report of " + id + ": " + message.text);
        const XmlElement& operand = only_child(case_named("operand_" + id), "failure");
        harness::assert_true(operand.text.find("\n  left: " + text(hostile.operand) + "\n") !=
                                 std::string::npos,
                             "the operand of " + id + ": " + operand.text);
        harness::assert_eq(only_child(case_named("output_" + id), "system-out").text, hostile.xml,
                           "the output " + id);
    }
}

struct JunitCounts {
    std::size_t tests;
    std::size_t failures;
    std::size_t errors;
    std::size_t skipped;
};

void verify_suite_counts(const XmlElement& root, const JunitCounts& counts) {
    // The root sums up its suites and there is only one, so both elements have to show the same
    // numbers.
    for (const XmlElement* element : {&root, &only_suite(root)}) {
        harness::assert_eq(attribute(*element, "tests"), std::to_string(counts.tests),
                           element->name + " tests");
        harness::assert_eq(attribute(*element, "failures"), std::to_string(counts.failures),
                           element->name + " failures");
        harness::assert_eq(attribute(*element, "errors"), std::to_string(counts.errors),
                           element->name + " errors");
        harness::assert_eq(attribute(*element, "skipped"), std::to_string(counts.skipped),
                           element->name + " skipped");
        harness::assert_true(std::regex_match(attribute(*element, "time"), std::regex("[0-9]+\\.[0-9]{6}")),
                             element->name + " time is seconds with a point, whatever the locale");
    }
}

/// Checks the cases of `suite` in order: the name, the class name, the file, a line and a time each, and
/// the one element inside that `expected` names with its message (none: a passing case).
struct ExpectedCase {
    std::string_view name;
    // Left empty for a passing case; the message and the type are then not looked at.
    std::string_view element{};
    std::string_view message{};
    // Left empty where the type is not compared, as for a skipped case.
    std::string_view type{};
    // An empty value matches both a case without a system-out element and one whose element is
    // empty.
    std::string_view output{};
    /// Under a sanitizer, which may end a crash its own way: the start of the message in place of `message`.
    std::string_view sanitized_message{};
};

void verify_cases(const XmlElement& suite, std::span<const ExpectedCase> expected) {
    const std::vector<const XmlElement*> cases = suite.children_named("testcase");
    // Checked first because the loop uses one index for both lists.
    harness::assert_eq(cases.size(), expected.size(), "a case per selected check");
    for (std::size_t at = 0; at < cases.size(); ++at) {
        const XmlElement& testcase = *cases[at];
        const ExpectedCase& want = expected[at];
        const std::string name(want.name);
        harness::assert_eq(attribute(testcase, "name"), want.name, "the case's name, in order");
        harness::assert_eq(attribute(testcase, "classname"), "harness_report_fixture",
                           "the class of " + name);
        harness::assert_eq(attribute(testcase, "file"), fixture_source, "the file of " + name);
        harness::assert_true(std::regex_match(attribute(testcase, "line"), std::regex("[1-9][0-9]*")),
                             "the line of " + name);
        harness::assert_true(std::regex_match(attribute(testcase, "time"), std::regex("[0-9]+\\.[0-9]{6}")),
                             "the time of " + name);
        std::vector<std::string> kinds;
        for (const XmlElement& child : testcase.children) {
            // Output may stand beside any outcome, so it is left out of the kinds and compared on
            // its own further down. A passing case with output therefore still counts as holding
            // nothing.
            if (child.name != "system-out") {
                kinds.push_back(child.name);
            }
        }
        harness::assert_eq(kinds,
                           want.element.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{text(want.element)},
                           "what the case of " + name + " holds");
        if (!want.element.empty()) {
            const XmlElement& verdict = only_child(testcase, want.element);
            // Only a case that gives a sanitized_message is treated differently, and only in a
            // sanitizer build; the other cases keep their exact message there too.
            if (sanitized && !want.sanitized_message.empty()) {
                harness::assert_true(attribute(verdict, "message").starts_with(want.sanitized_message),
                                     "the message of " + name + ": " + attribute(verdict, "message"));
            } else {
                harness::assert_eq(attribute(verdict, "message"), want.message, "the message of " + name);
            }
            if (!want.type.empty()) {
                harness::assert_eq(attribute(verdict, "type"), want.type, "the type of " + name);
            }
        }
        const std::vector<const XmlElement*> output = testcase.children_named("system-out");
        if (sanitized && !want.sanitized_message.empty()) {
            // The sanitizer's own report of the crash is the output there.
            continue;
        }
        harness::assert_eq(output.empty() ? std::string() : output.front()->text, want.output,
                           "the output of " + name);
    }
}

/// Runs the system's JUnit consumer over `path` and returns what it printed, `key value` a line.
std::map<std::string, std::string> consumer_counts(const std::string& path) {
    // Importing the module first separates a missing package from a document that the consumer
    // cannot read; both would otherwise show up as a failed script.
    const Finished probe = harness_tests::launch(system_python, {"-c", "import junitparser"});
    harness::assert_eq(probe.status, success,
                       "python3-junitparser is installed (the tests' CMake installs it through "
                       ".ci/install-packages): " +
                           probe.err);
    const Finished read = harness_tests::launch(system_python, {junit_counts, path});
    harness::assert_eq(read.status, success, "junitparser reads the document: " + read.err);
    std::map<std::string, std::string> counts;
    for (const std::string& line : lines_of(read.out)) {
        const std::size_t space = line.find(' ');
        // Splits at the first space only, so "tests 5" gives the key tests with the value 5 and a
        // value may hold spaces itself. A line without a space becomes a key with an empty value.
        counts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return counts;
}

void the_isolated_junit_file_holds_every_outcome_for_a_junit_consumer() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("junit.xml");
    const Finished finished =
        run_fixture({"--isolate", "--timeout", "0.5", "--junit", path, "--exact", "outcome_passes",
                     "outcome_fails", "outcome_ignored", "fault_crashes", "fault_hangs"});
    harness::assert_eq(finished.status, failure, "exit status");
    harness::assert_true(finished.out.find("\ntest result: FAILED.") != std::string::npos,
                         "the human report beside the file");
    harness::assert_eq(scratch.entries(), std::vector<std::string>{"junit.xml"}, "the file and nothing else");
    verify_xmllint(path);
    const XmlElement root = parsed_xml(read_file(path));
    verify_suite_counts(root, {.tests = 5, .failures = 1, .errors = 2, .skipped = 1});
    const XmlElement& suite = only_suite(root);
    harness::assert_eq(attribute(suite, "name"), "harness_report_fixture",
                       "the suite is named for the executable");
    harness::assert_true(
        std::regex_match(attribute(suite, "timestamp"),
                         std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")),
        "the timestamp");
    const std::array<ExpectedCase, 5> expected{
        ExpectedCase{.name = "outcome_passes", .output = "passing output\n"},
        ExpectedCase{
            .name = "outcome_fails", .element = "failure", .message = "sum of ones", .type = "failure"},
        ExpectedCase{.name = "outcome_ignored", .element = "skipped", .message = "needs a <network> & more"},
        ExpectedCase{.name = "fault_crashes",
                     .element = "error",
                     .message = "crashed: SIGSEGV (segmentation fault)",
                     .type = "crashed",
                     .sanitized_message = "exited with status "},
        ExpectedCase{
            .name = "fault_hangs", .element = "error", .message = "timed out after 0.5 s", .type = "timed_out"},
    };
    verify_cases(suite, expected);
    const XmlElement& failed = only_child(*suite.children_named("testcase")[1], "failure");
    harness::assert_true(failed.text.find("failed: sum of ones\n  left: 2\n right: 3") != std::string::npos,
                         "the whole report inside the failure: " + failed.text);

    const std::map<std::string, std::string> counts = consumer_counts(path);
    const std::map<std::string, std::string> expected_counts{
        {"suites", "1"},  {"name", "harness_report_fixture"},
        {"tests", "5"},   {"failures", "1"},
        {"errors", "2"},  {"skipped", "1"},
        {"cases", "5"},   {"failed", "1"},
        {"errored", "2"}, {"skipped_cases", "1"},
        {"passed", "1"}};
    harness::assert_eq(counts, expected_counts, "what junitparser counts");
}

/// What one case of a run with retries must hold: its failed attempts as `flakyFailure` elements (message
/// and type each) when it passed, or one `failure` whose text holds every attempt's report.
struct RetriedCase {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string_view>> flaky_failures;
    // Pieces of the failure's text that must follow one another in this order, with anything
    // allowed in between, such as the source positions.
    std::vector<std::string_view> failure_texts;
};

struct RetriedRun {
    std::string_view mode;
    std::vector<std::string_view> arguments;
    std::vector<RetriedCase> cases;
    // The number of passed cases as the consumer prints it, hence a text.
    std::string_view passed;
};

/// The cases of three rounds of `passes` and `fails_on_third_run`.
std::vector<RetriedCase> repeated_cases() {
    std::vector<RetriedCase> cases;
    for (int round = 1; round <= 3; ++round) {
        cases.push_back({.name = "passes", .flaky_failures = {}, .failure_texts = {}});
        cases.push_back({.name = "fails_on_third_run",
                         .flaky_failures = {},
                         .failure_texts = round == 3 ? std::vector<std::string_view>{": run 3 fails"}
                                                     : std::vector<std::string_view>{}});
    }
    return cases;
}

void a_junit_file_of_a_run_with_retries_shows_each_failed_attempt_to_a_junit_consumer() {
    const std::vector<RetriedRun> runs{
        {.mode = "in one process",
         .arguments = {"--retries", "2", "--test-threads", "1", "--exact", "passes", "fails_first_attempt",
                       "fails_two_attempts", "always_fails"},
         .cases = {{.name = "passes", .flaky_failures = {}, .failure_texts = {}},
                   {.name = "fails_first_attempt",
                    .flaky_failures = {{"attempt 1 fails", "failure"}},
                    .failure_texts = {}},
                   {.name = "fails_two_attempts",
                    .flaky_failures = {{"attempt 1 fails", "failure"}, {"attempt 2 fails", "failure"}},
                    .failure_texts = {}},
                   {.name = "always_fails",
                    .flaky_failures = {},
                    .failure_texts = {"attempt 1 of 3:\n", ": attempt 1 fails\nattempt 2 of 3:\n",
                                      ": attempt 2 fails\nattempt 3 of 3:\n", ": attempt 3 fails"}}},
         .passed = "3"},
        {.mode = "isolated",
         .arguments = {"--isolate", "--retries", "1", "--timeout", "0.5", "--test-threads", "2", "--exact",
                       "fails_first_attempt", "always_fails", "exits_on_first_attempt",
                       "hangs_on_first_attempt"},
         .cases = {{.name = "fails_first_attempt",
                    .flaky_failures = {{"attempt 1 fails", "failure"}},
                    .failure_texts = {}},
                   {.name = "always_fails",
                    .flaky_failures = {},
                    .failure_texts = {"attempt 1 of 2:\n", ": attempt 1 fails\nattempt 2 of 2:\n",
                                      ": attempt 2 fails"}},
                   {.name = "exits_on_first_attempt",
                    .flaky_failures = {{"exited with status 3 before finishing", "crashed"}},
                    .failure_texts = {}},
                   {.name = "hangs_on_first_attempt",
                    .flaky_failures = {{"timed out after 0.5 s", "timed_out"}},
                    .failure_texts = {}}},
         .passed = "3"},
        // Each round of `--repeat` has its own cases, each with that round's result (no round after the
        // first reads "not run"): the check that fails on its third run fails in the third round alone.
        {.mode = "repeated in one process",
         .arguments = {"--repeat", "3", "--test-threads", "1", "--exact", "passes", "fails_on_third_run"},
         .cases = repeated_cases(),
         .passed = "5"},
        {.mode = "repeated and isolated",
         .arguments = {"--isolate", "--repeat", "3", "--test-threads", "1", "--exact", "passes",
                       "fails_on_third_run"},
         .cases = repeated_cases(),
         .passed = "5"},
    };
    for (const RetriedRun& run : runs) {
        const std::string mode(run.mode);
        const ScratchDirectory scratch;
        const std::string path = scratch.file("junit.xml");
        std::vector<std::string_view> arguments = run.arguments;
        arguments.insert(arguments.begin(), {"--junit", path});
        const Finished finished = harness_tests::launch(retry_fixture, arguments);
        harness::assert_eq(finished.status, failure, mode + ": exit status");
        verify_xmllint(path);
        const XmlElement root = parsed_xml(read_file(path));
        verify_suite_counts(root, {.tests = run.cases.size(), .failures = 1, .errors = 0, .skipped = 0});
        const std::vector<const XmlElement*> testcases = only_suite(root).children_named("testcase");
        harness::assert_eq(testcases.size(), run.cases.size(), mode + ": one case per check");
        for (std::size_t at = 0; at < run.cases.size(); ++at) {
            const RetriedCase& want = run.cases[at];
            const XmlElement& testcase = *testcases[at];
            const std::string name = mode + ": " + std::string(want.name);
            harness::assert_eq(attribute(testcase, "name"), want.name, name);
            const std::vector<const XmlElement*> flaky = testcase.children_named("flakyFailure");
            harness::assert_eq(flaky.size(), want.flaky_failures.size(), name + ": flakyFailure elements");
            for (std::size_t attempt = 0; attempt < flaky.size(); ++attempt) {
                harness::assert_eq(attribute(*flaky[attempt], "message"), want.flaky_failures[attempt].first,
                                   name + ": the failed attempt's message");
                harness::assert_eq(attribute(*flaky[attempt], "type"), want.flaky_failures[attempt].second,
                                   name + ": the failed attempt's type");
                harness::assert_true(flaky[attempt]->text.ends_with(want.flaky_failures[attempt].first),
                                     name + ": the failed attempt's report: " + flaky[attempt]->text);
            }
            const std::vector<const XmlElement*> failed = testcase.children_named("failure");
            harness::assert_eq(failed.size(), want.failure_texts.empty() ? 0U : 1U,
                               name + ": failure elements");
            std::size_t from = 0;
            for (const std::string_view part : want.failure_texts) {
                const std::size_t found = failed.front()->text.find(part, from);
                harness::assert_true(found != std::string::npos, name + ": '" + std::string(part) +
                                                                     "' in order in " + failed.front()->text);
                from = found + part.size();
            }
        }
        const std::map<std::string, std::string> counts = consumer_counts(path);
        harness::assert_eq(counts.at("failed"), "1", mode + ": junitparser's failed cases");
        harness::assert_eq(counts.at("passed"), std::string(run.passed),
                           mode + ": junitparser's passed cases");
        harness::assert_eq(counts.at("errored"), "0", mode + ": junitparser's errored cases");
    }
}

void an_in_process_timeout_still_writes_the_junit_file_of_what_is_known() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("junit.xml");
    const Finished finished =
        run_fixture({"--test-threads", "1", "--timeout", "0.5", "--junit", path, "--exact", "outcome_passes",
                     "fault_hangs", "outcome_after_the_faults"});
    harness::assert_eq(finished.status, failure, "exit status");
    verify_xmllint(path);
    const XmlElement root = parsed_xml(read_file(path));
    verify_suite_counts(root, {.tests = 3, .failures = 0, .errors = 2, .skipped = 0});
    const std::array<ExpectedCase, 3> expected{
        ExpectedCase{.name = "outcome_passes", .output = "passing output\n"},
        ExpectedCase{
            .name = "fault_hangs", .element = "error", .message = "timed out after 0.5 s", .type = "timed_out"},
        ExpectedCase{.name = "outcome_after_the_faults",
                     .element = "error",
                     .message = "not run: the run ended before it",
                     .type = "not_run"},
    };
    verify_cases(only_suite(root), expected);
}

// `--fail-fast`: the checks it kept from starting are skipped, with the reason, in both modes.
void the_junit_file_skips_the_checks_that_the_failure_limit_kept_from_starting() {
    constexpr std::array<std::array<std::string_view, 2>, 2> modes{
        {{"--test-threads", "1"}, {"--isolate", "--test-threads=1"}}};
    for (const auto& [mode, threads] : modes) {
        const harness::Context context(text(mode));
        const ScratchDirectory scratch;
        const std::string path = scratch.file("junit.xml");
        const Finished finished =
            run_fixture({mode, threads, "--fail-fast", "--junit", path, "--exact", "outcome_fails",
                         "outcome_ignored", "outcome_after_the_faults"});
        harness::assert_eq(finished.status, failure, "exit status");
        verify_xmllint(path);
        const XmlElement root = parsed_xml(read_file(path));
        verify_suite_counts(root, {.tests = 3, .failures = 1, .errors = 0, .skipped = 2});
        constexpr std::string_view reason = "not run: the run reached its limit of 1 failed check";
        const std::array<ExpectedCase, 3> expected{
            ExpectedCase{
                .name = "outcome_fails", .element = "failure", .message = "sum of ones", .type = "failure"},
            ExpectedCase{.name = "outcome_ignored", .element = "skipped", .message = reason},
            ExpectedCase{.name = "outcome_after_the_faults", .element = "skipped", .message = reason},
        };
        verify_cases(only_suite(root), expected);
        const std::map<std::string, std::string> counts = consumer_counts(path);
        harness::assert_eq(counts.at("errored"), "0", "junitparser's errored cases");
        harness::assert_eq(counts.at("skipped_cases"), "2", "junitparser's skipped cases");
    }
}

void an_in_process_crash_leaves_no_part_of_a_junit_file() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("junit.xml");
    const Finished finished = run_fixture({"--junit", path, "--exact", "outcome_passes", "fault_crashes"});
    // The exact status is left open, since a crash may end the process by its signal or, in a
    // sanitizer build, with a status of the sanitizer's choosing.
    harness::assert_true(finished.status != success, "a crash fails the run");
    // An empty directory also rules out a temporary file, which would show if the report were
    // begun before the checks are done.
    harness::assert_eq(scratch.entries(), std::vector<std::string>{}, "neither the file nor a piece of it");
}

void a_junit_file_keeps_a_passing_run_passing_and_one_that_cannot_be_written_fails_it() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("junit.xml");
    const Finished passing = run_fixture({"--junit", path, "--exact", "outcome_passes"});
    harness::assert_eq(passing.status, success, "exit status of a passing run");
    harness::assert_eq(passing.err, "", "standard error of a passing run");
    verify_suite_counts(parsed_xml(read_file(path)), {.tests = 1, .failures = 0, .errors = 0, .skipped = 0});

    // The check itself passes, so the failing status can only come from the report that could not
    // be written.
    const Finished finished =
        run_fixture({"--junit", "/nonexistent/dir/junit.xml", "--exact", "outcome_passes"});
    harness::assert_eq(finished.status, failure, "exit status");
    harness::assert_true(finished.err.starts_with("error: the JUnit report could not be written: "),
                         "the reason: " + finished.err);
}

// --- What stands at a report file's path ----------------------------------------------------------------

/// What a case puts at the path the runner is given before the run; `report` in the case's directory.
enum class Place : std::uint8_t {
    Absent,            ///< Nothing.
    Regular,           ///< A file holding `old`, mode 0604.
    Link,              ///< A link to `target`, a file holding `old`, mode 0604.
    Chain,             ///< A link to `middle`, a link to `target`, as above.
    DanglingLink,      ///< A link to `inner/target` in an existing directory, where nothing stands.
    Fifo,              ///< A FIFO the test reads from.
    FifoWithoutReader, ///< A FIFO nobody reads from.
    OwnOutput,         ///< A link to `/proc/self/fd/1`, as `/dev/stdout` is; the standard output is a pipe.
    OwnOutputSocket,   ///< A link to `/dev/stdout`; the standard output is a socket, as under a service
                       ///< manager.
    OtherProcessFile,  ///< A link to `/proc/PID/fd/N` of the test's own process, where `N` holds `target`,
                       ///< a file holding `old`, mode 0604, open for appending.
    Directory,         ///< An empty directory.
    UnderRegularFile,  ///< `file/report`, whose parent `file` is a regular file holding `old`: no one, root
                       ///< included, makes anything there.
    TooLarge,          ///< A file holding `old`, mode 0604, and a file size limit of 0 on the runner.
};

/// How the runner uses the path.
enum class Role : std::uint8_t {
    Junit,         ///< `--junit PATH`: gets the document.
    XmlOutput,     ///< `XML_OUTPUT_FILE`: gets the document.
    ShardStatus,   ///< `TEST_SHARD_STATUS_FILE`: touched, and kept.
    PrematureExit, ///< `TEST_PREMATURE_EXIT_FILE`: touched at the start, removed at a normal end.
};

// run_path_case is called for each of these with each row of path_cases.
constexpr std::array all_roles{Role::Junit, Role::XmlOutput, Role::ShardStatus, Role::PrematureExit};

// Separates the two kinds of use: a role that writes puts a document at the path, while the others
// only need the file to exist and leave its content alone. It also decides which error column of a
// row applies.
bool writes_document(Role role) {
    return role == Role::Junit || role == Role::XmlOutput;
}

std::string_view role_name(Role role) {
    switch (role) {
    case Role::Junit:
        return "--junit";
    case Role::XmlOutput:
        return "XML_OUTPUT_FILE";
    case Role::ShardStatus:
        return "TEST_SHARD_STATUS_FILE";
    case Role::PrematureExit:
        return "TEST_PREMATURE_EXIT_FILE";
    }
    // Reached only for a value outside the enumerators. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point out a role that was added and
    // forgotten here.
    return "";
}

std::string_view error_prefix(Role role) {
    switch (role) {
    case Role::Junit:
    case Role::XmlOutput:
        return "error: the JUnit report could not be written: ";
    case Role::ShardStatus:
        return "error: the shard status file could not be touched: ";
    case Role::PrematureExit:
        return "error: the premature-exit file could not be touched: ";
    }
    return "";
}

struct PathCase {
    Place place;
    std::string_view name;
    /// The reason after the quoted path in the error line of a role that writes the document (`*` stands
    /// for any text); empty: the run passes.
    std::string_view write_error{};
    /// The same for a role that touches the path.
    std::string_view touch_error{};
};

constexpr std::array path_cases{
    PathCase{.place = Place::Absent, .name = "nothing"},
    PathCase{.place = Place::Regular, .name = "a regular file"},
    PathCase{.place = Place::Link, .name = "a link to a file"},
    PathCase{.place = Place::Chain, .name = "a chain of links to a file"},
    PathCase{.place = Place::DanglingLink, .name = "a dangling link into a directory"},
    PathCase{.place = Place::Fifo, .name = "a FIFO with a reader"},
    PathCase{.place = Place::FifoWithoutReader,
             .name = "a FIFO without a reader",
             .write_error = "no process has the FIFO open for reading"},
    PathCase{.place = Place::OwnOutput, .name = "a link to the standard output"},
    PathCase{.place = Place::OwnOutputSocket, .name = "a link to /dev/stdout, a socket"},
    PathCase{.place = Place::OtherProcessFile, .name = "a link to another process's descriptor of a file"},
    PathCase{.place = Place::Directory,
             .name = "a directory",
             .write_error = "Is a directory",
             .touch_error = "Is a directory"},
    PathCase{.place = Place::UnderRegularFile,
             .name = "a path under a regular file",
             .write_error = "Not a directory",
             .touch_error = "Not a directory"},
    PathCase{.place = Place::TooLarge,
             .name = "a file that cannot grow",
             .write_error = "cannot write '*': File too large"},
};

constexpr std::string_view old_content = "old";
// Differs from what the runner's umask would give a new file, so finding 0604 afterwards shows
// that the old mode was carried over and not made afresh.
constexpr mode_t kept_mode = 0604;
/// The umask the runner gets, and the mode of a file it makes.
constexpr std::string_view runner_umask = "umask 027";
// A file asked for with 0666 under a umask of 027 comes out as 0666 & ~027 = 0640.
constexpr mode_t made_mode = 0640;

struct Status {
    mode_t mode = 0;
    // Tells a file that stayed in place from a new one that took over its name, which content and
    // mode alone could not.
    ino_t inode = 0;
};

/// Returns the type and permission bits and the inode of what stands at `path`, without following a link.
std::optional<Status> status_of(const std::string& path) {
    struct stat status {};
    // A link is described itself and not what it leads to, so a dangling link still counts as
    // present. A path that cannot be examined gives nothing, whatever the cause.
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Status{.mode = status.st_mode, .inode = status.st_ino};
}

void make_file(const std::string& path) {
    write_file(path, old_content);
    // The mode is set after the file is made because the umask would cut down the mode given at
    // creation, while chmod ignores it.
    harness::assert_eq(::chmod(path.c_str(), kept_mode), 0, "the mode of " + harness_tests::quoted(path));
}

/// How a `FifoReader` reads.
struct FifoReading {
    /// Whether the test fills the FIFO, shrunk to a page, with `x` before the run.
    bool fill = false;
    /// How long the reader waits before its first read.
    std::chrono::milliseconds delay{0};
};

/// Reads a FIFO on a thread of its own from before the run to after it: the test holds a writing end of
/// its own open meanwhile, so the reader sees the end only once the runner and the test have both closed.
class FifoReader {
public:
    explicit FifoReader(const std::string& path, FifoReading reading = {})
        : read_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
          write_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {
        harness::assert_true(read_ >= 0 && write_ >= 0, "the FIFO opens at both ends");
        ::fcntl(read_, F_SETFL, ::fcntl(read_, F_GETFL) & ~O_NONBLOCK);
        if (reading.fill) {
            constexpr int page = 4096;
            const int capacity = ::fcntl(write_, F_SETPIPE_SZ, page);
            harness::assert_true(capacity > 0, "F_SETPIPE_SZ on the FIFO");
            filled_ = static_cast<std::size_t>(capacity);
            const std::string filler(filled_, 'x');
            harness::assert_eq(::write(write_, filler.data(), filler.size()), static_cast<ssize_t>(filled_),
                               "the FIFO is filled");
        }
        thread_ = std::thread([this, delay = reading.delay] {
            std::this_thread::sleep_for(delay);
            std::array<char, 4096> buffer{};
            while (true) {
                const ssize_t got = ::read(read_, buffer.data(), buffer.size());
                if (got > 0) {
                    received_.append(buffer.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    return;
                }
            }
        });
    }
    ~FifoReader() { static_cast<void>(finish()); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    FifoReader(FifoReader&&) = delete;
    FifoReader& operator=(FifoReader&&) = delete;

    /// Closes the test's writing end and returns everything read.
    [[nodiscard]] std::string finish() {
        // The order matters. While the test still holds its writing end the reader never sees the
        // end of the data, so joining before the close would wait forever. The reading end is
        // closed only after the thread has stopped using it. Each step is guarded, so a second
        // call, such as the destructor's, does no harm.
        if (write_ >= 0) {
            ::close(write_);
            write_ = -1;
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (read_ >= 0) {
            ::close(read_);
            read_ = -1;
        }
        // The thread has been joined by now, so its text can be read without a lock.
        return received_;
    }

    /// Returns how many bytes of `x` the test wrote into the FIFO before the run.
    [[nodiscard]] std::size_t filled() const noexcept { return filled_; }

private:
    int read_;
    int write_;
    std::size_t filled_ = 0;
    std::string received_;
    std::thread thread_;
};

/// Removes the JUnit document from `out` and returns it, or nothing when `out` holds none.
std::string take_document(std::string& out) {
    const std::size_t start = out.find("<?xml");
    if (start == std::string::npos) {
        return {};
    }
    const std::string_view end_tag = "</testsuites>\n";
    // The search begins at the document's start, and a missing end tag fails the check, so half a
    // document in the output is not mistaken for none.
    const std::size_t end = out.find(end_tag, start);
    harness::assert_true(end != std::string::npos, "the document in the output is whole");
    std::string document = out.substr(start, end + end_tag.size() - start);
    // What remains is the human report alone, which the caller can compare with a run that had no
    // report file.
    out.erase(start, document.size());
    return document;
}

void verify_document(const std::string& document, std::string_view where) {
    harness::assert_true(!document.empty(), "the document reaches " + text(where));
    // The path cases run only outcome_passes, so a whole document counts one test and nothing
    // else.
    verify_suite_counts(parsed_xml(document), {.tests = 1, .failures = 0, .errors = 0, .skipped = 0});
}

void verify_error_line(const std::string& err, Role role, const std::string& path, std::string_view reason) {
    const std::string head = text(error_prefix(role)) + harness_tests::quoted(path) + ": ";
    // Splits the reason at the star: for "cannot write '*': File too large" the line must have
    // "cannot write '" after the quoted path and end with "': File too large". Without a star the
    // whole reason goes into before, and after stays empty.
    const std::size_t star = reason.find('*');
    const std::string_view before = reason.substr(0, star);
    const std::string_view after = star == std::string_view::npos ? "" : reason.substr(star + 1);
    // The single newline makes sure that the two ends belong to one line and that no further
    // message follows it.
    harness::assert_true(err.starts_with(head + text(before)) && err.ends_with(text(after) + "\n") &&
                             std::ranges::count(err, '\n') == 1,
                         "one error line naming the path and the reason " + text(reason) + ": " + err);
}

/// Runs the fixture's passing check with `path` in `role` after `setup` put `place` there, and checks the
/// status, the report, the error line and what stands afterwards.
void run_path_case(const PathCase& path_case, Role role, const std::string& baseline) {
    const ScratchDirectory scratch;
    const std::string where = text(path_case.name) + " as " + text(role_name(role));
    const std::string path =
        path_case.place == Place::UnderRegularFile ? scratch.file("file/report") : scratch.file("report");
    const std::string target = scratch.file("target");
    std::optional<Status> before;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(nullptr, &std::fclose);
    switch (path_case.place) {
    case Place::Absent:
        break;
    case Place::Regular:
    case Place::TooLarge:
        make_file(path);
        break;
    case Place::Link:
        make_file(target);
        std::filesystem::create_symlink("target", path);
        break;
    case Place::Chain:
        make_file(target);
        std::filesystem::create_symlink("target", scratch.file("middle"));
        std::filesystem::create_symlink("middle", path);
        break;
    case Place::DanglingLink:
        std::filesystem::create_directory(scratch.file("inner"));
        std::filesystem::create_symlink("inner/target", path);
        break;
    case Place::Fifo:
    case Place::FifoWithoutReader:
        harness::assert_eq(::mkfifo(path.c_str(), S_IRUSR | S_IWUSR), 0, "the FIFO is made");
        break;
    case Place::OwnOutput:
        std::filesystem::create_symlink("/proc/self/fd/1", path);
        break;
    case Place::OwnOutputSocket:
        std::filesystem::create_symlink("/dev/stdout", path);
        break;
    case Place::OtherProcessFile:
        make_file(target);
        held.reset(std::fopen(target.c_str(), "ae"));
        harness::assert_true(held != nullptr, "the test holds the target open");
        std::filesystem::create_symlink(
            "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(::fileno(held.get())), path);
        break;
    case Place::Directory:
        std::filesystem::create_directory(path);
        break;
    case Place::UnderRegularFile:
        make_file(scratch.file("file"));
        break;
    }
    const bool through_link = path_case.place == Place::Link || path_case.place == Place::Chain ||
                              path_case.place == Place::OtherProcessFile;
    before = status_of(through_link ? target : path);

    std::vector<std::string_view> arguments{"--exact", "outcome_passes"};
    std::vector<EnvironmentChange> environment;
    switch (role) {
    case Role::Junit:
        arguments.insert(arguments.end(), {"--junit", path});
        break;
    case Role::XmlOutput:
        environment.push_back({.name = "XML_OUTPUT_FILE", .value = path});
        break;
    case Role::ShardStatus:
        environment.push_back({.name = "TEST_SHARD_STATUS_FILE", .value = path});
        break;
    case Role::PrematureExit:
        environment.push_back({.name = "TEST_PREMATURE_EXIT_FILE", .value = path});
        break;
    }
    const std::string setup = path_case.place == Place::TooLarge
                                  ? text(runner_umask) + " && ulimit -f 0 && trap '' XFSZ"
                                  : text(runner_umask);
    std::optional<FifoReader> reader;
    if (path_case.place == Place::Fifo) {
        reader.emplace(path);
    }
    const harness_tests::Output output = path_case.place == Place::OwnOutputSocket
                                             ? harness_tests::Output::Socket
                                             : harness_tests::Output::Pipe;
    Finished finished = harness_tests::launch(
        fixture, arguments, {.output = output, .environment = environment, .shell_setup = setup});
    const std::string received = reader ? reader->finish() : std::string();

    const bool writes = writes_document(role);
    const std::string_view error = writes ? path_case.write_error : path_case.touch_error;
    if (error.empty()) {
        harness::assert_eq(finished.status, success, "the exit status with " + where + ": " + finished.err);
        harness::assert_eq(finished.err, "", "no error with " + where);
    } else {
        harness::assert_eq(finished.status, failure, "the exit status with " + where);
        verify_error_line(finished.err, role, path, error);
    }
    std::string out = finished.out;
    const std::string in_output = take_document(out);
    if (!error.empty() && !writes) {
        harness::assert_eq(out, "", "nothing runs when the touch fails, with " + where);
    } else {
        harness::assert_eq(harness_tests::normalised(out), baseline, "the whole report with " + where);
    }
    const bool to_output = path_case.place == Place::OwnOutput || path_case.place == Place::OwnOutputSocket;
    harness::assert_eq(in_output.empty(), !writes || !to_output,
                       "the document is in the output only when the path leads there, with " + where);

    const std::optional<Status> after = status_of(path);
    const auto kind_is = [&](const std::optional<Status>& status, mode_t kind) {
        return status && (status->mode & S_IFMT) == kind;
    };
    const auto is_link_to = [&](const std::string& link, std::string_view to) {
        return kind_is(status_of(link), S_IFLNK) && std::filesystem::read_symlink(link) == to;
    };
    const bool marker = role == Role::PrematureExit;
    switch (path_case.place) {
    case Place::Absent:
    case Place::Regular:
    case Place::TooLarge: {
        if (marker) {
            harness::assert_true(!after, "the marker is removed at the end, with " + where);
            break;
        }
        harness::assert_true(kind_is(after, S_IFREG), "a regular file stands there, with " + where);
        const bool kept = !writes || path_case.place == Place::TooLarge;
        const bool made = path_case.place == Place::Absent;
        harness::assert_eq(after->mode & 07777U, made ? made_mode : kept_mode, "the mode, with " + where);
        if (made) {
            if (writes) {
                verify_document(read_file(path), where);
            } else {
                harness::assert_eq(read_file(path), "", "an empty file is made, with " + where);
            }
        } else if (kept) {
            harness::assert_eq(read_file(path), old_content, "the old content is kept, with " + where);
            harness::assert_eq(after->inode, before->inode, "the same file stays, with " + where);
        } else {
            verify_document(read_file(path), where);
            harness::assert_true(after->inode != before->inode,
                                 "the file is replaced by a rename, with " + where);
        }
        break;
    }
    case Place::Link:
    case Place::Chain: {
        const bool chain = path_case.place == Place::Chain;
        harness::assert_true(is_link_to(path, chain ? "middle" : "target"), "the link stays, with " + where);
        if (chain) {
            harness::assert_true(is_link_to(scratch.file("middle"), "target"),
                                 "the middle link stays, with " + where);
        }
        const std::optional<Status> reached = status_of(target);
        if (marker) {
            harness::assert_true(!reached, "the marker the link leads to is removed, with " + where);
        } else if (writes) {
            harness::assert_true(kind_is(reached, S_IFREG) && (reached->mode & 07777U) == kept_mode,
                                 "the target keeps its mode, with " + where);
            verify_document(read_file(target), where);
        } else {
            harness::assert_eq(read_file(target), old_content, "the target is kept, with " + where);
            harness::assert_eq(reached->inode, before->inode, "the same target stays, with " + where);
        }
        break;
    }
    case Place::DanglingLink: {
        harness::assert_true(is_link_to(path, "inner/target"), "the link stays, with " + where);
        const std::string reached_path = scratch.file("inner/target");
        const std::optional<Status> reached = status_of(reached_path);
        if (marker) {
            harness::assert_true(!reached, "the marker made at the link's end is removed, with " + where);
            break;
        }
        harness::assert_true(kind_is(reached, S_IFREG) && (reached->mode & 07777U) == made_mode,
                             "a file is made where the link leads, with " + where);
        if (writes) {
            verify_document(read_file(reached_path), where);
        } else {
            harness::assert_eq(read_file(reached_path), "", "an empty file, with " + where);
        }
        harness::assert_eq(std::filesystem::directory_iterator(scratch.file("inner")) ==
                               std::filesystem::directory_iterator(),
                           false, "the directory holds the target");
        break;
    }
    case Place::Fifo:
    case Place::FifoWithoutReader:
        harness::assert_true(kind_is(after, S_IFIFO), "the FIFO stays a FIFO, with " + where);
        if (writes && path_case.place == Place::Fifo) {
            verify_document(received, "the FIFO's reader");
        } else {
            harness::assert_eq(received, "", "nothing is written to the FIFO, with " + where);
        }
        break;
    case Place::OwnOutput:
    case Place::OwnOutputSocket:
        harness::assert_true(
            is_link_to(path, path_case.place == Place::OwnOutput ? "/proc/self/fd/1" : "/dev/stdout"),
            "the link stays, with " + where);
        if (writes) {
            verify_document(in_output, "the standard output");
        }
        break;
    case Place::OtherProcessFile: {
        harness::assert_true(kind_is(after, S_IFLNK), "the link stays, with " + where);
        const std::optional<Status> reached = status_of(target);
        harness::assert_true(before && reached && reached->inode == before->inode &&
                                 (reached->mode & 07777U) == kept_mode,
                             "the same file stays, with " + where);
        const std::string appended = read_file(target);
        harness::assert_true(appended.starts_with(old_content), "the old content stays first, with " + where);
        if (writes) {
            verify_document(appended.substr(old_content.size()), where);
        } else {
            harness::assert_eq(appended, text(old_content), "nothing is written, with " + where);
        }
        break;
    }
    case Place::Directory:
        harness::assert_true(kind_is(after, S_IFDIR) && std::filesystem::is_empty(path),
                             "the directory stays as it was, with " + where);
        break;
    case Place::UnderRegularFile:
        harness::assert_eq(read_file(scratch.file("file")), old_content,
                           "the file in the way is kept, with " + where);
        break;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             scratch.file(""), std::filesystem::directory_options::none)) {
        harness::assert_true(!entry.path().filename().string().starts_with(".harness"),
                             "no temporary file stays behind, with " + where);
    }
}

void report_files_never_replace_what_stands_at_their_path() {
    // One run without a report file gives the output that the path cases are measured against.
    // Both sides are normalised first, since parts such as the time taken differ from run to run.
    const std::string baseline = harness_tests::normalised(run_fixture({"--exact", "outcome_passes"}).out);
    for (const PathCase& path_case : path_cases) {
        // Eleven places and four roles make 44 runs of the fixture, each in a directory of its
        // own.
        for (const Role role : all_roles) {
            run_path_case(path_case, role, baseline);
        }
    }
}

void a_report_to_a_full_fifo_waits_for_its_reader() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("report");
    harness::assert_eq(::mkfifo(path.c_str(), S_IRUSR | S_IWUSR), 0, "the FIFO is made");
    // Full before the run and read only well after the runner is there: the runner, which opens a FIFO
    // without waiting for a reader, must then wait for room instead of failing.
    FifoReader reader(path, {.fill = true, .delay = std::chrono::milliseconds(200)});
    const Finished finished = run_fixture({"--junit", path, "--exact", "outcome_passes"});
    const std::string received = reader.finish();
    harness::assert_eq(finished.status, success, "the exit status: " + finished.err);
    harness::assert_eq(finished.err, "", "no error");
    harness::assert_eq(received.substr(0, reader.filled()), std::string(reader.filled(), 'x'),
                       "the filler comes first");
    verify_document(received.substr(reader.filled()), "the FIFO's reader after the filler");
}

// --- Where temporary files go ---------------------------------------------------------------------------

/// Returns the names of the runner's temporary files in `folder`.
std::vector<std::string> temporary_files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".harness")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

/// Runs the passing check with `--junit` to a file that holds `old` with `TEST_TMPDIR` set to
/// `temporary_directory`, and checks that the document replaced it, keeping its mode, with no error and no
/// temporary file left beside it.
void verify_junit_with_temporary_directory(const std::string& temporary_directory, const std::string& where) {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("junit.xml");
    make_file(path);
    const std::array<EnvironmentChange, 1> environment{
        EnvironmentChange{.name = "TEST_TMPDIR", .value = temporary_directory}};
    const Finished finished = run_fixture({"--junit", path, "--exact", "outcome_passes"}, environment);
    harness::assert_eq(finished.status, success, "the exit status with " + where + ": " + finished.err);
    harness::assert_eq(finished.err, "", "no error with " + where);
    verify_document(read_file(path), where);
    const std::optional<Status> after = status_of(path);
    harness::assert_true(after && (after->mode & 07777U) == kept_mode,
                         "the file keeps its mode, with " + where);
    harness::assert_eq(temporary_files_in(scratch.file("")), std::vector<std::string>{},
                       "no temporary file beside the report, with " + where);
}

void report_files_go_beside_their_path_when_test_tmpdir_is_unusable() {
    const ScratchDirectory scratch;
    verify_junit_with_temporary_directory(scratch.file("missing"), "TEST_TMPDIR where nothing stands");
    const std::string file = scratch.file("file");
    write_file(file, old_content);
    verify_junit_with_temporary_directory(file, "TEST_TMPDIR a regular file");
    harness::assert_eq(read_file(file), old_content, "the file TEST_TMPDIR names is left as it was");
    verify_junit_with_temporary_directory(file + "/below", "TEST_TMPDIR under a regular file");
}

/// A folder of a check's own under `base`, removed with what it holds when the object goes.
class FolderUnder {
public:
    explicit FolderUnder(const std::filesystem::path& base) {
        std::string pattern = (base / "harness-reports-XXXXXX").string();
        harness::assert_true(::mkdtemp(pattern.data()) != nullptr,
                             "mkdtemp " + harness_tests::quoted(pattern));
        path_ = pattern;
    }
    FolderUnder(const FolderUnder&) = delete;
    FolderUnder& operator=(const FolderUnder&) = delete;
    FolderUnder(FolderUnder&&) = delete;
    FolderUnder& operator=(FolderUnder&&) = delete;
    ~FolderUnder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

/// Returns a folder this process may write to on another file system than `than`, or nothing.
std::optional<std::filesystem::path> folder_on_another_file_system(const std::filesystem::path& than) {
    struct stat reference {};
    harness::assert_eq(::stat(than.c_str(), &reference), 0,
                       "stat of " + harness_tests::quoted(than.string()));
    const std::array<std::filesystem::path, 5> candidates{
        "/dev/shm", "/run/user/" + std::to_string(::getuid()), "/run", "/var/tmp", "/tmp"};
    for (const std::filesystem::path& candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
            status.st_dev != reference.st_dev && ::access(candidate.c_str(), W_OK | X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

void report_files_go_beside_their_path_when_test_tmpdir_is_on_another_file_system() {
    // The report goes to a folder of the system's temporary folder.
    const std::optional<std::filesystem::path> base =
        folder_on_another_file_system(std::filesystem::temp_directory_path());
    if (!base) {
        harness::skip("no writable file system other than the temporary folder's to put TEST_TMPDIR on");
    }
    const FolderUnder elsewhere(*base);
    verify_junit_with_temporary_directory(elsewhere.path().string(),
                                          "TEST_TMPDIR on another file system (" + base->string() + ")");
    harness::assert_eq(temporary_files_in(elsewhere.path()), std::vector<std::string>{},
                       "no temporary file stays in TEST_TMPDIR");
}

// --- Partitions and shards --------------------------------------------------------------------------

std::vector<std::string> listed_names(std::initializer_list<std::string_view> arguments,
                                      std::span<const EnvironmentChange> environment = {}) {
    const Finished finished = run_fixture(arguments, environment);
    harness::assert_eq(finished.status, success, "exit status of the listing: " + finished.err);
    std::vector<std::string> names;
    for (const std::string& line : lines_of(finished.out)) {
        auto value = harness_tests::parse_json(line);
        harness::assert_true(value.has_value(), "a listing line is strict JSON");
        // The listing ends with a line for the suite, which is not a check and is left out.
        if (json_text(*value, "type", "a listing line") == "test") {
            names.push_back(json_text(*value, "name", "a listed check"));
        }
    }
    return names;
}

std::vector<std::string> started_names(const Finished& finished) {
    std::vector<std::string> names;
    for (const std::string& line : lines_of(finished.out)) {
        auto value = harness_tests::parse_json(line);
        harness::assert_true(value.has_value(), "an event is strict JSON");
        // Ignored checks have a started event too: the callers compare these names with whole
        // listings, which include the reason_ checks.
        if (json_text(*value, "type", "an event") == "test" &&
            json_text(*value, "event", "an event") == "started") {
            names.push_back(json_text(*value, "name", "a started check"));
        }
    }
    return names;
}

void partitions_together_run_each_check_exactly_once() {
    const std::vector<std::string> all = listed_names({"--list", "--format", "json", "--skip", "fault_"});
    harness::assert_eq(all.size(), plain_checks, "the whole selection");
    std::vector<std::string> listed;
    std::vector<std::string> ran;
    for (const std::string_view slice : {"1/3", "2/3", "3/3"}) {
        const std::vector<std::string> part =
            listed_names({"--list", "--format", "json", "--skip", "fault_", "--partition", slice});
        // Slices by position: the K-th holds every third check of the selection from the K-th on.
        const auto first = static_cast<std::size_t>(slice.front() - '1');
        std::vector<std::string> expected;
        for (std::size_t at = first; at < all.size(); at += 3) {
            expected.push_back(all[at]);
        }
        harness::assert_eq(part, expected, "the slice " + text(slice));
        listed.insert(listed.end(), part.begin(), part.end());
        // Shuffling may change the order but not the members of a slice. If the runner shuffled
        // before it cut the slices, the shuffled run would hold other checks than the listing.
        const Finished finished = run_fixture(
            {"--format", "json", "--skip", "fault_", "--partition", slice, "--shuffle-seed", "7"});
        harness::assert_eq(finished.status, failure, "exit status of the slice " + text(slice));
        std::vector<std::string> started = started_names(finished);
        std::ranges::sort(started);
        std::vector<std::string> sorted_part = part;
        // Sorting takes the shuffled order out of the comparison, so only the names count.
        std::ranges::sort(sorted_part);
        harness::assert_eq(started, sorted_part, "a shuffled run of " + text(slice) + " runs its slice");
        ran.insert(ran.end(), started.begin(), started.end());
    }
    std::vector<std::string> sorted_all = all;
    std::ranges::sort(sorted_all);
    std::ranges::sort(listed);
    std::ranges::sort(ran);
    // Equality of the sorted lists excludes both errors at once: a check in two slices would stand
    // twice, and one in no slice would be missing.
    harness::assert_eq(listed, sorted_all, "the slices list each check once");
    harness::assert_eq(ran, sorted_all, "the slices run each check once");
}

/// Returns the counts of a pretty report's summary line: passed, failed, ignored, measured, filtered out.
std::array<std::size_t, 5> summary_counts(const Finished& finished) {
    static const std::regex summary("^test result: (ok|FAILED)\\. ([0-9]+) passed; ([0-9]+) failed; ([0-9]+) "
                                    "ignored; ([0-9]+) measured; ([0-9]+) filtered out; finished in .*$");
    for (const std::string& line : lines_of(finished.out)) {
        std::smatch match;
        if (std::regex_match(line, match, summary)) {
            std::array<std::size_t, 5> counts{};
            for (std::size_t at = 0; at < counts.size(); ++at) {
                // Group 0 is the whole line and group 1 the verdict, so the five counts begin at
                // group 2.
                counts[at] = std::stoul(match[at + 2].str());
            }
            return counts;
        }
    }
    harness::fail("the report has a summary line: " + finished.out);
    return {};
}

void an_explicit_partition_wins_over_the_shard_variables_and_counts_every_check() {
    const std::size_t table_size = listed_names({"--list", "--format", "json"}).size();
    harness::assert_eq(table_size, plain_checks + 12,
                       "the fixture's table: the plain checks, five faults and seven extreme texts");
    for (const std::string_view slice : {"1/3", "2/3", "3/3"}) {
        const std::vector<std::string> expected =
            listed_names({"--list", "--format", "json", "--skip", "fault_", "--partition", slice});
        // The shard the variables name is always another slice than the one on the command line.
        const std::string other_shard(1, static_cast<char>('0' + ((slice.front() - '1' + 1) % 3)));
        const std::array<EnvironmentChange, 2> environment{
            EnvironmentChange{.name = "TEST_TOTAL_SHARDS", .value = "3"},
            EnvironmentChange{.name = "TEST_SHARD_INDEX", .value = other_shard}};
        harness::assert_true(listed_names({"--list", "--format", "json", "--skip", "fault_"}, environment) !=
                                 expected,
                             "the shard the variables name differs from " + text(slice));
        harness::assert_eq(
            listed_names({"--list", "--format", "json", "--skip", "fault_", "--partition", slice},
                         environment),
            expected, "the listing of " + text(slice) + " under other shard variables");
        const Finished json =
            run_fixture({"--format", "json", "--skip", "fault_", "--partition", slice}, environment);
        std::vector<std::string> started = started_names(json);
        std::vector<std::string> sorted_expected = expected;
        std::ranges::sort(started);
        std::ranges::sort(sorted_expected);
        harness::assert_eq(started, sorted_expected,
                           "the run of " + text(slice) + " under other shard variables");

        const Finished pretty =
            run_fixture({"--test-threads", "1", "--skip", "fault_", "--partition", slice}, environment);
        harness::assert_eq(pretty.status, failure, "exit status of the slice " + text(slice));
        const auto [passed, failed, ignored, measured, filtered_out] = summary_counts(pretty);
        harness::assert_eq(measured, 0U, "nothing measured in " + text(slice));
        harness::assert_eq(passed + failed + ignored, expected.size(),
                           "the slice " + text(slice) + " is counted");
        harness::assert_eq(passed + failed + ignored + filtered_out, table_size,
                           "every check of the table is counted once in " + text(slice));
    }
}

void rejected_partitions_run_nothing() {
    // The values cover K below and above its range, an N of zero, a missing part, letters, a
    // surplus part and a sign.
    for (const std::string_view value : {"0/3", "4/3", "1/0", "3", "a/b", "1/3/3", "/3", "-1/3"}) {
        const Finished finished = run_fixture({"--partition", value});
        harness::assert_eq(finished.status, failure, "exit status for " + text(value));
        // Only the first line of the error is fixed; further lines may follow it.
        harness::assert_eq(lines_of(finished.err).front(),
                           "error: invalid value '" + text(value) +
                               "' for '--partition': expected K/N with 1 <= K <= N",
                           "the rejection of " + text(value));
        harness::assert_eq(finished.out, "", "nothing ran for " + text(value));
    }
}

void shards_under_the_sharding_variables_write_their_status_and_xml_files() {
    const ScratchDirectory scratch;
    const std::string status = scratch.file("shard_status");
    const std::string premature = scratch.file("premature_exit");
    std::filesystem::create_directory(scratch.file("tmp"));
    // Stays empty throughout if the runner clears up after itself, which the loop checks after
    // each shard.
    const std::string tmp = scratch.file("tmp");
    std::vector<std::string> ran;
    for (const std::string_view index : {"0", "1", "2"}) {
        const std::string xml = scratch.file("shard" + text(index) + ".xml");
        const std::array<EnvironmentChange, 6> environment{
            EnvironmentChange{.name = "TEST_TOTAL_SHARDS", .value = "3"},
            EnvironmentChange{.name = "TEST_SHARD_INDEX", .value = index},
            EnvironmentChange{.name = "TEST_SHARD_STATUS_FILE", .value = status},
            EnvironmentChange{.name = "XML_OUTPUT_FILE", .value = xml},
            EnvironmentChange{.name = "TEST_PREMATURE_EXIT_FILE", .value = premature},
            EnvironmentChange{.name = "TEST_TMPDIR", .value = tmp},
        };
        const std::vector<std::string> listed =
            listed_names({"--list", "--format", "json", "--skip", "fault_"}, environment);
        // The shard before left this file, and the listing just above ran under the same variables
        // and may have touched it as well. Removing it makes its presence afterwards the work of
        // the run itself.
        std::filesystem::remove(status);
        const Finished finished = run_fixture({"--skip", "fault_"}, environment);
        harness::assert_eq(finished.status, failure, "exit status of shard " + text(index));
        harness::assert_true(std::filesystem::exists(status),
                             "shard " + text(index) + " touched its status file");
        harness::assert_true(!std::filesystem::exists(premature),
                             "a normal end removes the premature-exit file");
        harness::assert_eq(std::filesystem::is_empty(tmp), true, "no temporary file stays behind");
        verify_xmllint(xml);
        const XmlElement root = parsed_xml(read_file(xml));
        std::vector<std::string> in_file;
        for (const XmlElement* testcase : only_suite(root).children_named("testcase")) {
            in_file.push_back(attribute(*testcase, "name"));
        }
        std::vector<std::string> listed_xml;
        listed_xml.reserve(listed.size());
        // Cuts each name at its second underscore, so name_tab_a and what follows becomes
        // name_tab, and outcome_after_the_faults becomes outcome_after. A name with a single
        // underscore, such as message_tab, stays whole. The shortened names are still distinct,
        // which the search for duplicates below relies on.
        for (const std::string& name : listed) {
            // The XML form of the names with a control byte differs from their JSON form; compare ids.
            listed_xml.push_back(name.substr(0, name.find('_', name.find('_') + 1)));
        }
        for (std::string& name : in_file) {
            name = name.substr(0, name.find('_', name.find('_') + 1));
        }
        // The lists are compared unsorted, so the file has to keep the order of the listing.
        harness::assert_eq(in_file, listed_xml, "the XML file of shard " + text(index) + " holds its checks");
        ran.insert(ran.end(), in_file.begin(), in_file.end());
    }
    std::ranges::sort(ran);
    // Sorting brings equal names together, so looking at neighbours is enough to find a check that
    // ran in two shards. With the count below, each of the 89 has to be there once.
    harness::assert_true(std::ranges::adjacent_find(ran) == ran.end(), "no check in two shards");
    harness::assert_eq(ran.size(), plain_checks, "the shards together hold every check");
}

void the_premature_exit_file_stays_after_an_early_end_or_when_a_check_replaced_it() {
    const ScratchDirectory scratch;
    const std::string premature = scratch.file("premature_exit");
    const std::array<EnvironmentChange, 1> environment{
        EnvironmentChange{.name = "TEST_PREMATURE_EXIT_FILE", .value = premature}};
    const Finished ended = run_fixture({"--exact", "fault_underscore_exits_zero"}, environment);
    harness::assert_eq(ended.status, success, "_exit(0) passes for success in one process");
    harness::assert_true(std::filesystem::exists(premature),
                         "the file tells the engine that the run ended early");
    const Finished normal = run_fixture({"--exact", "outcome_passes"}, environment);
    harness::assert_eq(normal.status, success, "a normal run");
    harness::assert_true(!std::filesystem::exists(premature), "a normal end removes the file");
    // Only the file the run made is removed: one a check put in its place is someone else's.
    for (const std::string_view mode : {"--test-threads=1"sv, "--isolate"sv}) {
        std::filesystem::remove(premature);
        const Finished replaced =
            run_fixture({mode, "--exact", "fault_replaces_the_premature_exit_marker"}, environment);
        harness::assert_eq(replaced.status, success,
                           "the check that replaces the marker passes with " + text(mode) + ": " +
                               replaced.err);
        // Both modes are judged, so that a failure shows which of them removed the file.
        harness::expect_true(std::filesystem::exists(premature) &&
                                 read_file(premature) == "the check's own\n",
                             "the file a check put there is kept, with " + text(mode));
    }
}

void rejected_sharding_variables_run_nothing() {
    struct Case {
        std::string_view total;
        std::string_view index;
        std::string_view error;
    };
    // Shard indices begin at 0, so with three shards the index 3 is already outside the range of 0
    // to 2.
    const std::array cases{
        Case{.total = "3",
             .index = "3",
             .error = "error: invalid value '3' for 'TEST_SHARD_INDEX': expected 0 to 2"},
        Case{.total = "0",
             .index = "0",
             .error = "error: invalid value '0' for 'TEST_TOTAL_SHARDS': expected a positive integer"},
        Case{.total = "x",
             .index = "0",
             .error = "error: invalid value 'x' for 'TEST_TOTAL_SHARDS': expected a positive integer"},
        Case{.total = "3",
             .index = "",
             .error = "error: 'TEST_TOTAL_SHARDS' is set without 'TEST_SHARD_INDEX'"},
    };
    for (const Case& rejected : cases) {
        const std::array<EnvironmentChange, 2> environment{
            EnvironmentChange{.name = "TEST_TOTAL_SHARDS", .value = rejected.total},
            EnvironmentChange{.name = "TEST_SHARD_INDEX", .value = rejected.index}};
        const Finished finished = run_fixture({"--exact", "outcome_passes"}, environment);
        harness::assert_eq(finished.status, failure, "exit status");
        // Compares the whole error output, so nothing may follow the one line.
        harness::assert_eq(finished.err, text(rejected.error) + "\n", "the rejection");
        harness::assert_eq(finished.out, "", "nothing ran");
    }
}

// --- The trace --------------------------------------------------------------------------------------

/// One slice of a trace as the test reads it back.
struct TraceSlice {
    std::string name;
    // Times are in microseconds, the unit of the trace event format, with nanoseconds as decimals.
    // They are held as double because the reader gives JSON numbers in that type.
    double ts = 0;
    double dur = 0;
    double tid = 0;
    std::string outcome;
    // Stays empty when the slice has no kind, as for an attempt that passed.
    std::string kind;
    double attempt = 0;
};

const JsonValue& member_of(const JsonValue& value, std::string_view key, const std::string& what) {
    const JsonValue* found = value.member(key);
    // The value returned is part of the one passed in, so the parsed document has to outlive it.
    harness::assert_true(found != nullptr, what + " has '" + std::string(key) + "'");
    return *found;
}

template <typename Type>
const Type& as(const JsonValue& value, const std::string& what) {
    // Looking with get_if turns a wrong type into a failed assertion that names the field, where
    // std::get would throw without saying which one it was.
    const Type* held = std::get_if<Type>(&value.data);
    harness::assert_true(held != nullptr, what + " is of the expected JSON type");
    return *held;
}

/// Reads the trace at `path` strictly: an object with `traceEvents`, a `thread_name` for every track a
/// slice is on, each slice complete with non-negative times; and no two slices of one track overlapping.
/// Returns the slices.
std::vector<TraceSlice> read_trace(const std::string& path, std::string_view track_prefix,
                                   const std::string& mode) {
    const auto parsed = harness_tests::parse_json(read_file(path));
    harness::assert_true(parsed.has_value(), mode + ": the trace is strict JSON: " + error_of(parsed));
    const auto& events =
        as<JsonValue::Array>(member_of(*parsed, "traceEvents", mode), mode + ": traceEvents");
    std::map<double, std::string> track_names;
    std::vector<TraceSlice> slices;
    for (const JsonValue& event : events) {
        const auto& phase = as<std::string>(member_of(event, "ph", mode), mode + ": ph");
        const auto& name = as<std::string>(member_of(event, "name", mode), mode + ": name");
        harness::assert_eq(as<double>(member_of(event, "pid", mode), mode + ": pid"), 1.0, mode + ": pid");
        const double tid = as<double>(member_of(event, "tid", mode), mode + ": tid");
        const JsonValue& args = member_of(event, "args", mode);
        // Metadata events describe the tracks and have no times, so they are handled before the
        // fields of a slice are read.
        if (phase == "M") {
            if (name == "thread_name") {
                track_names[tid] = as<std::string>(member_of(args, "name", mode), mode + ": track name");
            }
            continue;
        }
        harness::assert_eq(phase, "X"s, mode + ": a slice is a complete event");
        TraceSlice slice{.name = name,
                         .ts = as<double>(member_of(event, "ts", mode), mode + ": ts"),
                         .dur = as<double>(member_of(event, "dur", mode), mode + ": dur"),
                         .tid = tid,
                         .outcome = as<std::string>(member_of(args, "outcome", mode), mode + ": outcome"),
                         .kind = {},
                         .attempt = as<double>(member_of(args, "attempt", mode), mode + ": attempt")};
        // The kind is optional: it is there for a failed attempt and absent for a passed one.
        if (const JsonValue* kind = args.member("kind")) {
            slice.kind = as<std::string>(*kind, mode + ": kind");
        }
        harness::assert_true(slice.ts >= 0 && slice.dur >= 0,
                             std::string(mode).append(": times are not negative: ").append(name));
        slices.push_back(std::move(slice));
    }
    // Done after the loop over the events because a track's name may come later in the file than a
    // slice on it. The pointers stay valid since slices does not grow any more.
    std::map<double, std::vector<const TraceSlice*>> tracks;
    for (const TraceSlice& slice : slices) {
        tracks[slice.tid].push_back(&slice);
        harness::assert_true(track_names.contains(slice.tid), mode + ": the track of a slice is named");
        // The name must end in the number of its own track, so a slice on track 1 of the isolated
        // run belongs to "child slot 1".
        harness::assert_eq(track_names[slice.tid],
                           std::string(track_prefix) + std::to_string(static_cast<int>(slice.tid)),
                           mode + ": the track's name");
    }
    for (auto& [tid, on_track] : tracks) {
        // Once the slices are in order of their start, comparing neighbours is enough: if each
        // ends before the next begins, no two further apart can overlap either.
        std::ranges::sort(on_track, {}, &TraceSlice::ts);
        for (std::size_t at = 1; at < on_track.size(); ++at) {
            // The times are exact decimals of nanoseconds: a sum within a nanosecond is no overlap.
            harness::assert_true(on_track[at - 1]->ts + on_track[at - 1]->dur <= on_track[at]->ts + 0.0005,
                                 mode + ": '" + on_track[at - 1]->name + "' and '" + on_track[at]->name +
                                     "' overlap on track " + std::to_string(static_cast<int>(tid)));
        }
    }
    return slices;
}

/// Every attempt of a run with retries is one slice on the track of its worker or child slot, with its
/// outcome, failure kind and attempt number, in both modes; no track has overlapping slices.
void the_trace_has_one_slice_per_attempt_on_the_track_that_ran_it() {
    struct Mode {
        std::string_view name;
        std::string_view program = retry_fixture;
        std::vector<std::string_view> arguments;
        std::string_view track_prefix;
        /// Each check's attempts in order, as `outcome/kind`.
        std::map<std::string, std::vector<std::string>> attempts;
    };
    const std::vector<Mode> modes{
        // The waiter passes only while its partner runs beside it: two tracks at once, for sure.
        {.name = "in one process side by side",
         .program = runner_fixture,
         .arguments = {"--include-ignored", "--test-threads", "2", "--exact", "ordering_waits_for_partner",
                       "ordering_partner", "ordering_follows_partner"},
         .track_prefix = "worker ",
         .attempts = {{"ordering_waits_for_partner", {"passed/"}},
                      {"ordering_partner", {"passed/"}},
                      {"ordering_follows_partner", {"passed/"}}}},
        {.name = "in one process",
         .arguments = {"--retries", "2", "--test-threads", "2", "--exact", "passes", "fails_first_attempt",
                       "fails_two_attempts", "always_fails"},
         .track_prefix = "worker ",
         .attempts = {{"passes", {"passed/"}},
                      {"fails_first_attempt", {"failed/failure", "passed/"}},
                      {"fails_two_attempts", {"failed/failure", "failed/failure", "passed/"}},
                      {"always_fails", {"failed/failure", "failed/failure", "failed/failure"}}}},
        {.name = "isolated",
         .arguments = {"--isolate", "--retries", "1", "--timeout", "0.5", "--test-threads", "2", "--exact",
                       "fails_first_attempt", "always_fails", "exits_on_first_attempt",
                       "hangs_on_first_attempt"},
         .track_prefix = "child slot ",
         .attempts = {{"fails_first_attempt", {"failed/failure", "passed/"}},
                      {"always_fails", {"failed/failure", "failed/failure"}},
                      {"exits_on_first_attempt", {"failed/crashed", "passed/"}},
                      {"hangs_on_first_attempt", {"failed/timed_out", "passed/"}}}},
    };
    for (const Mode& run : modes) {
        const std::string mode(run.name);
        const ScratchDirectory scratch;
        const std::string path = scratch.file("trace.json");
        std::vector<std::string_view> arguments = run.arguments;
        arguments.insert(arguments.begin(), {"--trace", path});
        const Finished finished = harness_tests::launch(run.program, arguments);
        harness::assert_eq(finished.status, run.program == runner_fixture ? success : failure,
                           mode + ": exit status");
        harness::assert_eq(finished.err, ""s, mode + ": standard error");
        const std::vector<TraceSlice> slices = read_trace(path, run.track_prefix, mode);
        std::map<std::string, std::vector<std::pair<double, std::string>>> seen;
        std::set<double> tids;
        for (const TraceSlice& slice : slices) {
            seen[slice.name].emplace_back(slice.attempt, slice.outcome + "/" + slice.kind);
            tids.insert(slice.tid);
        }
        harness::assert_true(tids.size() <= 2, mode + ": no more tracks than threads");
        std::map<std::string, std::vector<std::string>> attempts;
        for (auto& [name, list] : seen) {
            std::ranges::sort(list);
            for (std::size_t at = 0; at < list.size(); ++at) {
                harness::assert_eq(list[at].first, static_cast<double>(at + 1),
                                   std::string(mode).append(": ").append(name).append(" attempt number"));
                attempts[name].push_back(list[at].second);
            }
        }
        harness::assert_eq(attempts, run.attempts, mode + ": the slices of each check");
    }
}

/// The trace names every check that ran, each hostile name escaped so that the document stays strict
/// JSON and gives the name back exactly, once per check that passed or failed.
void the_trace_names_every_check_that_ran_exactly() {
    // Both ways of running are covered, since they name their tracks differently: workers in one
    // process and child slots when isolated.
    for (const std::string_view isolate : {"--test-threads=4"sv, "--isolate"sv}) {
        const std::string mode(isolate);
        const ScratchDirectory scratch;
        const std::string path = scratch.file("trace.json");
        const Finished finished =
            run_fixture({"--format", "json", "--skip", "fault_", isolate, "--trace", path});
        // A multiset keeps repeated names, so a check traced twice does not pass for one traced
        // once.
        std::multiset<std::string> reported;
        for (const std::string& line : lines_of(finished.out)) {
            const auto event = harness_tests::parse_json(line);
            harness::assert_true(event.has_value(), std::string(mode).append(": a JSON line: ").append(line));
            const JsonValue* kind = event->member("event");
            const JsonValue* type = event->member("type");
            // Started events would count each check a second time, and checks ignored without
            // running have no slice, so only the results ok and failed are taken.
            if (kind != nullptr && type != nullptr && as<std::string>(*type, "type") == "test" &&
                (as<std::string>(*kind, "event") == "ok" || as<std::string>(*kind, "event") == "failed")) {
                reported.insert(as<std::string>(member_of(*event, "name", mode), mode + ": name"));
            }
        }
        // Without this, a run that reported nothing and traced nothing would compare as equal.
        harness::assert_true(reported.size() > hostile_forms.size(), mode + ": the run reported its checks");
        std::multiset<std::string> traced;
        for (const TraceSlice& slice :
             read_trace(path, isolate == "--isolate" ? "child slot " : "worker ", mode)) {
            // A check that skipped itself ran, and ends ignored; the ones ignored unrun have no slice.
            if (slice.outcome != "ignored") {
                traced.insert(slice.name);
            }
        }
        // Names are compared as both parsers give them back, so an invalid byte counts as its
        // replacement character on both sides.
        harness::assert_eq(traced, reported, mode + ": one slice per check that ran");
    }
}

/// A trace that cannot be written fails a passing run and names it; one that can keeps it passing.
void a_trace_that_cannot_be_written_fails_the_run() {
    const ScratchDirectory scratch;
    const std::string path = scratch.file("trace.json");
    const Finished written = run_fixture({"--exact", "outcome_passes", "--trace", path});
    harness::assert_eq(written.status, success, "a written trace keeps the run passing");
    harness::assert_eq(written.err, ""s, "nothing on the standard error");
    harness::assert_true(std::filesystem::is_regular_file(path), "the trace is written");
    const std::string directory = scratch.file("a folder");
    std::filesystem::create_directory(directory);
    // The check passes again, so the failing status comes from the trace alone. The directory at
    // the path cannot be replaced by a file, and it still has to be there afterwards.
    const Finished refused = run_fixture({"--exact", "outcome_passes", "--trace", directory});
    harness::assert_eq(refused.status, failure, "exit status");
    harness::assert_true(
        refused.err.starts_with("error: the trace could not be written: '" + directory + "'"),
        "the error: " + refused.err);
    harness::assert_true(std::filesystem::is_directory(directory), "the folder stands");
}

// --- Bounds and CI annotations -------------------------------------------------------------------

/// Returns what a report keeps of the huge text of `fill`, as it is (or `rendered` in quotes): its first and
/// last 8 KiB, and between them the count of the bytes left out. Made from the text's ends alone: a process
/// this one starts reports a peak memory no lower than this one's, so this one never holds the whole text.
std::string bounded_huge_text(char fill, bool rendered) {
    constexpr std::size_t half = std::size_t{8} << 10U;
    const std::string quote = rendered ? "\"" : "";
    const std::string head = quote + "head:" + std::string(half - 5 - quote.size(), fill);
    const std::string tail = std::string(half - 5 - quote.size(), fill) + ":tail" + quote;
    return head + "[" +
           std::to_string(harness_reports::huge_text_size + (2 * quote.size()) - (2 * half)) +
           " bytes omitted]" + tail;
}

struct HugeCase {
    std::string_view check;
    /// What the report says before the kept text.
    std::string_view prefix;
    char fill;
    /// Whether the text is rendered in quotes, as the `what()` of a thrown exception is.
    bool rendered;
};

constexpr std::array huge_cases{
    HugeCase{.check = "fault_huge_what",
             .prefix = "check threw harness_reports::HugeError: ",
             .fill = 'w',
             .rendered = true},
    HugeCase{.check = "fault_huge_entry_result", .prefix = "", .fill = 'e', .rendered = false},
    HugeCase{.check = "fault_huge_set_up",
             .prefix = "set-up failed: threw harness_reports::HugeError: ",
             .fill = 's',
             .rendered = true},
};

void check_huge_case(const HugeCase& tested, std::string_view mode) {
    const harness::Context context(text(tested.check) + " " + text(mode));
    const std::string expected = text(tested.prefix) + bounded_huge_text(tested.fill, tested.rendered);
    auto json_run = std::async(std::launch::async, [&tested, mode] {
        return run_fixture({mode, "--format", "json", "--exact", tested.check});
    });
    const Finished pretty = run_fixture({mode, "--exact", tested.check});
    harness::assert_eq(pretty.status, failure, "exit status");
    harness::assert_eq(pretty.err, "", "the check's own failure, no error of the runner's");
    harness::assert_eq(block_named(blocks_of(lines_of(pretty.out)), text(tested.check)), expected,
                       "the report keeps the bounded text");
    harness::assert_true(pretty.out.size() < expected.size() + 1024,
                         "the report holds the text once: " + std::to_string(pretty.out.size()));
    const Finished json = json_run.get();
    harness::assert_eq(json.status, failure, "exit status of the JSON lines");
    harness::assert_eq(json.err, "", "no error beside the JSON lines");
    const JsonValue* failed = nullptr;
    std::vector<JsonValue> events;
    for (const std::string& line : lines_of(json.out)) {
        auto parsed = harness_tests::parse_json(line);
        harness::assert_true(parsed.has_value(), "a JSON line: " + error_of(parsed));
        events.push_back(std::move(*parsed));
    }
    for (const JsonValue& event : events) {
        const JsonValue* kind = event.member("event");
        if (json_text(event, "type", "an event") == "test" && kind != nullptr &&
            std::holds_alternative<std::string>(kind->data) &&
            std::get<std::string>(kind->data) == "failed") {
            failed = &event;
        }
    }
    harness::assert_true(failed != nullptr, "a failed event: " + json.out.substr(0, 2000));
    harness::assert_eq(json_text(*failed, "report", "the failed event"), expected,
                       "the JSON report keeps the bounded text");
}

// The runs are apart from each other and go at once; a run's failures are the check's, from whichever thread.
void huge_texts_are_kept_to_their_bound_with_what_was_cut_named_in_both_modes() {
    std::vector<std::future<void>> runs;
    for (const HugeCase& tested : huge_cases) {
        for (const std::string_view mode : {"--test-threads=1", "--isolate"}) {
            runs.push_back(std::async(std::launch::async, check_huge_case, std::cref(tested), mode));
        }
    }
    for (std::future<void>& run : runs) {
        run.get();
    }
}

void a_huge_text_costs_the_runner_no_copy_of_it() {
    // AddressSanitizer's quarantine keeps every freed block resident, which is not what the runner keeps.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=0";
    const std::array environment{EnvironmentChange{.name = "ASAN_OPTIONS", .value = asan_options}};
    // The runs are apart from each other (a peak is its own process's) and go at once.
    std::vector<std::future<Finished>> failing_runs;
    failing_runs.reserve(huge_cases.size());
    for (const HugeCase& tested : huge_cases) {
        failing_runs.push_back(std::async(std::launch::async, [&environment, &tested] {
            return run_fixture({"--exact", tested.check}, environment);
        }));
    }
    const Finished holding = run_fixture({"--exact", "fault_huge_text_passes"}, environment);
    harness::assert_eq(holding.status, success, "the check that only holds the text passes");
    // A copy of the text would cost 95 MiB more.
    constexpr long allowed_kib = 32L << 10U;
    for (std::size_t index = 0; index < huge_cases.size(); ++index) {
        const HugeCase& tested = huge_cases.at(index);
        const Finished failing = failing_runs.at(index).get();
        harness::assert_eq(failing.status, failure, "exit status of " + text(tested.check));
        harness::expect_true(failing.peak_kib <= holding.peak_kib + allowed_kib,
                             text(tested.check) + " peaks at " + std::to_string(failing.peak_kib) +
                                 " KiB, a check that holds the same text at " +
                                 std::to_string(holding.peak_kib) + " KiB");
    }
}

/// The checks that fail when the fixture runs without its crash, hang, exit and huge texts (the one that
/// replaces the premature-exit marker finds none to replace), and the title of each one's annotation, as a
/// workflow command's property spells it.
constexpr std::array<std::string_view, 4> failing_extremes{
    "%3A%3Aerror file=a%2Cline=1%3A%3Afault_named_as_a_command",
    "fault_replaces_the_premature_exit_marker",
    "fault_what_with_commands",
    "outcome_fails",
};

void verify_annotations(const Finished& finished, std::string_view what) {
    harness::assert_eq(finished.status, failure, text(what) + ": exit status\n" + finished.err);
    verify_no_hazard(finished.out, what);
    const std::string head = "::error file=" + text(fixture_source) + ",line=";
    std::multiset<std::string> titles;
    for (const std::string& line : lines_of(finished.out)) {
        if (!begins_workflow_command(line)) {
            continue;
        }
        harness::assert_true(line.starts_with(head), text(what) + ": only the runner's annotations: " + line);
        const std::size_t title = line.find(",title=");
        const std::size_t data = line.find("::", head.size());
        harness::assert_true(title != std::string::npos && data != std::string::npos && title < data,
                             text(what) + ": an annotation with its title: " + line);
        titles.insert(line.substr(title + 7, data - title - 7));
    }
    std::multiset<std::string> expected(failing_extremes.begin(), failing_extremes.end());
    for (const Hostile& hostile : hostile_forms) {
        expected.insert("message_" + text(hostile.id));
        expected.insert("operand_" + text(hostile.id));
    }
    // The ignored checks, the check that skips itself and the passing ones have none.
    harness::assert_eq(std::vector<std::string>(titles.begin(), titles.end()),
                       std::vector<std::string>(expected.begin(), expected.end()),
                       text(what) + ": one annotation per failed check, each at the start of its line");
}

void annotations_are_the_only_workflow_commands_and_each_starts_its_line() {
    const std::initializer_list<std::string_view> quiet_ones = {
        "--annotations", "github",      "--show-output", "--skip",           "fault_crashes",
        "--skip",        "fault_hangs", "--skip",        "fault_underscore", "--skip",
        "fault_huge",    "--skip",      "fault_at_an"};
    for (const std::string_view format : {"pretty", "terse"}) {
        for (const std::string_view mode : {"--test-threads=1", "--isolate"}) {
            std::vector<std::string_view> arguments(quiet_ones);
            arguments.insert(arguments.end(), {"--format", format, mode});
            const Finished finished =
                harness_tests::launch(fixture, std::span(arguments.data(), arguments.size()), {});
            verify_annotations(finished, text(format) + " " + text(mode));
        }
    }
    // A thrown what() is rendered on the report's line, its newlines escaped, in the report and the
    // annotation.
    const Finished finished = run_fixture({"--annotations", "github", "--exact", "fault_what_with_commands"});
    const std::string_view rendered = "check threw std::runtime_error: \"thrown\\n::error::by a what()\\n"
                                      "\xe3\x80\x80::notice::after an ideographic space\"\n"sv;
    harness::assert_contains(finished.out, ",title=fault_what_with_commands::" + text(rendered),
                             "the annotation's message");
    harness::assert_contains(finished.out, "\n" + text(rendered), "the report's line");
    const Finished listing = run_fixture({"--list"});
    verify_no_workflow_command(listing.out, "the listing");
    harness::assert_contains(listing.out, "\n\\x3a:error file=a,line=1::fault_named_as_a_command: test\n"sv,
                             "the listing names the check, its first colon escaped");
}

struct RootCase {
    std::string_view name;
    std::array<EnvironmentChange, 3> environment;
    std::string_view file;
};

constexpr std::string_view absolute_file = "/ci/workspace/crates/x/y_tests.cpp";

constexpr std::array root_cases{
    RootCase{.name = "below the workspace",
             .environment = {{{.name = "GITHUB_ACTIONS", .value = "true"},
                              {.name = "GITHUB_WORKSPACE", .value = "/ci/workspace"},
                              {.name = "HARNESS_ANNOTATION_ROOT"}}},
             .file = "crates/x/y_tests.cpp"},
    RootCase{.name = "below the workspace named with a slash",
             .environment = {{{.name = "GITHUB_ACTIONS", .value = "true"},
                              {.name = "GITHUB_WORKSPACE", .value = "/ci/workspace/"},
                              {.name = "HARNESS_ANNOTATION_ROOT"}}},
             .file = "crates/x/y_tests.cpp"},
    RootCase{.name = "beside a workspace whose name it begins with",
             .environment = {{{.name = "GITHUB_ACTIONS", .value = "true"},
                              {.name = "GITHUB_WORKSPACE", .value = "/ci/work"},
                              {.name = "HARNESS_ANNOTATION_ROOT"}}},
             .file = absolute_file},
    RootCase{.name = "the root the option names, over the workspace",
             .environment = {{{.name = "GITHUB_ACTIONS", .value = "true"},
                              {.name = "GITHUB_WORKSPACE", .value = "/ci/workspace"},
                              {.name = "HARNESS_ANNOTATION_ROOT", .value = "/ci"}}},
             .file = "workspace/crates/x/y_tests.cpp"},
    RootCase{.name = "outside a CI runner",
             .environment = {{{.name = "GITHUB_ACTIONS"},
                              {.name = "GITHUB_WORKSPACE", .value = "/ci/workspace"},
                              {.name = "HARNESS_ANNOTATION_ROOT"}}},
             .file = absolute_file},
};

void an_annotation_names_its_file_relative_to_the_ci_workspace() {
    for (const RootCase& tested : root_cases) {
        const Finished finished = run_fixture(
            {"--annotations", "github", "--exact", "fault_at_an_absolute_path"}, tested.environment);
        harness::assert_eq(finished.status, failure, text(tested.name) + ": exit status");
        harness::assert_contains(
            finished.out, "\n::error file=" + text(tested.file) + ",line=7,title=fault_at_an_absolute_path::",
            text(tested.name));
    }
}

constexpr harness::Check checks[] = {
    harness::check<&the_pretty_report_escapes_every_hostile_text_and_keeps_one_line_per_result>(
        "the_pretty_report_escapes_every_hostile_text_and_keeps_one_line_per_result"),
    harness::check<&the_terse_report_escapes_every_hostile_text_and_shows_one_mark_per_check>(
        "the_terse_report_escapes_every_hostile_text_and_shows_one_mark_per_check"),
    harness::check<&the_nocapture_run_passes_output_through_untouched>(
        "the_nocapture_run_passes_output_through_untouched"),
    harness::check<&the_json_events_carry_every_hostile_text_and_the_failure_fields>(
        "the_json_events_carry_every_hostile_text_and_the_failure_fields"),
    harness::check<&the_json_listing_carries_the_schema_and_the_ignore_reasons>(
        "the_json_listing_carries_the_schema_and_the_ignore_reasons"),
    harness::check<&the_junit_document_carries_every_hostile_text_readably>(
        "the_junit_document_carries_every_hostile_text_readably"),
    harness::check<&the_isolated_junit_file_holds_every_outcome_for_a_junit_consumer>(
        "the_isolated_junit_file_holds_every_outcome_for_a_junit_consumer"),
    harness::check<&an_in_process_timeout_still_writes_the_junit_file_of_what_is_known>(
        "an_in_process_timeout_still_writes_the_junit_file_of_what_is_known"),
    harness::check<&the_junit_file_skips_the_checks_that_the_failure_limit_kept_from_starting>(
        "the_junit_file_skips_the_checks_that_the_failure_limit_kept_from_starting"),
    harness::check<&an_in_process_crash_leaves_no_part_of_a_junit_file>(
        "an_in_process_crash_leaves_no_part_of_a_junit_file"),
    harness::check<&a_junit_file_keeps_a_passing_run_passing_and_one_that_cannot_be_written_fails_it>(
        "a_junit_file_keeps_a_passing_run_passing_and_one_that_cannot_be_written_fails_it"),
    harness::check<&report_files_never_replace_what_stands_at_their_path>(
        "report_files_never_replace_what_stands_at_their_path"),
    harness::check<&a_report_to_a_full_fifo_waits_for_its_reader>(
        "a_report_to_a_full_fifo_waits_for_its_reader"),
    harness::check<&report_files_go_beside_their_path_when_test_tmpdir_is_unusable>(
        "report_files_go_beside_their_path_when_test_tmpdir_is_unusable"),
    harness::check<&report_files_go_beside_their_path_when_test_tmpdir_is_on_another_file_system>(
        "report_files_go_beside_their_path_when_test_tmpdir_is_on_another_file_system"),
    harness::check<&a_junit_file_of_a_run_with_retries_shows_each_failed_attempt_to_a_junit_consumer>(
        "a_junit_file_of_a_run_with_retries_shows_each_failed_attempt_to_a_junit_consumer"),
    harness::check<&partitions_together_run_each_check_exactly_once>(
        "partitions_together_run_each_check_exactly_once"),
    harness::check<&an_explicit_partition_wins_over_the_shard_variables_and_counts_every_check>(
        "an_explicit_partition_wins_over_the_shard_variables_and_counts_every_check"),
    harness::check<&rejected_partitions_run_nothing>("rejected_partitions_run_nothing"),
    harness::check<&shards_under_the_sharding_variables_write_their_status_and_xml_files>(
        "shards_under_the_sharding_variables_write_their_status_and_xml_files"),
    harness::check<&the_premature_exit_file_stays_after_an_early_end_or_when_a_check_replaced_it>(
        "the_premature_exit_file_stays_after_an_early_end_or_when_a_check_replaced_it"),
    harness::check<&rejected_sharding_variables_run_nothing>("rejected_sharding_variables_run_nothing"),
    harness::check<&the_trace_has_one_slice_per_attempt_on_the_track_that_ran_it>(
        "the_trace_has_one_slice_per_attempt_on_the_track_that_ran_it"),
    harness::check<&the_trace_names_every_check_that_ran_exactly>(
        "the_trace_names_every_check_that_ran_exactly"),
    harness::check<&huge_texts_are_kept_to_their_bound_with_what_was_cut_named_in_both_modes>(
        "huge_texts_are_kept_to_their_bound_with_what_was_cut_named_in_both_modes"),
    harness::check<&a_huge_text_costs_the_runner_no_copy_of_it>("a_huge_text_costs_the_runner_no_copy_of_it"),
    harness::check<&annotations_are_the_only_workflow_commands_and_each_starts_its_line>(
        "annotations_are_the_only_workflow_commands_and_each_starts_its_line"),
    harness::check<&an_annotation_names_its_file_relative_to_the_ci_workspace>(
        "an_annotation_names_its_file_relative_to_the_ci_workspace"),
    harness::check<&a_trace_that_cannot_be_written_fails_the_run>(
        "a_trace_that_cannot_be_written_fails_the_run"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
