/*
 * Turns arbitrary bytes into text that is readable in a report, in one pass that appends to the
 * caller's string. ASCII bytes are judged one at a time; from 0x80 up, a whole UTF-8 sequence is
 * measured, decoded and then copied or escaped. `quoted` wraps the same pass in single quotes.
 */
#include "escape.hpp"

#include "utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace harness::detail {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr unsigned char last_control = 0x1f;
constexpr unsigned char delete_byte = 0x7f;
constexpr unsigned char first_non_ascii = 0x80;
constexpr char32_t last_c1_control = 0x9f;
constexpr unsigned nibble_bits = 4;
constexpr unsigned nibble_mask = 0xf;
constexpr int hex_base = 16;

// Always gives two digits, high nibble first: 0x1b becomes `\x1b`.
void append_hex_byte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> nibble_bits];
    out += hex_digits[byte & nibble_mask];
}

// Appends one ASCII byte, escaped when it would be unreadable or would end the quoted form.
void append_ascii(std::string& out, unsigned char byte, char quote) {
    switch (byte) {
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    // The `no_quote` test matters for a NUL byte, which equals `no_quote`: without it NUL would be
    // copied raw after a backslash instead of becoming `\x00`.
    if (quote != no_quote && byte == static_cast<unsigned char>(quote)) {
        out += '\\';
        out += quote;
    } else if (byte <= last_control || byte == delete_byte) {
        append_hex_byte(out, byte);
    } else {
        out += static_cast<char>(byte);
    }
}

} // namespace

void append_code_point_escape(std::string& out, char32_t code_point) {
    // Eight digits hold any 32-bit value, so the conversion cannot run out of room. No leading
    // zeros are written.
    std::array<char, 2 * sizeof(char32_t)> digits{};
    const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                       static_cast<std::uint32_t>(code_point), hex_base);
    out += "\\u{";
    out.append(digits.data(), written.ptr);
    out += '}';
}

void append_escaped(std::string& out, std::string_view bytes, char quote) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Where `char` is signed, bytes from 0x80 up are negative and would pass for ASCII without
        // this cast.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < first_non_ascii) {
            append_ascii(out, byte, quote);
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) {
            append_hex_byte(out, byte);
            // Skips just the one bad byte, so a valid character right after it is still
            // recognised: 0xff then `A` gives `\xffA`.
            ++i;
            continue;
        }
        const std::string_view sequence = bytes.substr(i, length);
        // C1 controls are valid UTF-8, yet some terminals act on them as on ESC sequences.
        if (const char32_t code_point = decode_utf8(sequence); code_point <= last_c1_control) {
            append_code_point_escape(out, code_point);
        } else {
            out += sequence;
        }
        i += length;
    }
}

// The quote passed on matches the delimiters, so `it's` becomes `'it\'s'`; empty text gives `''`.
std::string quoted(std::string_view text) {
    std::string out = "'";
    append_escaped(out, text, '\'');
    out += '\'';
    return out;
}

} // namespace harness::detail
