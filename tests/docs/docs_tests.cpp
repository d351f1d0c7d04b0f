// Runs the commands that README.md, docs/*.md and docs/runner/*.md show and compares what they print with
// the blocks the docs show, after masking durations and timestamps, so that no example drifts from the
// code, and checks that every relative link of the project's Markdown files reaches its file and heading.
// The checks of the annotations' parser, masking and diff come first, then the documents themselves.
#include "doc_blocks.hpp"

#include "launch.hpp"
#include "scratch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using docs_test::Block;
using docs_test::Document;
using docs_test::Expectation;
using docs_test::FixtureSource;
using docs_test::Stream;

// A file that cannot be opened fails the running check at once with its quoted path, so callers
// need no error path of their own. Binary mode keeps the bytes as they are, which matters because
// the results are compared character by character.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    harness::assert_true(static_cast<bool>(in), "cannot read " + harness_tests::quoted(path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The documents whose blocks are checked, from the project root: README.md, docs/*.md and
/// docs/runner/*.md.
std::vector<std::string> document_names() {
    std::vector<std::string> names{"README.md"};
    // directory_iterator does not descend into subfolders, so docs/runner has to be listed beside
    // docs. Markdown in another subfolder of docs is not picked up until that folder is added
    // here.
    for (const std::string folder : {"docs", "docs/runner"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(SOURCE_ROOT) / folder)) {
            if (entry.is_regular_file() && entry.path().extension() == ".md") {
                names.push_back(folder + "/" + entry.path().filename().string());
            }
        }
    }
    // The order in which a directory is iterated is unspecified. Sorting makes reports come out in
    // the same order from run to run, and starting at the second element keeps README.md first.
    std::ranges::sort(names.begin() + 1, names.end());
    return names;
}

// Reads and parses the file anew on each call. The Document owns its strings, so it stays valid
// after the text it was parsed from is gone.
Document document_named(const std::string& name) {
    return docs_test::parse_document(read_file(std::filesystem::path(SOURCE_ROOT) / name));
}

// Joins the words of a command with spaces for a report, quoting those a reader could not
// otherwise tell apart. The words xyz and --skip stay bare, while the single word a b;c is shown
// in quotes.
std::string command_line(const std::vector<std::string>& run) {
    std::string text;
    for (const std::string& word : run) {
        // An empty word has no character to search for but still needs quotes, or it would vanish
        // between two spaces.
        const bool plain = !word.empty() && word.find_first_of(" ;'\"\\*?[]()$|&<>") == std::string::npos;
        // The text is empty just before the first word, since even an empty word adds its quotes.
        // Testing it is therefore enough to place the separators.
        text += (text.empty() ? "" : " ") + (plain ? word : harness_tests::quoted(word));
    }
    return text;
}

/// Returns `text` with the build tree's path cut from the front of each program path in it, so that a
/// command a program prints names the program as the annotation does.
std::string without_build_root(std::string text) {
    // The slash at the end is cut along with the root, so what is left reads as a path relative to
    // the build tree, as the annotations write it. It also means the searched text is not empty,
    // so each pass of the loop shortens the text and the loop ends.
    const std::string root = std::string(BUILD_ROOT) + "/";
    // The search resumes at the same position, because the erase moved the following text there.
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
        text.erase(at, root.size());
    }
    return text;
}

/// Runs the commands of `expectation` from the build tree and returns what the block must show; appends
/// to `problems` each command that is not built or ends with another status.
std::string output_of(const Expectation& expectation, std::string& problems) {
    // Outputs are appended in the order of the runs, so a block of two commands shows the first
    // one's text and then the second one's.
    std::string output;
    for (const std::vector<std::string>& run : expectation.runs) {
        // front() needs a non-empty run. The parser reports a run directive without a program as a
        // fault and makes no block of it, so the runs that arrive here name one.
        const std::string program = std::string(BUILD_ROOT) + "/" + run.front();
        // Checked before the launch so that a missing program gets its own message. The command
        // then adds nothing to the output, and if the block shows text for it, that text also
        // appears in the diff.
        if (::access(program.c_str(), X_OK) != 0) {
            problems += "  " + harness_tests::quoted(run.front()) +
                        " is not built (is it a dependency of docs_tests?)\n";
            continue;
        }
        // These are views into the words of the run, which belong to the expectation and outlive
        // the launch.
        const std::vector<std::string_view> arguments(run.begin() + 1, run.end());
        // Declared outside the condition so that the folder object lives to the end of this
        // iteration: the File case below reads the result from it after the command has finished.
        // Each command of a File block gets a folder object of its own.
        std::optional<harness_tests::ScratchFolder> folder;
        if (expectation.stream == Stream::File) {
            folder.emplace("docs_tests");
        }
        // The path is quoted because it becomes part of a shell command. Without a folder the
        // setup stays empty and no change of directory is asked for.
        const std::string setup = folder ? "cd " + harness_tests::quoted(folder->path().string()) : std::string();
        std::vector<harness_tests::EnvironmentChange> environment;
        for (const std::string_view variable : expectation.environment) {
            const std::size_t equals = variable.find('=');
            // Splits at the first equals sign: A=1 gives A and 1, B= gives B and an empty value,
            // and A=b=c gives A and b=c. The parser rejects a variable without the sign, so find
            // succeeds for parsed annotations.
            environment.push_back({.name = variable.substr(0, equals), .value = variable.substr(equals + 1)});
        }
        const harness_tests::Finished finished =
            harness_tests::launch(program, arguments, {.environment = environment, .shell_setup = setup});
        // A wrong status is noted but does not stop the comparison, so a report can show both the
        // status and the difference in the output.
        if (finished.status != expectation.status) {
            problems += "  " + command_line(run) + " exited with " + std::to_string(finished.status) +
                        ", the annotation says " + std::to_string(expectation.status) + "\n";
        }
        // The documents show the places GCC gives; a program's own files are below its folder or the project's.
        const std::string root = std::filesystem::path(program).parent_path().string();
        switch (expectation.stream) {
        case Stream::Out:
            // The places are rewritten first, while the text still holds the full paths that start
            // with root. Cutting the build tree's path beforehand would leave paths that no longer
            // begin with it.
            output += without_build_root(harness_tests::gcc_places(finished.out, root));
            break;
        case Stream::Err:
            output += harness_tests::gcc_places(finished.err, root);
            break;
        case Stream::File:
            // The folder is set here because it was created under the same condition, the File
            // stream. If the command did not write the file, read_file fails the check instead of
            // giving an empty text.
            output += harness_tests::gcc_places(read_file(folder->path() / expectation.file), root);
            break;
        }
    }
    return output;
}

/// Returns what is wrong with the annotated block at `document`'s line, or nothing when its commands
/// print the block.
std::string block_problems(std::string_view document, const Block& block) {
    const auto* expectation = std::get_if<Expectation>(&block.role);
    // The source of a fixture has no commands to run, so there is nothing to compare. Such blocks
    // are covered by the check that compares the built example files with the docs.
    if (expectation == nullptr) {
        return {};
    }
    std::string problems;
    // This has to come before the diff is added: output_of puts missing programs and wrong
    // statuses into the problems, and the report shows them ahead of the diff.
    const std::string output = output_of(*expectation, problems);
    // Both sides go through the same normalisation, so differences that the annotation permits are
    // gone before the diff. The diff therefore shows masked text such as T.TTs in place of the
    // real duration.
    const std::string diff = docs_test::line_diff(docs_test::comparable_block(block.text, *expectation),
                                                  docs_test::comparable_output(output, *expectation));
    if (!diff.empty()) {
        problems += "  the block (-) differs from the output (+):\n" + diff;
    }
    // The output can match while a status is wrong, and the other way round, so the verdict rests
    // on the collected problems and not on the diff alone.
    if (problems.empty()) {
        return {};
    }
    // All commands of the block are listed, including those that ran as expected, so that the
    // whole block can be reproduced from the report.
    std::string runs;
    for (const std::vector<std::string>& run : expectation->runs) {
        runs += "  run: " + command_line(run) + "\n";
    }
    return std::string(document) + ":" + std::to_string(block.annotation_line) + ": the block is not what " +
           (expectation->runs.size() == 1 ? "its command prints" : "its commands print") + "\n" + runs +
           problems;
}

/// Returns the error `result` holds, or nothing when it holds a value.
std::string error_of(const std::expected<std::string, std::string>& result) {
    // Lets the checks compare an expected failure as plain text. A call that succeeds where it
    // should fail gives an empty string, which does not match the expected message.
    return result ? std::string() : result.error();
}

// ---- the annotations

struct MalformedCase {
    // Passed to the assertions as their message, so that a failure names its row.
    std::string_view name;
    std::string_view text;
    /// The one fault the text must give.
    std::string_view fault;
    /// The blocks that well-formed annotations of the text still name.
    std::size_t blocks = 0;
};

constexpr MalformedCase malformed_cases[] = {
    {.name = "variable without a value",
     .text = "<!-- docs-test: run a; status 0; env A -->\n```\n```\n",
     .fault = "1: malformed annotation: variable 'A' is not NAME=VALUE"},
    {.name = "unknown directive",
     .text = "<!-- docs-test: run a; status 0; colour -->\n```\nx\n```\n",
     .fault = "1: malformed annotation: unknown directive 'colour'"},
    {.name = "no run",
     .text = "<!-- docs-test: status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: no 'run' directive"},
    {.name = "no status",
     .text = "text\n\n<!-- docs-test: run a -->\n```\n```\n",
     .fault = "3: malformed annotation: no 'status' directive"},
    {.name = "status not a number",
     .text = "<!-- docs-test: run a; status 1o1 -->\n```\n```\n",
     .fault = "1: malformed annotation: invalid status '1o1': expected 0 to 255"},
    {.name = "status out of range",
     .text = "<!-- docs-test: run a; status 256 -->\n```\n```\n",
     .fault = "1: malformed annotation: invalid status '256': expected 0 to 255"},
    {.name = "status without value",
     .text = "<!-- docs-test: run a; status -->\n```\n```\n",
     .fault = "1: malformed annotation: directive 'status' takes one argument, not 'status'"},
    {.name = "run without program",
     .text = "<!-- docs-test: run; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: directive 'run' names no program"},
    {.name = "program outside the build tree",
     .text = "<!-- docs-test: run /bin/true; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: program '/bin/true' is not a path in the build tree"},
    {.name = "program above the build tree",
     .text = "<!-- docs-test: run ../x; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: program '../x' is not a path in the build tree"},
    {.name = "two outputs",
     .text = "<!-- docs-test: run a; stdout; stderr; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: directive 'stderr' names a second output"},
    {.name = "file outside the working directory",
     .text = "<!-- docs-test: run a; file /tmp/x; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: file '/tmp/x' is not a relative path"},
    {.name = "repeated directive",
     .text = "<!-- docs-test: run a; status 0; status 1 -->\n```\n```\n",
     .fault = "1: malformed annotation: directive 'status' given twice"},
    {.name = "flag with argument",
     .text = "<!-- docs-test: run a; status 0; unordered results -->\n```\n```\n",
     .fault = "1: malformed annotation: directive 'unordered' takes no argument, not 'unordered results'"},
    {.name = "empty directive",
     .text = "<!-- docs-test: run a;; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: empty directive"},
    {.name = "unclosed quote",
     .text = "<!-- docs-test: run a 'b; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: unclosed quote in 'run a 'b; status 0'"},
    {.name = "source with other directives",
     .text = "<!-- docs-test: source a/b.cpp; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: a fixture source takes no other directive"},
    {.name = "no colon",
     .text = "<!-- docs-test run a; status 0 -->\n```\n```\n",
     .fault = "1: malformed annotation: expected '<!-- docs-test: ... -->' alone on its line"},
    {.name = "comment over two lines",
     .text = "<!-- docs-test: run a; status 0\n-->\n```\n```\n",
     .fault = "1: malformed annotation: expected '<!-- docs-test: ... -->' alone on its line"},
    {.name = "text before the block",
     .text = "<!-- docs-test: run a; status 0 -->\nthe output:\n```\n```\n",
     .fault = "1: annotation names no block: text comes before the next fenced block"},
    {.name = "annotation before annotation",
     .text = "<!-- docs-test: run a; status 0 -->\n<!-- docs-test: run b; status 0 -->\n```\n```\n",
     .fault = "1: annotation names no block: another annotation comes first",
     .blocks = 1},
    {.name = "annotation at the end",
     .text = "```\nx\n```\n<!-- docs-test: run a; status 0 -->\n\n",
     .fault = "4: annotation names no block: the document ends"},
    {.name = "unclosed block",
     .text = "<!-- docs-test: run a; status 0 -->\n```\nx\n",
     .fault = "2: fenced block is not closed"},
};

void malformed_annotations_are_rejected_with_their_line() {
    for (const MalformedCase& row : malformed_cases) {
        const Document document = docs_test::parse_document(row.text);
        // The whole list is compared, so a second fault reported for the same text fails the row
        // just as a wrong message does.
        harness::assert_eq(document.faults, std::vector<std::string>{std::string(row.fault)}, row.name);
        // Shows that a faulty annotation leaves no block behind, and that a fault does not stop
        // the parser from reading a good annotation after it.
        harness::assert_eq(document.blocks.size(), row.blocks, row.name);
    }
}

struct ParsedCase {
    std::string_view name;
    std::string_view text;
    std::size_t annotation_line;
    std::string_view block;
    /// The commands, one a line, their words quoted.
    std::string_view runs;
    int status;
    Stream stream;
    std::string_view file;
    bool unordered;
    bool wrapped;
    /// The variables, one a line.
    std::string_view environment = {};
};

constexpr ParsedCase parsed_cases[] = {
    {.name = "indented in a list item",
     .text = "- item:\n\n  <!-- docs-test: run bin/x --list; status 0 -->\n  ```\n  a\n    b\n\n  ```\n",
     .annotation_line = 3,
     .block = "a\n  b\n\n",
     .runs = "'bin/x' '--list'\n",
     .status = 0,
     .stream = Stream::Out,
     .file = "",
     .unordered = false,
     .wrapped = false},
    {.name = "every directive, quoted words, blank lines and a language",
     .text = "<!-- docs-test: env A=1; run p 'a b;c' \"d\"; run q;stderr ;status 101; unordered; wrapped; "
             "env B= -->\n\n"
             "```sh\nerror\n```\n",
     .annotation_line = 1,
     .block = "error\n",
     .runs = "'p' 'a b;c' '\"d\"'\n'q'\n",
     .status = 101,
     .stream = Stream::Err,
     .file = "",
     .unordered = true,
     .wrapped = true,
     .environment = "A=1\nB=\n"},
    {.name = "a file",
     .text = "```\n<!-- docs-test: inside a block is text -->\n```\n"
             "<!-- docs-test: run p --junit report.xml; file report.xml; status 101 -->\n```xml\n<a/>\n```\n",
     .annotation_line = 4,
     .block = "<a/>\n",
     .runs = "'p' '--junit' 'report.xml'\n",
     .status = 101,
     .stream = Stream::File,
     .file = "report.xml",
     .unordered = false,
     .wrapped = false},
};

void annotations_parse_into_their_blocks() {
    for (const ParsedCase& row : parsed_cases) {
        const Document document = docs_test::parse_document(row.text);
        harness::assert_eq(document.faults, std::vector<std::string>{}, row.name);
        // Must hold before the next statement, since front() on an empty list is undefined.
        harness::assert_eq(document.blocks.size(), std::size_t{1}, row.name);
        const Block& block = document.blocks.front();
        harness::assert_eq(block.annotation_line, row.annotation_line, row.name);
        harness::assert_eq(block.text, row.block, row.name);
        // Fails the row if the block was read as the source of a fixture, since get_if then gives
        // a null pointer.
        const Expectation& expectation = harness::require(std::get_if<Expectation>(&block.role));
        // The commands are flattened into one text so that a single comparison covers them all.
        // Quoting each word keeps the word boundaries visible: the one word a b;c cannot pass for
        // two.
        std::string runs;
        for (const std::vector<std::string>& run : expectation.runs) {
            std::string line;
            for (const std::string& word : run) {
                line += (line.empty() ? "" : " ") + harness_tests::quoted(word);
            }
            runs += line + "\n";
        }
        harness::assert_eq(runs, row.runs, row.name);
        harness::assert_eq(expectation.status, row.status, row.name);
        harness::assert_true(expectation.stream == row.stream, row.name);
        harness::assert_eq(expectation.file, row.file, row.name);
        harness::assert_eq(expectation.unordered, row.unordered, row.name);
        harness::assert_eq(expectation.wrapped, row.wrapped, row.name);
        std::string environment;
        for (const std::string& variable : expectation.environment) {
            environment += variable + "\n";
        }
        harness::assert_eq(environment, row.environment, row.name);
    }
}

void a_fixture_source_is_found_once_and_its_variant_replaces_one_definition() {
    // The source holds one definition on a single line, f, and one over three lines, h, so that
    // both shapes can be replaced below. The source and the variant name the same path and differ
    // just in their directive.
    const Document document = docs_test::parse_document(
        "<!-- docs-test: source a/b.cpp -->\n```cpp\nint x;\nvoid f() { g(); }\nvoid h() {\n    "
        "g();\n}\n```\n"
        "<!-- docs-test: variant a/b.cpp -->\n```cpp\nvoid f() {\n    k();\n}\n```\n");
    harness::assert_eq(document.faults, std::vector<std::string>{});
    // The last argument chooses between the two blocks of a/b.cpp: false asks for the source, true
    // for the variant.
    const std::string source = harness::require(docs_test::fixture_block(document, "a/b.cpp", false));
    const std::string variant = harness::require(docs_test::fixture_block(document, "a/b.cpp", true));
    // The variant begins with void f() {, so the declaration searched for is void f(). It matches
    // the second line of the source, whose brace closes on that same line, and that one line gives
    // way to the three of the variant.
    harness::assert_eq(harness::require(docs_test::apply_variant(source, variant)),
                       "int x;\nvoid f() {\n    k();\n}\nvoid h() {\n    g();\n}\n", "a one-line definition");
    // The reverse case: the definition of h spans three lines up to its closing brace, and all
    // three are replaced by one.
    harness::assert_eq(harness::require(docs_test::apply_variant(source, "void h() { k(); }\n")),
                       "int x;\nvoid f() { g(); }\nvoid h() { k(); }\n", "a definition over lines");
    harness::assert_eq(error_of(docs_test::fixture_block(document, "a/c.cpp", false)),
                       "no block is the source of 'a/c.cpp'");
    // The declaration has to begin exactly one line of the source. With none there is nothing to
    // replace, and with two, as in the next case, the choice would be ambiguous. Both are reported
    // with the count.
    harness::assert_eq(error_of(docs_test::apply_variant(source, "void k() {}\n")),
                       "'void k()' begins 0 lines of the source, not one");
    harness::assert_eq(error_of(docs_test::apply_variant("void f() {}\nvoid f() {}\n", "void f() {}\n")),
                       "'void f()' begins 2 lines of the source, not one");
    // The declaration is the text before the opening brace, so a first line without a brace gives
    // nothing to search for.
    harness::assert_eq(error_of(docs_test::apply_variant(source, "int y;\n")),
                       "the variant's first line 'int y;' opens no definition");
    // Here the fault lies in the source: its brace is never closed, so the end of the definition
    // cannot be found.
    harness::assert_eq(error_of(docs_test::apply_variant("void f() {\n", "void f() {}\n")),
                       "the definition of 'void f()' does not close");
    const Document twice = docs_test::parse_document(
        "<!-- docs-test: source a/b.cpp -->\n```\n```\n<!-- docs-test: source a/b.cpp -->\n```\n```\n");
    harness::assert_eq(error_of(docs_test::fixture_block(twice, "a/b.cpp", false)),
                       "two blocks are the source of 'a/b.cpp', at lines 1 and 4");
}

// ---- masking and comparing

struct MaskCase {
    std::string_view text;
    std::string_view masked;
};

// Durations in seconds keep their shape: 12.34s becomes T.TTs and 0.125s becomes T.TTTs, so the
// two digits before the point shrink to one letter. The JSON and XML values become a single T, and
// a carriage return before a line end is dropped. The last row holds near misses that must stay as
// they are: no number after finished in, an attribute whose name merely ends in time, and
// exec_time outside JSON.
constexpr MaskCase mask_cases[] = {
    {.text = "test result: ok. 2 passed; finished in 12.34s\r\n",
     .masked = "test result: ok. 2 passed; finished in T.TTs\n"},
    {.text = "test a ... ok <0.125s>\n", .masked = "test a ... ok <T.TTTs>\n"},
    {.text = R"({"event":"ok","exec_time":0.000079,"x":1})",
     .masked = R"({"event":"ok","exec_time":T,"x":1})"},
    {.text = R"(<testcase name="a" time="0.000203" line="10" timestamp="2026-01-31T12:00:00Z">)",
     .masked = R"(<testcase name="a" time="T" line="10" timestamp="T">)"},
    {.text = "finished in soon; runtime=\"3\"; exec_time 1\n",
     .masked = "finished in soon; runtime=\"3\"; exec_time 1\n"},
};

void durations_and_timestamps_are_masked_and_nothing_else() {
    for (const MaskCase& row : mask_cases) {
        harness::assert_eq(docs_test::masked(std::string(row.text)), row.masked);
    }
}

struct CompareCase {
    std::string_view name;
    std::string_view block;
    std::string_view output;
    bool unordered;
    bool wrapped;
    // Whether the diff of the two sides must be empty.
    bool equal;
};

// The reordered and the wrapped cases each appear with their flag and without it, which shows that
// the flag makes the difference. A continuation is joined without its line end and its leading
// space, so the two block lines match the output's unbroken JSON. The unordered flag excuses the
// order and nothing else: a changed verdict or summary still differs. The durations 0.00s and
// 0.01s in the first row match through masking.
constexpr CompareCase compare_cases[] = {
    {.name = "results in another order, unordered",
     .block = "\nrunning 2 tests\ntest b ... ok\ntest a ... ok\n\ntest result: ok. finished in 0.00s\n",
     .output = "\nrunning 2 tests\ntest a ... ok\ntest b ... ok\n\ntest result: ok. finished in 0.01s\n",
     .unordered = true,
     .wrapped = false,
     .equal = true},
    {.name = "results in another order",
     .block = "test b ... ok\ntest a ... ok\n",
     .output = "test a ... ok\ntest b ... ok\n",
     .unordered = false,
     .wrapped = false,
     .equal = false},
    {.name = "another verdict, unordered",
     .block = "test b ... ok\ntest a ... ok\n",
     .output = "test a ... ok\ntest b ... FAILED\n",
     .unordered = true,
     .wrapped = false,
     .equal = false},
    {.name = "another summary, unordered",
     .block = "test a ... ok\ntest result: ok.\n",
     .output = "test a ... ok\ntest result: FAILED.\n",
     .unordered = true,
     .wrapped = false,
     .equal = false},
    {.name = "wrapped lines",
     .block = "{\"a\":1,\"exec_time\":0.000079,\n \"b\":2}\n{\"c\":3}\n",
     .output = "{\"a\":1,\"exec_time\":0.000005,\"b\":2}\n{\"c\":3}\n",
     .unordered = false,
     .wrapped = true,
     .equal = true},
    {.name = "wrapped lines, not said",
     .block = "{\"a\":1,\n \"b\":2}\n",
     .output = "{\"a\":1,\"b\":2}\n",
     .unordered = false,
     .wrapped = false,
     .equal = false},
    {.name = "a missing last line end",
     .block = "test a ... ok\n",
     .output = "test a ... ok",
     .unordered = false,
     .wrapped = false,
     .equal = false},
};

void blocks_compare_with_output_as_their_annotation_says() {
    for (const CompareCase& row : compare_cases) {
        // Nothing is launched here, so the runs stay empty. The flags of the row are what vary
        // between the cases.
        const Expectation expectation{.runs = {},
                                      .status = 0,
                                      .stream = Stream::Out,
                                      .file = {},
                                      .unordered = row.unordered,
                                      .wrapped = row.wrapped};
        // The same chain of calls as in block_problems, so the table checks the comparison that
        // the real documents go through.
        const std::string diff = docs_test::line_diff(docs_test::comparable_block(row.block, expectation),
                                                      docs_test::comparable_output(row.output, expectation));
        harness::assert_eq(diff.empty(), row.equal, row.name);
    }
}

void a_diff_marks_the_lines_of_each_side() {
    // A changed line appears as a removal followed by an addition, here b and then B. The line d
    // exists on the actual side alone and gets just the plus.
    harness::assert_eq(docs_test::line_diff("a\nb\nc\n", "a\nB\nc\nd\n"), "  a\n- b\n+ B\n  c\n+ d\n");
    // Both texts have the same single line and differ in the line end after it. The note keeps the
    // diff from being empty, which callers would take as a match.
    harness::assert_eq(docs_test::line_diff("a\n", "a"), "  a\nnote: only the block ends with a line end\n");
    harness::assert_eq(docs_test::line_diff("a\n", "a\n"), "");
}

// ---- blocks against real runs

constexpr std::string_view runner_fixture = "crates/harness/tests/runner/harness_runner_fixture";

void a_block_that_is_not_what_its_command_prints_gets_its_diff() {
    // The annotation and its block are wrong in two independent ways: the command ends with 0 and
    // not 101, and it prints ok where the block says FAILED. The report must contain both.
    const std::string annotation =
        "<!-- docs-test: run " + std::string(runner_fixture) + " --exact passes_plainly; status 101 -->\n";
    // The count 32 stands in the block and again in the expected report below. Both have to change
    // when the number of checks in the fixture does.
    const Document document =
        docs_test::parse_document(annotation + "```\n\nrunning 1 test\ntest passes_plainly ... "
                                               "FAILED\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; "
                                               "0 measured; 32 filtered out; finished in 0.00s\n\n```\n");
    harness::assert_eq(document.faults, std::vector<std::string>{});
    harness::assert_eq(document.blocks.size(), std::size_t{1});
    // Fixes the order of a report: the heading with document and line, the commands, the wrong
    // status, then the diff. The duration appears masked because the diff is made from the
    // normalised texts.
    harness::assert_eq(block_problems("doc.md", document.blocks.front()),
                       "doc.md:1: the block is not what its command prints\n"
                       "  run: " +
                           std::string(runner_fixture) +
                           " --exact passes_plainly\n"
                           "  " +
                           std::string(runner_fixture) +
                           " --exact passes_plainly exited with 0, the annotation says 101\n"
                           "  the block (-) differs from the output (+):\n"
                           "  \n"
                           "  running 1 test\n"
                           "- test passes_plainly ... FAILED\n"
                           "+ test passes_plainly ... ok\n"
                           "  \n"
                           "  test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 32 filtered out; "
                           "finished in T.TTs\n"
                           "  \n");
}

void a_block_of_several_commands_or_a_file_is_what_they_print() {
    const std::string program(runner_fixture);
    const Document document = docs_test::parse_document(
        "<!-- docs-test: run " + program + " xyz; run " + program +
        " --skip passes passes_plainly; stderr; status 0 -->\n"
        "```\nnote: no check selected by the filter 'xyz'\nnote: no check selected (filter 'passes_plainly', "
        "skipped 'passes')\n```\n"
        "<!-- docs-test: run " +
        program +
        " --exact passes_plainly --junit r.xml; file r.xml; status 0 -->\n"
        "```\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n```\n"
        "<!-- docs-test: run no/such/program; status 0 -->\n```\n```\n");
    harness::assert_eq(document.faults, std::vector<std::string>{});
    harness::assert_eq(document.blocks.size(), std::size_t{3});
    // Each command contributes one note, and the two are joined in the order of the runs. An empty
    // report means that the output and both statuses matched.
    harness::assert_eq(block_problems("doc.md", document.blocks[0]), "",
                       "two commands on the standard error");
    // The block holds just the XML declaration, so the comparison with the full report must fail.
    // That shows the file was really read from the command's working directory.
    const std::string junit = block_problems("doc.md", document.blocks[1]);
    harness::assert_true(junit.starts_with("doc.md:6: the block is not what its command prints\n"), junit);
    // The declaration is common to both sides and the next line is an addition. The test stops at
    // the start of the root element and leaves the rest of the report unchecked.
    harness::assert_true(junit.find("\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n+ <testsuites name=") !=
                             std::string::npos,
                         junit);
    // The block is empty and the missing program adds no output, so there is no diff and the
    // report consists of the missing program alone.
    harness::assert_eq(block_problems("doc.md", document.blocks[2]),
                       "doc.md:10: the block is not what its command prints\n"
                       "  run: no/such/program\n"
                       "  'no/such/program' is not built (is it a dependency of docs_tests?)\n");
}

// ---- the documents

void every_annotation_in_the_docs_is_well_formed() {
    // Faults are counted and printed as they are found, so that one run lists those of all the
    // documents before the check fails.
    std::size_t faults = 0;
    for (const std::string& name : document_names()) {
        // The loop is bound to a member of the returned temporary, which keeps the whole Document
        // alive until the loop ends.
        for (const std::string& fault : document_named(name).faults) {
            // A fault already begins with its line number, so putting the name in front gives the
            // form NAME:LINE: MESSAGE.
            harness::out() << name << ":" << fault << "\n";
            ++faults;
        }
    }
    harness::assert_eq(faults, std::size_t{0}, "malformed annotations (listed above)");
    // No faults is also what a document without annotations gives. These two assertions catch the
    // case where the annotations of a central document are lost or no longer recognised.
    harness::assert_true(!document_named("README.md").blocks.empty(), "README.md holds annotated blocks");
    harness::assert_true(!document_named("docs/runner/reports.md").blocks.empty(),
                         "docs/runner/reports.md holds annotated blocks");
}

void every_annotated_block_of_the_docs_is_what_its_commands_print() {
    // Counts the blocks that were really compared, so that an empty search does not pass for
    // success.
    std::size_t checked = 0;
    std::size_t failed = 0;
    for (const std::string& name : document_names()) {
        for (const Block& block : document_named(name).blocks) {
            // Blocks that are the source of a fixture are skipped before the count. An annotation
            // with a fault does not reach this loop at all, as it gives no block; the check before
            // this one reports it.
            if (!std::holds_alternative<Expectation>(block.role)) {
                continue;
            }
            ++checked;
            const std::string problems = block_problems(name, block);
            if (!problems.empty()) {
                // Printed at once while the loop goes on, so that one run shows every block that
                // has to be updated.
                harness::out() << problems << "\n";
                ++failed;
            }
        }
    }
    harness::assert_true(checked > 0, "no annotated block was found");
    harness::assert_eq(failed, std::size_t{0}, "blocks that are not what their commands print (diffs above)");
}

void the_example_fixtures_are_built_from_the_blocks_of_the_docs() {
    // The source and its variant live in two different documents, and both annotations must name
    // EXAMPLE_PATH. A missing or doubled block fails here with the message of fixture_block.
    const std::string source = harness::require(
        docs_test::fixture_block(document_named("docs/runner/writing-checks.md"), EXAMPLE_PATH, false));
    const std::string variant = harness::require(
        docs_test::fixture_block(document_named("docs/runner/reports.md"), EXAMPLE_PATH, true));
    // The file was written when the project was built, while the docs are read now. After an edit
    // of the docs the two differ until the next build.
    harness::assert_eq(read_file(EXAMPLE_ORIGINAL), source,
                       "the example as written (rebuild after a docs edit)");
    // The variant is applied again here to the current blocks, so this compares the built file
    // with what the docs would give today.
    harness::assert_eq(read_file(EXAMPLE_CHANGED),
                       harness::require(docs_test::apply_variant(source, variant)),
                       "the example with its changed first check (rebuild after a docs edit)");
}

/// The anchor a heading gets: lower case, each space a hyphen, other punctuation dropped, and a second
/// heading of the same anchor suffixed `-1`, a third `-2`.
std::vector<std::string> anchors_of(const std::string& text) {
    std::vector<std::string> anchors;
    // Holds the anchors without their suffix. Counting in the finished list would go wrong at a
    // third equal heading: it would hold reports and reports-1, count reports once and give
    // reports-1 again.
    std::vector<std::string> plain;
    bool fenced = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Lines inside a fence may begin with a hash sign, as shell comments do, and must not
        // count as headings. The fence line itself begins with a backtick and is passed over by
        // the next test.
        if (line.starts_with("```")) {
            fenced = !fenced;
        }
        // The position of the first other character is also the number of hash signs. Zero means
        // no heading, and npos means that the line is empty or holds nothing else; it has to be
        // ruled out before the line is indexed. A text such as #Reports, without the space, is no
        // heading.
        const std::size_t level = line.find_first_not_of('#');
        if (fenced || level == 0 || level == std::string::npos || line[level] != ' ') {
            continue;
        }
        std::string anchor;
        for (const char c : std::string_view(line).substr(level + 1)) {
            // Plain char may be signed, and a byte of a UTF-8 sequence would then be negative and
            // fail the comparison with 0x80. As unsigned values such bytes are kept, so letters
            // beyond ASCII stay in the anchor.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' || c == '_' ||
                byte >= 0x80) {
                anchor += c;
            } else if (byte >= 'A' && byte <= 'Z') {
                anchor += static_cast<char>(c - 'A' + 'a');
            } else if (c == ' ') {
                // Spaces are not merged with neighbouring hyphens: in (and --timeout N) the space
                // and the two hyphens before timeout give three in a row.
                anchor += '-';
            }
        }
        // The first heading finds 0 equal ones and keeps its anchor, the second finds 1 and gets
        // -1, the third finds 2 and gets -2.
        const auto same = std::ranges::count(plain, anchor);
        anchors.push_back(same == 0 ? anchor : anchor + "-" + std::to_string(same));
        plain.push_back(anchor);
    }
    return anchors;
}

/// One line for each relative link of the Markdown file `name` (from `root`) whose file does not exist or
/// whose `#anchor` names no heading of its Markdown file; links in fenced blocks and to other sites are
/// not followed.
std::string link_problems(const std::filesystem::path& root, const std::string& name) {
    std::string problems;
    const std::string text = read_file(root / name);
    bool fenced = false;
    std::size_t number = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Counted before anything is skipped, so that lines inside fences are included and the
        // reported number matches the file.
        ++number;
        if (line.starts_with("```")) {
            fenced = !fenced;
        }
        // Looks for the characters between the text and the target of an inline link, so a line
        // with several links has each one checked. Inside a fence the condition fails at once and
        // the line is passed over.
        for (std::size_t at = line.find("]("); !fenced && at != std::string::npos;
             at = line.find("](", at + 2)) {
            const std::size_t end = line.find(')', at + 2);
            // Takes what stands between the parentheses: in [ab](a.md) the match is at 3 and the
            // closing one at 9, which gives 9 - 3 - 2 = 4 characters. Without a closing
            // parenthesis the rest of the line is taken.
            const std::string target = line.substr(at + 2, end == std::string::npos ? end : end - at - 2);
            if (target.empty() || target.find("://") != std::string::npos || target.starts_with("mailto:")) {
                continue;
            }
            const std::size_t hash = target.find('#');
            // Without a hash sign the position is npos and the whole target is the file. A target
            // that is just an anchor leaves the file empty.
            const std::string file = target.substr(0, hash);
            // A link is relative to the folder of the file that holds it, and an empty file part
            // means that file itself. From docs/runner/reports.md the target ../a.md becomes
            // docs/a.md; the normalisation works on the text of the path alone and keeps the
            // message readable.
            const std::filesystem::path path =
                file.empty() ? std::filesystem::path(name)
                             : (std::filesystem::path(name).parent_path() / file).lexically_normal();
            const std::string where =
                name + ":" + std::to_string(number) + ": " + harness_tests::quoted(target);
            // Existence is tested first because the anchor test reads the file, and read_file
            // would fail the whole check for a missing one. A link to a folder passes, and anchors
            // are looked up just in files that end in .md.
            if (!std::filesystem::exists(root / path)) {
                problems += where + ": no file " + harness_tests::quoted(path.string()) + "\n";
            } else if (hash != std::string::npos && path.extension() == ".md" &&
                       std::ranges::count(anchors_of(read_file(root / path)), target.substr(hash + 1)) == 0) {
                problems += where + ": no heading of " + path.string() + " has that anchor\n";
            }
        }
    }
    return problems;
}

void headings_of_the_docs_get_their_anchors_once_each() {
    // The input covers the rules together: punctuation dropped, a hash line inside a fence
    // ignored, #Reports ignored for want of a space, and the three real Reports headings numbered
    // in turn although one has another level.
    harness::assert_eq(anchors_of("# The check runner\n## `--isolate` (and `--timeout N`)\n```\n# not one\n"
                                  "```\n## Reports\n### Reports\n#Reports\n## Reports\n"),
                       std::vector<std::string>{"the-check-runner", "--isolate-and---timeout-n", "reports",
                                                "reports-1", "reports-2"});
}

void every_relative_link_of_the_docs_reaches_its_file_and_heading() {
    std::vector<std::string> names = document_names();
    // Added here and not in document_names, so the links of this file are checked but its blocks
    // are not run.
    names.emplace_back("fuzz/README.md");
    std::string problems;
    for (const std::string& name : names) {
        // The problems of all files are gathered into one text, so that a single failure lists
        // every broken link.
        problems += link_problems(SOURCE_ROOT, name);
    }
    harness::assert_eq(problems, "", "broken links");
}

// A check runs only if it is entered here, and its name is written by hand beside the function.
// The three marked Integration are those that launch built programs through block_problems; the
// others work on texts and files.
constexpr harness::Check checks[] = {
    harness::check<&malformed_annotations_are_rejected_with_their_line>(
        "malformed_annotations_are_rejected_with_their_line"),
    harness::check<&annotations_parse_into_their_blocks>("annotations_parse_into_their_blocks"),
    harness::check<&a_fixture_source_is_found_once_and_its_variant_replaces_one_definition>(
        "a_fixture_source_is_found_once_and_its_variant_replaces_one_definition"),
    harness::check<&durations_and_timestamps_are_masked_and_nothing_else>(
        "durations_and_timestamps_are_masked_and_nothing_else"),
    harness::check<&blocks_compare_with_output_as_their_annotation_says>(
        "blocks_compare_with_output_as_their_annotation_says"),
    harness::check<&a_diff_marks_the_lines_of_each_side>("a_diff_marks_the_lines_of_each_side"),
    harness::check<&a_block_that_is_not_what_its_command_prints_gets_its_diff>(
        "a_block_that_is_not_what_its_command_prints_gets_its_diff", harness::Kind::Integration),
    harness::check<&a_block_of_several_commands_or_a_file_is_what_they_print>(
        "a_block_of_several_commands_or_a_file_is_what_they_print", harness::Kind::Integration),
    harness::check<&every_annotation_in_the_docs_is_well_formed>(
        "every_annotation_in_the_docs_is_well_formed"),
    harness::check<&every_annotated_block_of_the_docs_is_what_its_commands_print>(
        "every_annotated_block_of_the_docs_is_what_its_commands_print", harness::Kind::Integration),
    harness::check<&headings_of_the_docs_get_their_anchors_once_each>(
        "headings_of_the_docs_get_their_anchors_once_each"),
    harness::check<&every_relative_link_of_the_docs_reaches_its_file_and_heading>(
        "every_relative_link_of_the_docs_reaches_its_file_and_heading"),
    harness::check<&the_example_fixtures_are_built_from_the_blocks_of_the_docs>(
        "the_example_fixtures_are_built_from_the_blocks_of_the_docs"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
