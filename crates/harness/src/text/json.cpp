#include "text/json.hpp"

#include "text/utf8.hpp"

#include <array>

namespace harness::detail {

namespace {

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
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        constexpr unsigned char first_non_ascii = 0x80;
        constexpr unsigned char first_printable = 0x20;
        constexpr unsigned char del = 0x7f;
        if (byte >= first_non_ascii) {
            if (const std::size_t length = utf8_sequence_length(text); length > 0) {
                out += text.substr(0, length);
                text.remove_prefix(length);
            } else {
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
            if (byte < first_printable || byte == del) {
                append_control_escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        text.remove_prefix(1);
    }
    out += '"';
    return out;
}

void JsonLine::key(std::string_view name) {
    if (text_.size() > 1) {
        text_ += ',';
    }
    text_ += json_string(name);
    text_ += ':';
}

JsonLine& JsonLine::text(std::string_view key_name, std::string_view value) {
    key(key_name);
    text_ += json_string(value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view key_name, std::uint64_t value) {
    key(key_name);
    text_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::raw_number(std::string_view key_name, std::string_view literal) {
    key(key_name);
    text_ += literal;
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view key_name, bool value) {
    key(key_name);
    text_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::raw(std::string_view key_name, std::string_view json) {
    key(key_name);
    text_ += json;
    return *this;
}

std::string JsonLine::object() const {
    return text_ + "}";
}

std::string JsonLine::line() const {
    return text_ + "}\n";
}

} // namespace harness::detail
