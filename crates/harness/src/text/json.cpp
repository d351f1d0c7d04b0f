/*
 * Writes JSON by appending to one string, with no tree in between. Text values and field names go
 * through the same escaper, which copies plain runs whole and handles the other characters one at
 * a time. The builder starts with an opening brace, lets each field add its own comma, and closes
 * the object when the result is taken, after which no field may be added.
 */
#include "text/json.hpp"

#include "text/utf8.hpp"

#include <array>
#include <utility>

namespace harness::detail {

namespace {

// The escape itself in six ASCII characters, not the encoded code point.
constexpr std::string_view replacement = "\\ufffd";

void append_control_escape(std::string& out, unsigned char byte) {
    constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    constexpr unsigned nibble = 4;
    constexpr unsigned mask = 0xf;
    out += "\\u00";
    out += hex[(byte >> nibble) & mask];
    out += hex[byte & mask];
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out;
    // The two extra bytes are for the quotes.
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        constexpr unsigned char first_non_ascii = 0x80;
        constexpr unsigned char first_printable = 0x20;
        constexpr unsigned char del = 0x7f;
        // Most text needs no escape: copy each run of plain printable ASCII in one append.
        std::size_t plain = 0;
        while (plain < text.size()) {
            const auto next = static_cast<unsigned char>(text[plain]);
            // DEL and the bytes above it end a run as well: DEL is escaped below, and the others
            // need the UTF-8 check.
            if (next < first_printable || next >= del || next == '"' || next == '\\') {
                break;
            }
            ++plain;
        }
        if (plain > 0) {
            out += text.substr(0, plain);
            text.remove_prefix(plain);
            continue;
        }
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte >= first_non_ascii) {
            if (const std::size_t length = utf8_sequence_length(text); length > 0) {
                out += text.substr(0, length);
                text.remove_prefix(length);
            } else {
                // One replacement for each bad byte, so two stray bytes give two of them.
                out += replacement;
                text.remove_prefix(1);
            }
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The control bytes without a short escape arrive here, and DEL with them.
            append_control_escape(out, byte);
        }
        text.remove_prefix(1);
    }
    out += '"';
}

void JsonLine::key(std::string_view name) {
    // The text holds only the opening brace until the first field, so a longer one needs a comma.
    // Names are not compared, so a repeated name is written twice.
    if (text_.size() > 1) {
        text_ += ',';
    }
    append_json_string(text_, name);
    text_ += ':';
}

JsonLine& JsonLine::text(std::string_view key_name, std::string_view value) {
    key(key_name);
    append_json_string(text_, value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view key_name, std::uint64_t value) {
    key(key_name);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::raw_number(std::string_view key_name, std::string_view literal) {
    key(key_name);
    // Written as it is, without quotes or a check, so the caller must pass a valid JSON number.
    text_ += literal;
    return *this;
}

JsonLine& JsonLine::raw(std::string_view key_name, std::string_view literal) {
    key(key_name);
    // An unbalanced bracket or a raw newline in the literal would break the whole line.
    text_ += literal;
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view key_name, bool value) {
    key(key_name);
    text_ += value ? "true" : "false";
    return *this;
}

std::string JsonLine::object() {
    text_ += '}';
    // The move gives the buffer away, leaving no opening brace for another object.
    return std::move(text_);
}

std::string JsonLine::line() {
    text_ += "}\n";
    return std::move(text_);
}

} // namespace harness::detail
