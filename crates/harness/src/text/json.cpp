/*
 * Writes JSON by appending straight to one string, with no tree of values in between. Each field
 * passes through `key`, which places the comma, and then adds its value either escaped or, by way
 * of `raw`, as it stands. Add fields before `object` or `line`, since both close the brace and
 * move the buffer out.
 */
#include "text/json.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <utility>

namespace harness::detail {

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    constexpr std::string_view hex = "0123456789abcdef";
    const auto plain = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
    };
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // Most text needs no escape: each run of plain printable ASCII goes in one append.
        std::size_t end = i;
        while (end < text.size() && plain(text[end])) {
            ++end;
        }
        out.append(text, i, end - i);
        i = end;
        if (i == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8_sequence_length(text.substr(i));
            out += length == 0 ? std::string_view("\\ufffd") : text.substr(i, length);
            // An invalid byte has length 0 but must still be stepped over, or the loop would never
            // end.
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        ++i;
        if (const std::size_t short_escape = std::string_view("\"\\\n\r\t").find(static_cast<char>(byte));
            short_escape != std::string_view::npos) {
            out += '\\';
            // Both strings share one order: a newline is found at index 2, which picks `n` here.
            out += "\"\\nrt"[short_escape];
        } else {
            out += "\\u00";
            out += hex[byte >> 4U];
            out += hex[byte & 0xfU];
        }
    }
    out += '"';
}

void JsonLine::key(std::string_view name) {
    // The text starts as `{`, so a size above 1 means a field is already there.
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
    return raw(key_name, std::to_string(value));
}

// The literal is neither checked nor escaped, so a malformed one spoils the whole object.
JsonLine& JsonLine::raw(std::string_view key_name, std::string_view literal) {
    key(key_name);
    text_ += literal;
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view key_name, bool value) {
    return raw(key_name, value ? "true" : "false");
}

std::string JsonLine::object() {
    text_ += '}';
    return std::move(text_);
}

std::string JsonLine::line() {
    return object() + '\n';
}

} // namespace harness::detail
