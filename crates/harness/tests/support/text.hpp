#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harness_tests {

/// Returns the pieces of `text` between occurrences of `separator`; a last piece without one after it counts
/// as well, and an empty `text` has no pieces.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

/// Returns the lines of `text` without their line ends; a last line without one counts as well.
[[nodiscard]] std::vector<std::string> lines_of(std::string_view text);

/// Returns the lines of the file at `path` as `lines_of` splits them; fails the calling check when the file
/// cannot be read.
[[nodiscard]] std::vector<std::string> file_lines(const std::string& path);

/// Returns `text` between single quotes, as messages quote a value.
[[nodiscard]] std::string quoted(std::string_view text);

/// Returns `text` as a terminal shows it, each line erased by `\r\x1b[K` gone, with each duration of a
/// report replaced by a placeholder of its shape (`finished in T.TTs`, `<T.TTTs>`), a terminal's `\r\n`
/// line ends by plain ones and its places as `gcc_places` gives them.
[[nodiscard]] std::string normalised(std::string text);

/// Returns `text` with each place of a call in a project's file (`crates/...cpp:LINE:COLUMN:`, or `.hpp`, in
/// a report, `"file"`, `"line"` and `"column"` in a JSON event, a listed span of no width) as GCC gives it,
/// for tests that expect GCC's places: GCC places a call at its opening parenthesis, Clang at the first
/// character of the called name (`harness::assert_eq`). In a Clang build, each place whose column, in the
/// file, is the first character of a name that an opening parenthesis follows is moved to that parenthesis;
/// every other place, and every place in a GCC build, is left as it is. A file is read below `root`, or else
/// below the project's root.
[[nodiscard]] std::string gcc_places(std::string text, std::string_view root = {});

/// A report split into its result lines (`test NAME ...`), sorted, and all its other lines.
struct Split {
    std::vector<std::string> results;
    /// The other lines in their order, each with its line end.
    std::string rest;
};

/// Splits `text` for comparing runs whose results come in an order of their own.
[[nodiscard]] Split split_results(std::string_view text);

} // namespace harness_tests
