#include "text/escape.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <span>
#include <utility>

namespace harness::detail {

namespace {

using Ranges = std::span<const std::pair<char32_t, char32_t>>;

bool in_ranges(char32_t code_point, Ranges ranges) noexcept {
    return std::ranges::any_of(
        ranges, [&](const auto& range) { return code_point >= range.first && code_point <= range.second; });
}

/// C1 controls, bidirectional controls and the noncharacters U+FDD0 to U+FDEF: with those that end in FFFE
/// or FFFF, the valid code points that must not reach a reader raw.
constexpr std::array<std::pair<char32_t, char32_t>, 6> hidden_ranges{
    {{0x80, 0x9f}, {0x61c, 0x61c}, {0x200e, 0x200f}, {0x202a, 0x202e}, {0x2066, 0x2069}, {0xfdd0, 0xfdef}}};

/// The white space beyond ASCII that a CI runner trims from the start of a line.
constexpr std::array<std::pair<char32_t, char32_t>, 8> unicode_spaces{{{0x85, 0x85},
                                                                       {0xa0, 0xa0},
                                                                       {0x1680, 0x1680},
                                                                       {0x2000, 0x200a},
                                                                       {0x2028, 0x2029},
                                                                       {0x202f, 0x202f},
                                                                       {0x205f, 0x205f},
                                                                       {0x3000, 0x3000}}};

void append_hex_byte(std::string& out, unsigned char byte) {
    constexpr std::string_view digits = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4U];
    out += digits[byte & 0xfU];
}

/// The one escaper behind `append_escaped` (`quoted`: backslash, tab and `quote` escaped too) and
/// `append_terminal_safe` (a newline kept raw with `keep_newlines`).
void append_visible(std::string& out, std::string_view bytes, bool quoted, char quote, bool keep_newlines) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            // A length of zero marks bytes that do not decode. Only the first is escaped and the
            // scan resumes at the next, so a valid sequence after a stray byte survives.
            const std::size_t length = utf8_sequence_length(bytes.substr(i));
            if (length == 0) {
                append_hex_byte(out, byte);
            } else if (const char32_t code_point = decode_utf8(bytes.substr(i, length));
                       (code_point & 0xfffeU) == 0xfffeU || in_ranges(code_point, hidden_ranges)) {
                // The mask ignores the lowest bit and the plane, so U+1FFFE and U+1FFFF both match
                // 0xfffe, as do the last two code points of every other plane.
                append_code_point_escape(out, code_point);
            } else {
                out += bytes.substr(i, length);
            }
            // A malformed byte has length zero but must still advance the scan by one, or the loop
            // would never end.
            i += std::max<std::size_t>(length, 1);
            continue;
        }
        const char c = bytes[i++];
        // A carriage return is escaped in every mode, since on a terminal it lets later text
        // overwrite the line. `no_quote` turns the quote comparison off.
        if (c == '\r' || (c == '\n' && !keep_newlines) ||
            (quoted && (c == '\\' || c == '\t' || (c == quote && quote != no_quote)))) {
            out += '\\';
            // The two strings run in parallel: a carriage return is found at 1 and becomes `r`. A
            // backslash or quote is not found and is written as itself after the added backslash.
            const std::size_t named = std::string_view("\n\r\t").find(c);
            out += named == std::string_view::npos ? c : "nrt"[named];
        } else if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f) {
            // Tab and newline are exempt because they get this far only where they stay raw; byte
            // 0x1b becomes `\x1b`.
            append_hex_byte(out, byte);
        } else {
            out += c;
        }
    }
}

} // namespace

void append_terminal_safe(std::string& out, std::string_view bytes, Newlines newlines) {
    append_visible(out, bytes, false, no_quote, newlines == Newlines::Kept);
}

std::string terminal_safe(std::string_view bytes, Newlines newlines) {
    std::string out;
    out.reserve(bytes.size());
    append_terminal_safe(out, bytes, newlines);
    return out;
}

void append_code_point_escape(std::string& out, char32_t code_point) {
    std::array<char, 2 * sizeof(char32_t)> digits{};
    const auto written =
        std::to_chars(digits.begin(), digits.end(), static_cast<std::uint32_t>(code_point), 16);
    out += "\\u{";
    out.append(digits.data(), written.ptr);
    out += '}';
}

void append_escaped(std::string& out, std::string_view bytes, char quote) {
    append_visible(out, bytes, true, quote, false);
}

// Returns the index of the marker, not of the line: for two spaces and `::error`, searched from 0,
// that is 2. `at` must not exceed the size of `text`, or `substr` throws inside a `noexcept`
// function. A newline is not skipped, so the search stays within its line.
std::size_t workflow_command_at(std::string_view text, std::size_t at) noexcept {
    std::size_t i = at;
    while (i < text.size()) {
        if (std::string_view(" \t\r\v\f").find(text[i]) != std::string_view::npos) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0 || !in_ranges(decode_utf8(text.substr(i, length)), unicode_spaces)) {
            break;
        }
        i += length;
    }
    const std::string_view rest = text.substr(i);
    return rest.starts_with("::") || rest.starts_with("##[") ? i : std::string_view::npos;
}

std::string without_workflow_commands(std::string text) {
    // Most reports hold no such line (though `::` is common in them, in names of types): they are kept
    // as they are, uncopied.
    std::string out;
    std::size_t done = 0;
    for (std::size_t line = 0; line < text.size();) {
        if (const std::size_t colon = workflow_command_at(text, line); colon != std::string_view::npos) {
            out.append(text, done, colon - done);
            // Escaping one character is enough to break the marker and keeps the line readable:
            // `::error` becomes `\x3a:error`.
            append_hex_byte(out, static_cast<unsigned char>(text[colon]));
            done = colon + 1;
        }
        const std::size_t end = text.find('\n', line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
    // A hit sets `done` to at least 1, so zero means that no line was changed.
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
