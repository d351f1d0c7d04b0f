#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harness::detail {

/// The quote argument of `append_escaped` for text shown bare.
inline constexpr char no_quote = '\0';

/// Appends `bytes` to `out` so that nothing in them can drive a terminal or end the quoted form: `\\`,
/// `\n`, `\t`, `\r` and `quote` escaped with a backslash, other control bytes, DEL and each byte that
/// begins no valid UTF-8 sequence as `\xNN`, all other UTF-8 kept but the code points no reader may get raw,
/// as `\u{N}`: C1 controls (some terminals act on them as on ESC sequences), bidirectional controls (they
/// reorder the text around them) and noncharacters.
void append_escaped(std::string& out, std::string_view bytes, char quote);

/// What `append_terminal_safe` does with a newline.
enum class Newlines : std::uint8_t {
    Escaped, ///< Shown as `\n`, so that the text stays on its line.
    Kept,    ///< Kept raw, for captured output and reports whose lines are meant.
};

/// Appends `bytes`, text the runner did not write, to `out` for a terminal: printable text (a backslash
/// included) and `\t` kept, a newline kept or escaped as `newlines` says, a return as `\r`, other control
/// bytes, DEL and each byte that begins no valid UTF-8 sequence as `\xNN`, hidden code points as
/// `append_escaped` escapes them.
void append_terminal_safe(std::string& out, std::string_view bytes, Newlines newlines);

/// Returns `bytes` as `append_terminal_safe` appends them.
[[nodiscard]] std::string terminal_safe(std::string_view bytes, Newlines newlines = Newlines::Escaped);

/// Appends `code_point` as `\u{N}` in lower-case hexadecimal digits.
void append_code_point_escape(std::string& out, char32_t code_point);

/// Returns `text` in single quotes, escaped as `append_escaped` does, for quoting a value in a message.
[[nodiscard]] std::string quoted(std::string_view text);

/// Returns `count` and the noun it takes: `1 test`, `3 tests`.
[[nodiscard]] std::string counted(std::size_t count, std::string_view singular, std::string_view plural);

/// Returns `quoted(text)` kept within `limit` bytes as `render_text_within` keeps a rendering: the head
/// and tail with `[N bytes omitted]` between them, for a value a message quotes from a file.
[[nodiscard]] std::string quoted_within(std::string_view text, std::size_t limit);

/// Returns the position of the `::` (or of the legacy form's `##[`) that a CI runner would read as a
/// workflow command in the line that begins at `at` of `text`: the runner trims the white space a line
/// begins with (ASCII and Unicode), then takes a line that begins with either as a command. Returns `npos`
/// when the line begins no command.
[[nodiscard]] std::size_t workflow_command_at(std::string_view text, std::size_t at) noexcept;

/// Returns `text`, report lines that the runner writes (each line begins at its start or after a
/// newline), with the first byte of each line's workflow command escaped (`\x3a`, `\x23`), so that only
/// the runner's own annotation lines can give a CI runner a command.
[[nodiscard]] std::string without_workflow_commands(std::string text);

} // namespace harness::detail
