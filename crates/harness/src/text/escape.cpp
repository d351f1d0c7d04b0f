#include "text/escape.hpp"

#include "text/utf8.hpp"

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
constexpr char32_t arabic_letter_mark = 0x61c;
constexpr char32_t left_to_right_mark = 0x200e;
constexpr char32_t right_to_left_mark = 0x200f;
constexpr char32_t first_embedding_control = 0x202a;
constexpr char32_t last_embedding_control = 0x202e;
constexpr char32_t first_isolate_control = 0x2066;
constexpr char32_t last_isolate_control = 0x2069;
constexpr char32_t first_noncharacter = 0xfdd0;
constexpr char32_t last_noncharacter = 0xfdef;
constexpr char32_t plane_mask = 0xfffe;
constexpr unsigned nibble_bits = 4;
constexpr unsigned nibble_mask = 0xf;
constexpr int hex_base = 16;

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
    if (quote != no_quote && byte == static_cast<unsigned char>(quote)) {
        out += '\\';
        out += quote;
    } else if (byte <= last_control || byte == delete_byte) {
        append_hex_byte(out, byte);
    } else {
        out += static_cast<char>(byte);
    }
}

/// Appends the UTF-8 sequence at the start of `bytes` raw, or its escape when it must be; returns its
/// length, 0 when `bytes` begins no valid sequence of two bytes or more.
std::size_t append_sequence(std::string& out, std::string_view bytes) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
        return 0;
    }
    const std::string_view sequence = bytes.substr(0, length);
    if (const char32_t code_point = decode_utf8(sequence); hidden_code_point(code_point)) {
        append_code_point_escape(out, code_point);
    } else {
        out += sequence;
    }
    return length;
}

} // namespace

bool hidden_code_point(char32_t code_point) noexcept {
    const bool c1 = code_point >= first_non_ascii && code_point <= last_c1_control;
    const bool bidirectional =
        code_point == arabic_letter_mark || code_point == left_to_right_mark ||
        code_point == right_to_left_mark ||
        (code_point >= first_embedding_control && code_point <= last_embedding_control) ||
        (code_point >= first_isolate_control && code_point <= last_isolate_control);
    const bool noncharacter = (code_point >= first_noncharacter && code_point <= last_noncharacter) ||
                              (code_point & plane_mask) == plane_mask;
    return c1 || bidirectional || noncharacter;
}

void append_terminal_safe(std::string& out, std::string_view bytes, Newlines newlines) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= first_non_ascii) {
            const std::size_t length = append_sequence(out, bytes.substr(i));
            if (length == 0) {
                append_hex_byte(out, byte);
                ++i;
            } else {
                i += length;
            }
            continue;
        }
        if (byte == '\n') {
            out += newlines == Newlines::Kept ? "\n" : "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t' || (byte > last_control && byte != delete_byte)) {
            out += static_cast<char>(byte);
        } else {
            append_hex_byte(out, byte);
        }
        ++i;
    }
}

std::string terminal_safe(std::string_view bytes, Newlines newlines) {
    std::string out;
    out.reserve(bytes.size());
    append_terminal_safe(out, bytes, newlines);
    return out;
}

void append_code_point_escape(std::string& out, char32_t code_point) {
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
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < first_non_ascii) {
            append_ascii(out, byte, quote);
            ++i;
            continue;
        }
        const std::size_t length = append_sequence(out, bytes.substr(i));
        if (length == 0) {
            append_hex_byte(out, byte);
            ++i;
            continue;
        }
        i += length;
    }
}

std::size_t workflow_command_at(std::string_view text, std::size_t at) noexcept {
    // The white space the runner trims, beyond ASCII: U+0085 (escaped by the terminal reports), U+00A0,
    // U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
    constexpr char32_t next_line = 0x85;
    constexpr char32_t no_break_space = 0xa0;
    constexpr char32_t ogham_space = 0x1680;
    constexpr char32_t first_general_space = 0x2000;
    constexpr char32_t last_general_space = 0x200a;
    constexpr char32_t line_separator = 0x2028;
    constexpr char32_t paragraph_separator = 0x2029;
    constexpr char32_t narrow_no_break_space = 0x202f;
    constexpr char32_t math_space = 0x205f;
    constexpr char32_t ideographic_space = 0x3000;
    constexpr char vertical_tab = '\v';
    constexpr char form_feed = '\f';
    std::size_t i = at;
    while (i < text.size()) {
        const char byte = text[i];
        if (byte == ' ' || byte == '\t' || byte == '\r' || byte == vertical_tab || byte == form_feed) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            break;
        }
        const char32_t code_point = decode_utf8(text.substr(i, length));
        const bool space = code_point == next_line || code_point == no_break_space ||
                           code_point == ogham_space ||
                           (code_point >= first_general_space && code_point <= last_general_space) ||
                           code_point == line_separator || code_point == paragraph_separator ||
                           code_point == narrow_no_break_space || code_point == math_space ||
                           code_point == ideographic_space;
        if (!space) {
            break;
        }
        i += length;
    }
    return text.substr(i).starts_with("::") ? i : std::string_view::npos;
}

std::string without_workflow_commands(std::string text) {
    // Most reports hold no such line (though `::` is common in them, in names of types): they are kept
    // as they are, uncopied.
    std::string out;
    std::size_t done = 0;
    for (std::size_t line = 0; line < text.size();) {
        if (const std::size_t colon = workflow_command_at(text, line); colon != std::string_view::npos) {
            out.append(text, done, colon - done);
            out += escaped_colon;
            done = colon + 1;
        }
        const std::size_t end = text.find('\n', line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
    if (done == 0) {
        return text;
    }
    out.append(text, done);
    return out;
}

std::string counted(std::size_t count, std::string_view singular, std::string_view plural) {
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    append_escaped(out, text, '\'');
    out += '\'';
    return out;
}

} // namespace harness::detail
