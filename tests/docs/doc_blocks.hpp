#pragma once

// The annotated blocks of the project's markdown: an HTML comment `<!-- docs-test: ... -->` (invisible when
// rendered) before a fenced block says which commands print the block, or that the block is the source of
// a fixture. The docs test and the fixture extractor read the documents through this one parser.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace docs_test {

/// The text an annotation starts with.
inline constexpr std::string_view annotation_opening = "<!-- docs-test:";

/// What a block shows of its commands.
enum class Stream : std::uint8_t {
    Out,  ///< The standard output.
    Err,  ///< The standard error.
    File, ///< A file the commands write in their working directory.
};

/// A block that shows what its commands print.
struct Expectation {
    /// Each command: a program of the build tree, then its arguments. Their outputs are shown one after
    /// the other.
    std::vector<std::vector<std::string>> runs;
    /// The exit status every command must end with.
    int status = -1;
    Stream stream = Stream::Out;
    /// The file compared under `Stream::File`, relative to the commands' working directory.
    std::string file;
    /// Whether the result lines (`test NAME ...`) compare in any order, as runs on several threads give.
    bool unordered = false;
    /// Whether a block line that begins with a space continues the line before it.
    bool wrapped = false;
    /// `NAME=VALUE` of each variable the commands get beside the tests' own environment.
    std::vector<std::string> environment{};
};

/// A block that is the source of a fixture, whole or as a variant of one definition of it.
struct FixtureSource {
    /// The fixture's file name from the project root, as its reports show it.
    std::string path;
    /// Whether the block replaces the definition it repeats in the source of `path`.
    bool variant = false;
};

/// One annotated block of a document.
struct Block {
    /// The line of the annotation, from 1.
    std::size_t annotation_line = 0;
    /// The block's text: each line between the fences, without the fence's indentation, with its line end.
    std::string text;
    std::variant<Expectation, FixtureSource> role;
};

/// What a document holds: its annotated blocks and each fault of an annotation, as `LINE: MESSAGE`.
struct Document {
    std::vector<Block> blocks;
    std::vector<std::string> faults;
};

/// Reads the annotations of the markdown `text` and the fenced block after each.
[[nodiscard]] Document parse_document(std::string_view text);

/// Returns the block of `document` that is the source of the fixture `path` (a variant when `variant`),
/// or why there is no one such block.
[[nodiscard]] std::expected<std::string, std::string> fixture_block(const Document& document,
                                                                    std::string_view path, bool variant);

/// Returns `source` with the definition that the variant's first line declares replaced by `variant`: the
/// one line of `source` that starts with the declaration (the first line up to its `{`) and the lines
/// through the brace that closes it.
[[nodiscard]] std::expected<std::string, std::string> apply_variant(std::string_view source,
                                                                    std::string_view variant);

/// Returns `text` with what changes from run to run masked (durations, timestamps, `\r\n` line ends).
[[nodiscard]] std::string masked(std::string text);

/// Returns the text a block stands for under `expectation`: masked, wrapped lines joined, and under
/// `unordered` its result lines sorted in their places.
[[nodiscard]] std::string comparable_block(std::string_view block, const Expectation& expectation);

/// Returns the text a command's output stands for under `expectation`, as `comparable_block` does.
[[nodiscard]] std::string comparable_output(std::string_view output, const Expectation& expectation);

/// Returns a line diff of `expected` against `actual`: `  ` before a common line, `- ` before one only in
/// `expected`, `+ ` before one only in `actual`; empty when the two are equal.
[[nodiscard]] std::string line_diff(std::string_view expected, std::string_view actual);

} // namespace docs_test
