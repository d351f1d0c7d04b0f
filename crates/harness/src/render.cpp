#include "harness/render.hpp"

#include "harness/assert.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace harness::detail {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";
constexpr char no_quote = '\0';
constexpr unsigned char last_control = 0x1f;
constexpr unsigned char delete_byte = 0x7f;
constexpr unsigned char first_non_ascii = 0x80;
constexpr char32_t last_c1_control = 0x9f;
constexpr char32_t first_surrogate = 0xd800;
constexpr char32_t last_surrogate = 0xdfff;
constexpr char32_t last_code_point = 0x10ffff;
constexpr unsigned nibble_bits = 4;
constexpr unsigned nibble_mask = 0xf;
constexpr int hex_base = 16;

void append_hex_byte(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hex_digits[byte >> nibble_bits];
    out += hex_digits[byte & nibble_mask];
}

void append_code_point_escape(std::string& out, char32_t code_point) {
    std::array<char, 2 * sizeof(char32_t)> digits{};
    const std::to_chars_result written = std::to_chars(digits.data(), digits.data() + digits.size(),
                                                       static_cast<std::uint32_t>(code_point), hex_base);
    out += "\\u{";
    out.append(digits.data(), written.ptr);
    out += '}';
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

// Returns the length of the well-formed UTF-8 sequence of two to four bytes at the start of `bytes`, or 0
// when there is none (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF or a
// truncated sequence).
std::size_t utf8_sequence_length(std::string_view bytes) {
    constexpr unsigned char continuation_low = 0x80;
    constexpr unsigned char continuation_high = 0xbf;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char second_low = continuation_low;
    unsigned char second_high = continuation_high;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        second_low = lead == 0xe0 ? 0xa0 : continuation_low;
        second_high = lead == 0xed ? 0x9f : continuation_high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        second_low = lead == 0xf0 ? 0x90 : continuation_low;
        second_high = lead == 0xf4 ? 0x8f : continuation_high;
    } else {
        return 0;
    }
    if (bytes.size() < length || byte(1) < second_low || byte(1) > second_high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < continuation_low || byte(i) > continuation_high) {
            return 0;
        }
    }
    return length;
}

char32_t decode_utf8(std::string_view sequence) {
    constexpr unsigned continuation_bits = 6;
    constexpr unsigned char continuation_payload = 0x3f;
    constexpr std::array<unsigned char, 5> lead_payload = {0, 0, 0x1f, 0x0f, 0x07};
    char32_t code_point = static_cast<unsigned char>(sequence[0]) & lead_payload[sequence.size()];
    for (const char c : sequence.substr(1)) {
        code_point =
            (code_point << continuation_bits) | (static_cast<unsigned char>(c) & continuation_payload);
    }
    return code_point;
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
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) {
            append_hex_byte(out, byte);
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

std::string encode_utf8(char32_t code_point) {
    constexpr unsigned continuation_bits = 6;
    constexpr char32_t continuation_payload = 0x3f;
    constexpr char32_t continuation_tag = 0x80;
    constexpr char32_t one_byte_limit = 0x80;
    constexpr char32_t two_byte_limit = 0x800;
    constexpr char32_t three_byte_limit = 0x10000;
    std::string out;
    const auto unit = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < one_byte_limit) {
        out += unit(code_point);
    } else if (code_point < two_byte_limit) {
        out += unit(0xc0 | (code_point >> continuation_bits));
        out += unit(continuation_tag | (code_point & continuation_payload));
    } else if (code_point < three_byte_limit) {
        out += unit(0xe0 | (code_point >> (2 * continuation_bits)));
        out += unit(continuation_tag | ((code_point >> continuation_bits) & continuation_payload));
        out += unit(continuation_tag | (code_point & continuation_payload));
    } else {
        out += unit(0xf0 | (code_point >> (3 * continuation_bits)));
        out += unit(continuation_tag | ((code_point >> (2 * continuation_bits)) & continuation_payload));
        out += unit(continuation_tag | ((code_point >> continuation_bits) & continuation_payload));
        out += unit(continuation_tag | (code_point & continuation_payload));
    }
    return out;
}

template <class Number>
std::string to_text(Number value) {
    std::array<char, 128> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), written.ptr};
}

// Keeps a whole floating-point number apart from an integer: 2.0 renders as `2.0`, not `2`.
template <class Floating>
std::string floating_to_text(Floating value) {
    std::string out = to_text(value);
    if (out.find_first_of(".einf") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string plural(std::size_t count, std::string_view singular, std::string_view plural_form) {
    return std::to_string(count) + " " + std::string(count == 1 ? singular : plural_form);
}

// Words the first difference of two sequences of `left_size` and `right_size` units, equal up to `index`.
std::string difference(std::size_t left_size, std::size_t right_size, std::size_t index,
                       std::string_view unit, std::string_view units, std::string_view position) {
    if (left_size == right_size) {
        if (index >= left_size) {
            return {};
        }
        return "first difference at " + std::string(position) + " " + std::to_string(index);
    }
    std::string out =
        "left has " + plural(left_size, unit, units) + ", right has " + std::to_string(right_size) + "; ";
    if (index >= std::min(left_size, right_size)) {
        return out + (left_size < right_size ? "left is a prefix of right" : "right is a prefix of left");
    }
    return out + "first difference at " + std::string(position) + " " + std::to_string(index);
}

} // namespace

std::string render_text(std::string_view text) {
    std::string out = "\"";
    append_escaped(out, text, '"');
    out += '"';
    return out;
}

std::string render_byte_char(char c) {
    std::string out = "'";
    append_escaped(out, std::string_view(&c, 1), '\'');
    out += '\'';
    return out;
}

std::string render_char(char32_t code_point) {
    if (code_point < first_non_ascii) {
        return render_byte_char(static_cast<char>(code_point));
    }
    std::string out = "'";
    if (code_point <= last_c1_control || (code_point >= first_surrogate && code_point <= last_surrogate) ||
        code_point > last_code_point) {
        append_code_point_escape(out, code_point);
    } else {
        out += encode_utf8(code_point);
    }
    out += '\'';
    return out;
}

std::string render_signed(long long value) {
    return to_text(value);
}

std::string render_unsigned(unsigned long long value) {
    return to_text(value);
}

std::string render_floating(float value) {
    return floating_to_text(value);
}

std::string render_floating(double value) {
    return floating_to_text(value);
}

std::string render_floating(long double value) {
    return floating_to_text(value);
}

std::string render_address(std::uintptr_t address) {
    if (address == 0) {
        return "nullptr";
    }
    std::array<char, 2 * sizeof(std::uintptr_t)> digits{};
    const std::to_chars_result written =
        std::to_chars(digits.data(), digits.data() + digits.size(), address, hex_base);
    return "0x" + std::string(digits.data(), written.ptr);
}

std::string render_streamed(StreamWriter write, const void* value) {
    std::ostringstream out;
    write(out, value);
    // What an `operator<<` writes is shown bare, but its control bytes are escaped all the same, so that
    // nothing it writes can drive the terminal.
    std::string shown;
    append_escaped(shown, out.view(), no_quote);
    return shown;
}

std::string text_difference(std::string_view left, std::string_view right) {
    const auto mismatch = std::ranges::mismatch(left, right);
    const auto index = static_cast<std::size_t>(mismatch.in1 - left.begin());
    return difference(left.size(), right.size(), index, "byte", "bytes", "byte");
}

std::string list_difference(std::size_t left_size, std::size_t right_size, std::size_t index) {
    return difference(left_size, right_size, index, "element", "elements", "index");
}

} // namespace harness::detail
