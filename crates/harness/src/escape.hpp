#pragma once

#include <string>
#include <string_view>

namespace harness::detail {

/// The quote argument of `append_escaped` for text shown bare.
inline constexpr char no_quote = '\0';

/// Appends `bytes` to `out` so that nothing in them can drive a terminal or end the quoted form: `\\`,
/// `\n`, `\t`, `\r` and `quote` escaped with a backslash, other control bytes, DEL and each byte that
/// begins no valid UTF-8 sequence as `\xNN`, C1 controls as `\u{NN}`, all other UTF-8 kept.
void append_escaped(std::string& out, std::string_view bytes, char quote);

/// Appends `code_point` as `\u{N}` in lower-case hexadecimal digits.
void append_code_point_escape(std::string& out, char32_t code_point);

/// Returns `text` in single quotes, escaped as `append_escaped` does, for quoting a value in a message.
[[nodiscard]] std::string quoted(std::string_view text);

} // namespace harness::detail
