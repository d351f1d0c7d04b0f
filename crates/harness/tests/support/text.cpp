#include "text.hpp"

#include "harness/assert.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>

namespace harness_tests {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        // Dropping the separator with its piece makes "a\n" one piece, while "a\n\nb" gives "a",
        // "" and "b".
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return pieces;
}

std::vector<std::string> lines_of(std::string_view text) {
    const std::vector<std::string_view> lines = split(text, '\n');
    return {lines.begin(), lines.end()};
}

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        harness::fail("cannot open " + quoted(path));
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        harness::fail("cannot read " + quoted(path));
    }
    return lines_of(text);
}

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string normalised(std::string text) {
    // What a terminal shows: a line erased (`\r\x1b[K`, the status line) is gone.
    constexpr std::string_view erase = "\r\x1b[K";
    for (std::size_t at = text.find(erase); at != std::string::npos; at = text.find(erase, at)) {
        const std::size_t line = text.rfind('\n', at);
        const std::size_t from = line == std::string::npos ? 0 : line + 1;
        text.erase(from, at + erase.size() - from);
        at = from;
    }
    static const std::regex suite_time(R"(finished in [0-9]+\.[0-9]{2}s)");
    static const std::regex check_time(R"(<[0-9]+\.[0-9]{3}s>)");
    static const std::regex terminal_line_end("\r\n");
    text = std::regex_replace(text, suite_time, "finished in T.TTs");
    text = std::regex_replace(text, check_time, "<T.TTTs>");
    return gcc_places(std::regex_replace(text, terminal_line_end, "\n"));
}

#if defined(__clang__)
namespace {

/// Returns the column GCC gives the call that Clang places at `column` of `line` of `file` (below `root`, or
/// else below the project's root):
/// that of the opening parenthesis after the name (with its template arguments) that starts there, or
/// `column` when no name followed by one starts there or the file cannot be read.
std::size_t gcc_column(std::string_view root, const std::string& file, std::size_t line, std::size_t column) {
    std::ifstream in;
    for (const std::string_view folder : {root, std::string_view(HARNESS_TESTS_SOURCE_ROOT)}) {
        if (!folder.empty() && !in.is_open()) {
            in.open(std::string(folder) + "/" + file, std::ios::binary);
        }
    }
    if (!in.is_open()) {
        return column;
    }
    const std::vector<std::string> source =
        lines_of(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    const auto is_name = [](char letter) {
        return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z') ||
               (letter >= '0' && letter <= '9') || letter == '_' || letter == ':' || letter == '<' ||
               letter == '>' || letter == '&';
    };
    // A checked expression (`HARNESS_ASSERT(...)`, `HARNESS_EXPECT(...)`) Clang places at the closing
    // parenthesis of its call, GCC at the macro's name.
    if (line >= 1 && line <= source.size() && column >= 1 && column <= source[line - 1].size() &&
        source[line - 1][column - 1] == ')') {
        const std::string& code = source[line - 1];
        std::size_t depth = 0;
        for (std::size_t at = column; at-- > 0;) {
            depth += code[at] == ')' ? 1 : 0;
            depth -= code[at] == '(' ? 1 : 0;
            if (depth == 0) {
                for (const std::string_view macro : {"HARNESS_ASSERT", "HARNESS_EXPECT"}) {
                    if (at >= macro.size() && code.compare(at - macro.size(), macro.size(), macro) == 0) {
                        return at - macro.size() + 1;
                    }
                }
                break;
            }
        }
    }
    // Only the first character of a name: a column inside one is no place Clang gives a call.
    if (line < 1 || line > source.size() || column < 1 || column > source[line - 1].size() ||
        !is_name(source[line - 1][column - 1]) || (column > 1 && is_name(source[line - 1][column - 2]))) {
        return column;
    }
    const std::string& code = source[line - 1];
    std::size_t end = column - 1;
    while (end < code.size() && is_name(code[end])) {
        ++end;
    }
    return end < code.size() && code[end] == '(' ? end + 1 : column;
}

} // namespace
#endif

std::string gcc_places(std::string text, [[maybe_unused]] std::string_view root) {
#if defined(__clang__)
    // A place in a report (`FILE:LINE:COLUMN:`), in a JSON event (`"file":FILE,"line":LINE,"column":COLUMN`)
    // and a listed check's span of no width (`"source_path":FILE,"start_line":LINE,"start_col":COLUMN,
    // "end_line":LINE,"end_col":COLUMN`), the place of a call.
    static const std::regex place(
        R"place((crates/[A-Za-z0-9_./-]+\.[ch]pp):([0-9]+):([0-9]+):|)place"
        R"place("file":"(crates/[A-Za-z0-9_./-]+\.[ch]pp)","line":([0-9]+),"column":([0-9]+)|)place"
        R"place("source_path":"(crates/[A-Za-z0-9_./-]+\.[ch]pp)","start_line":([0-9]+),"start_col":([0-9]+),)place"
        R"place("end_line":([0-9]+),"end_col":([0-9]+))place");
    // The groups of each form of `place`: the file, the line (and the end line) and the columns.
    struct Form {
        std::size_t file;
        std::size_t line;
        std::size_t end_line;
        std::vector<std::size_t> columns;
    };
    static const std::array<Form, 3> forms = {Form{.file = 1, .line = 2, .end_line = 2, .columns = {3}},
                                              Form{.file = 4, .line = 5, .end_line = 5, .columns = {6}},
                                              Form{.file = 7, .line = 8, .end_line = 10, .columns = {9, 11}}};
    std::string moved;
    auto copied = text.cbegin();
    for (auto found = std::sregex_iterator(text.begin(), text.end(), place); found != std::sregex_iterator();
         ++found) {
        const std::smatch& match = *found;
        moved.append(copied, match[0].first);
        copied = match[0].second;
        // The groups of the form that matched: its file, its line and its columns; a listed span of some
        // width is no call's place and stays as it is.
        const Form& form =
            *std::ranges::find_if(forms, [&](const Form& one) { return match[one.file].matched; });
        const bool call = form.columns.size() == 1 ||
                          (match.str(form.line) == match.str(form.end_line) &&
                           match.str(form.columns[0]) == match.str(form.columns[1]));
        auto piece = match[0].first;
        for (const std::size_t column : call ? form.columns : std::vector<std::size_t>{}) {
            moved.append(piece, match[column].first);
            moved += std::to_string(gcc_column(root, match.str(form.file), std::stoul(match.str(form.line)),
                                               std::stoul(match.str(column))));
            piece = match[column].second;
        }
        moved.append(piece, match[0].second);
    }
    moved.append(copied, text.cend());
    return moved;
#else
    return text;
#endif
}

Split split_results(std::string_view text) {
    Split split;
    for (std::string& line : lines_of(text)) {
        // The summary line also begins with "test ", so it is excluded here and keeps its place in
        // `rest`.
        if (line.starts_with("test ") && !line.starts_with("test result: ")) {
            split.results.push_back(std::move(line));
        } else {
            split.rest += line + "\n";
        }
    }
    std::ranges::sort(split.results);
    return split;
}

} // namespace harness_tests
