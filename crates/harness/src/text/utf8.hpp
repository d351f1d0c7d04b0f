#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

/// Returns the length of the well-formed UTF-8 sequence of two to four bytes at the start of `bytes`, or
/// 0 when there is none (an ASCII byte, a stray continuation byte, an overlong form, a surrogate, a value
/// past U+10FFFF or a truncated sequence).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes) noexcept;

/// Returns the code point of `sequence`, a well-formed sequence as `utf8_sequence_length` measures it.
[[nodiscard]] char32_t decode_utf8(std::string_view sequence) noexcept;

/// Returns the UTF-8 form of `code_point`, which must be at most U+10FFFF.
[[nodiscard]] std::string encode_utf8(char32_t code_point);

} // namespace harness::detail
