/*
 * Turns a document's annotated fenced blocks into checked expectations and fixture sources, and
 * brings documented and real output into a form that can be compared. `parse_document` walks the
 * lines once, has `role_of` read each well-formed annotation, and gives the resulting role to the
 * next fenced block; problems are collected as numbered faults, so one bad annotation does not
 * hide the others. From the parsed document, `fixture_block` picks out a source or variant text,
 * and `apply_variant` puts a variant's definition in place of the source's. Expected and actual
 * text both pass through `comparable`, which masks times before any sorting, and `line_diff` then
 * shows where they differ.
 */
#include "doc_blocks.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace docs_test {

namespace {

// An opening line only has to start with this, so a language name may follow; a closing line must
// equal it once trimmed.
constexpr std::string_view fence = "```";
constexpr std::string_view annotation_closing = "-->";
constexpr int highest_status = 255;

/// Returns the lines of `text` without their line ends; a last line without one counts as well.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the caller must keep that text alive while it uses them.
    std::vector<std::string_view> lines;
    // A final line end adds no empty line: "a\n" gives one line, "a\n\n" gives "a" and an empty
    // one, and empty text gives none.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim_left(std::string_view text) {
    // Only spaces count as indentation; a tab is content. The test for `npos` matters because
    // `substr` throws when its start is past the end.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim(std::string_view text) {
    text = trim_left(text);
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

/// Splits a directive into words at spaces; a word in single quotes may hold spaces and semicolons'
/// neighbours alike.
std::expected<std::vector<std::string>, std::string> words_of(std::string_view directive) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < directive.size()) {
        if (directive[at] == ' ') {
            ++at;
            continue;
        }
        // A word runs to the next space outside quotes, and quoted parts join what touches them:
        // `a'b c'd` becomes `ab cd`, and `''` alone gives an empty word. Dropping the quotes is
        // why words are new strings and not views.
        std::string word;
        while (at < directive.size() && directive[at] != ' ') {
            if (directive[at] == '\'') {
                const std::size_t close = directive.find('\'', at + 1);
                if (close == std::string_view::npos) {
                    return std::unexpected("unclosed quote in " + quoted(trim(directive)));
                }
                word += directive.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                word += directive[at++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

/// Splits an annotation's body into its directives at semicolons outside quotes.
std::vector<std::string_view> directives_of(std::string_view body) {
    std::vector<std::string_view> directives;
    // An unclosed quote keeps every later semicolon inside the last directive, where `words_of`
    // finds the quote and reports it.
    bool quoting = false;
    std::size_t start = 0;
    for (std::size_t at = 0; at < body.size(); ++at) {
        if (body[at] == '\'') {
            quoting = !quoting;
        } else if (body[at] == ';' && !quoting) {
            directives.push_back(body.substr(start, at - start));
            start = at + 1;
        }
    }
    // The rest after the last semicolon is a directive too, even when empty, so a trailing
    // semicolon ends in the "empty directive" error of `role_of`.
    directives.push_back(body.substr(start));
    return directives;
}

using Role = std::variant<Expectation, FixtureSource>;

/// Whether `path` names a place below a root without leaving it.
bool relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return false;
    }
    // Each part between slashes is checked by itself, so `a/../b` and `a//b` are refused, while
    // `a..b` is an ordinary name. Without a slash, `substr(0, npos)` takes the whole rest.
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return true;
}

// Reads the directives in order and stops at the first error; rules about their combination that
// need the whole annotation are checked after the loop.
std::expected<Role, std::string> role_of(std::string_view body) {
    Expectation expectation;
    std::optional<FixtureSource> source;
    // Every keyword read so far, repeats of `run` and `env` included. It serves three checks:
    // repeated directives, a second output, and a fixture source that does not stand alone.
    std::vector<std::string> seen;
    for (const std::string_view directive : directives_of(body)) {
        auto parsed = words_of(directive);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        std::vector<std::string>& words = *parsed;
        if (words.empty()) {
            return std::unexpected(std::string("empty directive"));
        }
        const std::string keyword = words.front();
        const std::size_t arguments = words.size() - 1;
        // `run` and `env` add to lists, so they may repeat; any other keyword sets a single value,
        // which a repeat would silently overwrite.
        if (keyword != "run" && keyword != "env" && std::ranges::find(seen, keyword) != seen.end()) {
            return std::unexpected("directive " + quoted(keyword) + " given twice");
        }
        // Recorded before the keyword's own checks, so the count of output directives below
        // already includes the current one.
        seen.push_back(keyword);
        const auto takes = [&](std::size_t count) -> std::expected<void, std::string> {
            if (arguments != count) {
                return std::unexpected("directive " + quoted(keyword) + " takes " +
                                       (count == 0 ? std::string("no argument") : "one argument") + ", not " +
                                       quoted(trim(directive)));
            }
            return {};
        };
        if (keyword == "run") {
            if (arguments == 0) {
                return std::unexpected(std::string("directive 'run' names no program"));
            }
            // Only the program has to be a relative path; its arguments are taken as they are.
            if (!relative_path(words[1])) {
                return std::unexpected("program " + quoted(words[1]) + " is not a path in the build tree");
            }
            // The whole word list moves into `runs` and then loses its keyword: `run bin/x 'a b'`
            // is stored as `bin/x` and `a b`. `keyword` is a copy, so it outlives the move.
            expectation.runs.push_back(std::move(words));
            expectation.runs.back().erase(expectation.runs.back().begin());
        } else if (keyword == "env") {
            if (auto taken = takes(1); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            // The name must not be empty but the value may be: `A=` passes, `=A` and `A` do not.
            if (words[1].find('=') == std::string::npos || words[1].starts_with('=')) {
                return std::unexpected("variable " + quoted(words[1]) + " is not NAME=VALUE");
            }
            expectation.environment.push_back(std::move(words[1]));
        } else if (keyword == "status") {
            if (auto taken = takes(1); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            const std::string& value = words[1];
            int status = -1;
            // The number must use up the whole word: `12x` stops early and is refused, `256`
            // parses but is out of range, and `+1` fails because `from_chars` takes no plus sign.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), status);
            if (error != std::errc() || end != value.data() + value.size() || status < 0 ||
                status > highest_status) {
                return std::unexpected("invalid status " + quoted(value) + ": expected 0 to 255");
            }
            expectation.status = status;
        } else if (keyword == "stdout" || keyword == "stderr" || keyword == "file") {
            if (auto taken = takes(keyword == "file" ? 1 : 0); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            // Repeats were refused above, so a count over one means two different keywords out of
            // these three.
            const bool other_stream = std::ranges::count_if(seen, [](const std::string& word) {
                                          return word == "stdout" || word == "stderr" || word == "file";
                                      }) > 1;
            if (other_stream) {
                return std::unexpected("directive " + quoted(keyword) + " names a second output");
            }
            if (keyword == "file") {
                if (!relative_path(words[1])) {
                    return std::unexpected("file " + quoted(words[1]) + " is not a relative path");
                }
                expectation.stream = Stream::File;
                expectation.file = words[1];
            } else {
                expectation.stream = keyword == "stdout" ? Stream::Out : Stream::Err;
            }
        } else if (keyword == "unordered" || keyword == "wrapped") {
            if (auto taken = takes(0); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            (keyword == "unordered" ? expectation.unordered : expectation.wrapped) = true;
        } else if (keyword == "source" || keyword == "variant") {
            if (auto taken = takes(1); !taken) {
                return std::unexpected(std::move(taken.error()));
            }
            if (!relative_path(words[1])) {
                return std::unexpected("fixture " + quoted(words[1]) +
                                       " is not a path from the project root");
            }
            // `source` and `variant` fill the same variable; an annotation that gives both is
            // refused after the loop, because `seen` then holds two keywords.
            source = FixtureSource{.path = words[1], .variant = keyword == "variant"};
        } else {
            return std::unexpected("unknown directive " + quoted(keyword));
        }
    }
    // Checked before the `run` and `status` requirements, which do not apply to a fixture source.
    if (source) {
        if (seen.size() > 1) {
            return std::unexpected(std::string("a fixture source takes no other directive"));
        }
        return *source;
    }
    if (expectation.runs.empty()) {
        return std::unexpected(std::string("no 'run' directive"));
    }
    // A parsed status lies between 0 and 255, so a negative one means that no directive set it.
    if (expectation.status < 0) {
        return std::unexpected(std::string("no 'status' directive"));
    }
    return expectation;
}

/// An annotation read, waiting for its block.
struct Pending {
    // Counted from 1, as in the fault messages.
    std::size_t line = 0;
    /// Absent when the annotation was malformed (its fault is recorded already).
    std::optional<Role> role;
};

std::string fault(std::size_t line, std::string_view message) {
    return std::to_string(line) + ": " + std::string(message);
}

/// Returns `line` without up to `indent` leading spaces.
std::string_view unindented(std::string_view line, std::size_t indent) {
    // Takes off no more spaces than the line has: with an indent of 4, a line indented by 2 loses
    // just those 2, and no text is cut.
    const std::size_t spaces = std::min(indent, line.size() - trim_left(line).size());
    return line.substr(spaces);
}

/// Sorts the result lines of `lines` among the places they hold.
void sort_results(std::vector<std::string>& lines) {
    // `places` and `results` run in parallel: the sorted results go back into the same positions,
    // so other lines stay put. "test b", "note", "test a" becomes "test a", "note", "test b".
    std::vector<std::size_t> places;
    std::vector<std::string> results;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The summary line also starts with "test ", so it is excluded by name to keep its
        // position.
        if (lines[index].starts_with("test ") && !lines[index].starts_with("test result: ")) {
            places.push_back(index);
            results.push_back(lines[index]);
        }
    }
    std::ranges::sort(results);
    for (std::size_t index = 0; index < places.size(); ++index) {
        lines[places[index]] = std::move(results[index]);
    }
}

// `lines_of` forgets whether the text ended with a line end, so the caller passes that in and the
// rebuilt text keeps it.
std::string joined(const std::vector<std::string>& lines, bool last_line_end) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        text += lines[index];
        if (index + 1 < lines.size() || last_line_end) {
            text += '\n';
        }
    }
    return text;
}

std::string comparable(std::string text, const Expectation& expectation) {
    // Masking comes first, so that measured times cannot influence the sorted order.
    text = masked(std::move(text));
    if (!expectation.unordered) {
        return text;
    }
    std::vector<std::string> lines;
    for (const std::string_view line : lines_of(text)) {
        lines.emplace_back(line);
    }
    sort_results(lines);
    return joined(lines, text.ends_with('\n'));
}

} // namespace

Document parse_document(std::string_view text) {
    Document document;
    const std::vector<std::string_view> lines = lines_of(text);
    // Has three states: empty when no annotation waits, set with a role when the next block will
    // take it, and set without a role after a malformed annotation, whose block is then passed
    // over without a second fault.
    std::optional<Pending> pending;
    // Drops the waiting annotation, and records a fault only if it had a role; a malformed one has
    // been reported already.
    const auto names_no_block = [&](std::string_view why) {
        if (pending && pending->role) {
            document.faults.push_back(fault(pending->line, "annotation names no block: " + std::string(why)));
        }
        pending.reset();
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const std::string_view content = trim_left(line);
        if (content.starts_with(fence)) {
            const std::size_t indent = line.size() - content.size();
            std::size_t close = index + 1;
            // Everything up to the closing fence is skipped as block text, so an annotation shown
            // inside a block is not read as one.
            while (close < lines.size() && trim(lines[close]) != fence) {
                ++close;
            }
            // With no closing fence, the rest of the document cannot be told apart from block
            // text, so the scan stops. Clearing `pending` keeps the final call below from adding a
            // second fault for the same block.
            if (close == lines.size()) {
                document.faults.push_back(fault(index + 1, "fenced block is not closed"));
                pending.reset();
                break;
            }
            // A block without an annotation is legal and is left out of `blocks`.
            if (pending && pending->role) {
                Block block{.annotation_line = pending->line, .text = {}, .role = std::move(*pending->role)};
                for (std::size_t inner = index + 1; inner < close; ++inner) {
                    // Removes the fence's own indentation, so a block inside a list item reads as
                    // if it began at the margin; deeper indentation is kept.
                    block.text += unindented(lines[inner], indent);
                    block.text += '\n';
                }
                document.blocks.push_back(std::move(block));
            }
            pending.reset();
            // The loop's own increment then steps past the closing fence, which would otherwise
            // open a new block.
            index = close;
            continue;
        }
        // Deliberately looser than the check that follows, so that a misspelt annotation is
        // reported and not ignored as plain text.
        if (line.find("docs-test") != std::string_view::npos && line.find("<!--") != std::string_view::npos) {
            names_no_block("another annotation comes first");
            const std::string_view annotation = trim(line);
            // The length test keeps the opening and closing marks from sharing characters; without
            // it the unsigned length computed for `body` could wrap around.
            if (!annotation.starts_with(annotation_opening) || !annotation.ends_with(annotation_closing) ||
                annotation.size() < annotation_opening.size() + annotation_closing.size()) {
                document.faults.push_back(fault(
                    index + 1, "malformed annotation: expected '<!-- docs-test: ... -->' alone on its line"));
                pending = Pending{.line = index + 1, .role = std::nullopt};
                continue;
            }
            const std::string_view body =
                annotation.substr(annotation_opening.size(),
                                  annotation.size() - annotation_opening.size() - annotation_closing.size());
            auto role = role_of(body);
            if (!role) {
                document.faults.push_back(fault(index + 1, "malformed annotation: " + role.error()));
                pending = Pending{.line = index + 1, .role = std::nullopt};
            } else {
                pending = Pending{.line = index + 1, .role = std::move(*role)};
            }
            continue;
        }
        // Blank lines may stand between an annotation and its block; any other text cancels the
        // annotation with a fault.
        if (!content.empty()) {
            names_no_block("text comes before the next fenced block");
        }
    }
    // An annotation still waiting here has no block left to take it.
    names_no_block("the document ends");
    return document;
}

std::expected<std::string, std::string> fixture_block(const Document& document, std::string_view path,
                                                      bool variant) {
    const std::string kind = variant ? "variant" : "source";
    // Points into `document.blocks`, and the search goes on after a match so that a duplicate is
    // an error and not settled by order.
    const Block* found = nullptr;
    for (const Block& block : document.blocks) {
        const auto* source = std::get_if<FixtureSource>(&block.role);
        if (source == nullptr || source->path != path || source->variant != variant) {
            continue;
        }
        if (found != nullptr) {
            return std::unexpected("two blocks are the " + kind + " of " + quoted(path) + ", at lines " +
                                   std::to_string(found->annotation_line) + " and " +
                                   std::to_string(block.annotation_line));
        }
        found = &block;
    }
    if (found == nullptr) {
        return std::unexpected("no block is the " + kind + " of " + quoted(path));
    }
    return found->text;
}

std::expected<std::string, std::string> apply_variant(std::string_view source, std::string_view variant) {
    const std::vector<std::string_view> variant_lines = lines_of(variant);
    const std::string_view first = variant_lines.empty() ? std::string_view() : variant_lines.front();
    const std::size_t brace = first.find('{');
    // The text before the first brace identifies the definition: `void f() {` gives `void f()`.
    // With no brace this takes the whole line, and the test below refuses it.
    const std::string_view declaration = trim(first.substr(0, brace));
    if (brace == std::string_view::npos || declaration.empty()) {
        return std::unexpected("the variant's first line " + quoted(first) + " opens no definition");
    }
    const std::vector<std::string_view> lines = lines_of(source);
    std::vector<std::size_t> starts;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The declaration is trimmed but the source line is not, so only definitions at the margin
        // match. It is a prefix match: `int f()` also matches a line `int f() const {`, and two
        // matches are refused below.
        if (lines[index].starts_with(declaration)) {
            starts.push_back(index);
        }
    }
    if (starts.size() != 1) {
        return std::unexpected(quoted(declaration) + " begins " + std::to_string(starts.size()) +
                               " lines of the source, not one");
    }
    // Finds the definition's last line by counting braces from its first. Braces in strings and
    // comments count as well, so they must balance within the definition.
    std::size_t end = starts.front();
    long depth = 0;
    bool opened = false;
    for (; end < lines.size(); ++end) {
        for (const char c : lines[end]) {
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                --depth;
            }
            // Without this flag, a definition whose brace stands on the next line would seem to
            // end at once, as `depth` is still 0 on the declaration's line.
            opened = opened || c == '{';
        }
        if (opened && depth <= 0) {
            break;
        }
    }
    if (end == lines.size()) {
        return std::unexpected("the definition of " + quoted(declaration) + " does not close");
    }
    std::string result;
    for (std::size_t index = 0; index < starts.front(); ++index) {
        result += std::string(lines[index]) + '\n';
    }
    // Whole lines are replaced, from the declaration to the line with the closing brace, so
    // anything after that brace on its line goes too.
    result += variant;
    if (!variant.ends_with('\n')) {
        result += '\n';
    }
    for (std::size_t index = end + 1; index < lines.size(); ++index) {
        result += std::string(lines[index]) + '\n';
    }
    return result;
}

std::string masked(std::string text) {
    // The patterns are static because building a `std::regex` is costly. Line ends are unified
    // first; the masks then turn "finished in 0.12s" into "finished in T.TTs". The placeholders
    // hold no digits, so a block already written with them passes through the time masks
    // unchanged.
    static const std::regex terminal_line_end("\r\n");
    static const std::regex suite_time(R"(finished in [0-9]+\.[0-9]+s)");
    static const std::regex check_time(R"(<[0-9]+\.[0-9]+s>)");
    static const std::regex json_time(R"("exec_time":[0-9]+(\.[0-9]+)?)");
    static const std::regex xml_time(R"( time="[0-9]+(\.[0-9]+)?")");
    static const std::regex xml_timestamp(R"( timestamp="[^"]*")");
    text = std::regex_replace(text, terminal_line_end, "\n");
    text = std::regex_replace(text, suite_time, "finished in T.TTs");
    text = std::regex_replace(text, check_time, "<T.TTTs>");
    text = std::regex_replace(text, json_time, R"("exec_time":T)");
    text = std::regex_replace(text, xml_time, R"( time="T")");
    return std::regex_replace(text, xml_timestamp, R"( timestamp="T")");
}

std::string comparable_block(std::string_view block, const Expectation& expectation) {
    if (!expectation.wrapped) {
        return comparable(std::string(block), expectation);
    }
    std::vector<std::string> lines;
    for (const std::string_view line : lines_of(block)) {
        // A line that starts with a space continues the one before it and loses that one space:
        // "abc" and " def" give "abcdef", so a real space at the break needs two. A first line has
        // nothing to continue and stays as it is.
        if (line.starts_with(' ') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.emplace_back(line);
        }
    }
    // Lines are rejoined before masking and sorting, so that a time or a result line split by the
    // wrapping is recognised.
    return comparable(joined(lines, block.ends_with('\n')), expectation);
}

std::string comparable_output(std::string_view output, const Expectation& expectation) {
    // Real output is never rejoined, even when `wrapped` is set, since the wrapping exists only in
    // the document.
    return comparable(std::string(output), expectation);
}

std::string line_diff(std::string_view expected, std::string_view actual) {
    if (expected == actual) {
        return {};
    }
    const std::vector<std::string_view> left = lines_of(expected);
    const std::vector<std::string_view> right = lines_of(actual);
    // common[i][j]: the length of the longest common subsequence of left[i..] and right[j..].
    std::vector<std::vector<std::size_t>> common(left.size() + 1, std::vector<std::size_t>(right.size() + 1));
    // Filled from the end, because each cell needs its neighbours below and to the right; the
    // extra row and column stay zero as the base case. `i-- > 0` lets an unsigned index reach 0
    // without wrapping.
    for (std::size_t i = left.size(); i-- > 0;) {
        for (std::size_t j = right.size(); j-- > 0;) {
            common[i][j] =
                left[i] == right[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string diff;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left.size() || j < right.size()) {
        if (i < left.size() && j < right.size() && left[i] == right[j]) {
            diff += "  " + std::string(left[i++]) + "\n";
            // Drops the left line when that keeps at least as long a common rest; a tie puts
            // removals first, so "a, b" against "a, c" gives "  a", "- b", "+ c". Testing `j`
            // against the size first keeps `common[i][j + 1]` within its row.
            ++j;
        } else if (i < left.size() && (j == right.size() || common[i + 1][j] >= common[i][j + 1])) {
            diff += "- " + std::string(left[i++]) + "\n";
        } else {
            diff += "+ " + std::string(right[j++]) + "\n";
        }
    }
    // `lines_of` hides a missing final line end, so texts that differ only there would show
    // nothing but common lines; this note names the difference.
    if (expected.ends_with('\n') != actual.ends_with('\n')) {
        diff += std::string("note: only the ") + (expected.ends_with('\n') ? "block" : "output") +
                " ends with a line end\n";
    }
    return diff;
}

} // namespace docs_test
