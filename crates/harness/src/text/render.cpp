#include "harness/detail/render.hpp"
#include "harness/detail/assert.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <locale>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace harness::detail {

namespace {

constexpr unsigned char first_non_ascii = 0x80;
constexpr char32_t last_c1_control = 0x9f;
constexpr char32_t first_surrogate = 0xd800;
constexpr char32_t last_surrogate = 0xdfff;
constexpr char32_t last_code_point = 0x10ffff;
constexpr int hex_base = 16;

constexpr char32_t first_low_surrogate = 0xdc00;
constexpr char32_t first_supplementary = 0x10000;
constexpr unsigned surrogate_bits = 10;

// Appends one code point: ASCII as `append_escaped` shows the byte, others as UTF-8, except for C1
// controls, surrogates and values past U+10FFFF, which are escaped.
void append_code_point(std::string& out, char32_t code_point, char quote) {
    if (code_point < first_non_ascii) {
        const char byte = static_cast<char>(code_point);
        append_escaped(out, std::string_view(&byte, 1), quote);
    } else if (code_point <= last_c1_control ||
               (code_point >= first_surrogate && code_point <= last_surrogate) ||
               code_point > last_code_point) {
        append_code_point_escape(out, code_point);
    } else {
        out += encode_utf8(code_point);
    }
}

// Words the first difference of two sequences of `left_size` and `right_size` units, equal up to `index`.
std::string difference(std::size_t left_size, std::size_t right_size, std::size_t index,
                       std::string_view unit, std::string_view units, std::string_view position) {
    const std::string first = "first difference at " + std::string(position) + " " + std::to_string(index);
    if (left_size == right_size) {
        return index >= left_size ? std::string() : first;
    }
    const std::string sizes =
        "left has " + counted(left_size, unit, units) + ", right has " + std::to_string(right_size) + "; ";
    if (index >= std::min(left_size, right_size)) {
        return sizes + (left_size < right_size ? "left is a prefix of right" : "right is a prefix of left");
    }
    return sizes + first;
}

constexpr unsigned char continuation_mask = 0xc0;
constexpr unsigned char continuation_bits = 0x80;
constexpr std::size_t longest_sequence = 4;
/// The longest escape the renderers write: `\u{10ffff}`.
constexpr std::size_t longest_escape = 10;

bool continuation(char byte) noexcept {
    return (static_cast<unsigned char>(byte) & continuation_mask) == continuation_bits;
}

// A position of `text` is a boundary when the escapers start a new unit (a character, an escaped byte) at
// it, whatever came before: at a byte that is no continuation byte, and at a continuation byte with three
// more before it, which no well-formed sequence can hold.

/// Returns the last boundary at or before `at`.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at) noexcept {
    std::size_t back = at;
    while (back > 0 && back < text.size() && at - back < longest_sequence - 1 && continuation(text[back])) {
        --back;
    }
    return back < text.size() && continuation(text[back]) && back > 0 ? at : back;
}

/// Returns the first boundary after the boundary `at`.
std::size_t next_boundary(std::string_view text, std::size_t at) noexcept {
    std::size_t end = at + 1;
    while (end < text.size() && end - at < longest_sequence && continuation(text[end])) {
        ++end;
    }
    return end;
}

using Escaper = void (*)(std::string& out, std::string_view text);

/// Returns whether both escapers show `byte` as itself: printable ASCII but for backslash and quotes.
bool plain(char byte) noexcept {
    constexpr char first_printable = ' ';
    constexpr char last_printable = '~';
    return byte >= first_printable && byte <= last_printable && byte != '\\' && byte != '"' && byte != '\'';
}

/// Returns how many bytes `escape` turns `text` into, counting plain bytes and escaping only the rest, a
/// unit at a time.
std::size_t escaped_size(std::string_view text, Escaper escape) {
    std::string buffer;
    std::size_t size = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (plain(text[at])) {
            ++size;
            ++at;
            continue;
        }
        const std::size_t end = next_boundary(text, at);
        buffer.clear();
        escape(buffer, text.substr(at, end - at));
        size += buffer.size();
        at = end;
    }
    return size;
}

std::string omission(std::size_t bytes) {
    return "[" + counted(bytes, "byte", "bytes") + " omitted]";
}

/// Returns `prefix`, `text` escaped by `escape` and `suffix`, kept within `limit` bytes: the escaped head
/// and tail, whole units each, with the count of rendered bytes left out between them.
std::string escaped_within(std::string_view text, std::size_t limit, std::string_view prefix,
                           std::string_view suffix, Escaper escape) {
    // Unless it escapes past the bound, the text is rendered whole at no more than the bound's cost.
    const std::size_t total = prefix.size() + suffix.size() +
                              (text.size() * longest_escape <= limit ? 0 : escaped_size(text, escape));
    if (total <= limit) {
        std::string out(prefix);
        escape(out, text);
        out += suffix;
        return out;
    }
    const std::size_t tail_limit = limit / 2;
    const std::size_t head_limit = limit - tail_limit;
    std::string head(prefix);
    std::string piece;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = next_boundary(text, at);
        piece.clear();
        escape(piece, text.substr(at, end - at));
        if (head.size() + piece.size() > head_limit) {
            break;
        }
        head += piece;
        at = end;
    }
    // The tail is built backwards, each unit reversed, and turned round at the end.
    std::string tail(suffix.rbegin(), suffix.rend());
    std::size_t end = text.size();
    while (end > at) {
        const std::size_t start = boundary_at_or_before(text, end - 1);
        piece.clear();
        escape(piece, text.substr(start, end - start));
        if (tail.size() + piece.size() > tail_limit) {
            break;
        }
        tail.append(piece.rbegin(), piece.rend());
        end = start;
    }
    std::ranges::reverse(tail);
    return head + omission(total - head.size() - tail.size()) + tail;
}

/// Returns whether `at`, past the start of `rendered`, falls inside an escape of `rendered`, where every
/// backslash begins an escape or ends the escape `\\`.
bool inside_escape(std::string_view rendered, std::size_t at) noexcept {
    // Only the nearest backslash before `at` can begin an escape that holds it.
    const std::size_t start = rendered.rfind('\\', at - 1);
    if (start == std::string_view::npos || at - start > longest_escape) {
        return false;
    }
    // After an odd run of backslashes it ends a `\\`, wholly before `at`; after an even one it begins one.
    std::size_t run = 1;
    while (run <= start && rendered[start - run] == '\\') {
        ++run;
    }
    if (run % 2 == 0) {
        return false;
    }
    if (start + 1 == at) {
        return true;
    }
    const char kind = rendered[start + 1];
    if (kind == 'x') {
        return at < start + 4;
    }
    if (kind == 'u') {
        const std::size_t close = rendered.find('}', start);
        return close != std::string_view::npos && at <= close;
    }
    return false;
}

bool cut_allowed(std::string_view rendered, std::size_t at) noexcept {
    return at == 0 || at >= rendered.size() || (!continuation(rendered[at]) && !inside_escape(rendered, at));
}

} // namespace

std::string render_text_within(std::string_view text, std::size_t limit) {
    return escaped_within(text, limit, "\"", "\"",
                          [](std::string& out, std::string_view part) { append_escaped(out, part, '"'); });
}

std::string terminal_safe_within(std::string_view text, std::size_t limit) {
    return escaped_within(text, limit, {}, {}, [](std::string& out, std::string_view part) {
        append_terminal_safe(out, part, Newlines::Escaped);
    });
}

std::string quoted_within(std::string_view text, std::size_t limit) {
    return escaped_within(text, limit, "'", "'",
                          [](std::string& out, std::string_view part) { append_escaped(out, part, '\''); });
}

std::string raw_text_within(std::string_view text, std::size_t limit) {
    return escaped_within(text, limit, {}, {}, [](std::string& out, std::string_view part) { out += part; });
}

std::string bound_rendering(std::string rendered, std::size_t limit) {
    if (rendered.size() <= limit) {
        return rendered;
    }
    const std::size_t tail_limit = limit / 2;
    std::size_t head_end = limit - tail_limit;
    while (!cut_allowed(rendered, head_end)) {
        --head_end;
    }
    std::size_t tail_start = rendered.size() - tail_limit;
    while (!cut_allowed(rendered, tail_start)) {
        ++tail_start;
    }
    std::string out = rendered.substr(0, head_end);
    out += omission(tail_start - head_end);
    out.append(rendered, tail_start);
    return out;
}

std::string render_text(std::string_view text) {
    return render_text_within(text, std::numeric_limits<std::size_t>::max());
}

std::string render_byte_char(char c) {
    return quoted(std::string_view(&c, 1));
}

std::string render_char(char32_t code_point) {
    std::string out = "'";
    append_code_point(out, code_point, '\'');
    out += '\'';
    return out;
}

// A UTF-16 surrogate pair (of `char16_t` or a 2-byte `wchar_t`) is one code point; an unpaired surrogate
// is escaped as any other.
template <class Unit>
std::string render_text(std::basic_string_view<Unit> text) {
    const auto low_surrogate = [](char32_t unit) {
        return unit >= first_low_surrogate && unit <= last_surrogate;
    };
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto code_point = static_cast<char32_t>(text[i]);
        if (sizeof(Unit) == sizeof(char16_t) && code_point >= first_surrogate &&
            code_point < first_low_surrogate && i + 1 < text.size() &&
            low_surrogate(static_cast<char32_t>(text[i + 1]))) {
            code_point = first_supplementary + ((code_point - first_surrogate) << surrogate_bits) +
                         (static_cast<char32_t>(text[i + 1]) - first_low_surrogate);
            ++i;
        }
        append_code_point(out, code_point, '"');
    }
    out += '"';
    return out;
}

template std::string render_text(std::u16string_view);
template std::string render_text(std::u32string_view);
template std::string render_text(std::wstring_view);

template <class N>
std::string render_number(N value) {
    std::array<char, 128> buffer{};
    const std::to_chars_result written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string out(buffer.data(), written.ptr);
    // Keeps a whole floating-point number apart from an integer: 2.0 renders as `2.0`, not `2`.
    if (std::is_floating_point_v<N> && out.find_first_of(".einf") == std::string::npos) {
        out += ".0";
    }
    return out;
}

template std::string render_number(long long);
template std::string render_number(unsigned long long);
template std::string render_number(float);
template std::string render_number(double);
template std::string render_number(long double);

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
    // The classic locale, so that a global locale that a check installed (with digit grouping, say) does not
    // change how a value reads in a report.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    write(out, value);
    // What an `operator<<` writes is shown bare, but its control bytes are escaped all the same, so that
    // nothing it writes can drive the terminal.
    std::string shown;
    append_escaped(shown, out.view(), no_quote);
    return shown;
}

std::string render_placeholder(const void* value, std::size_t size, bool bytes_count) {
    if (!bytes_count) {
        return "{?}";
    }
    std::string out = "{" + counted(size, "byte", "bytes") + ":";
    const std::span bytes(static_cast<const unsigned char*>(value), size);
    for (const unsigned char byte : bytes) {
        constexpr std::string_view digits = "0123456789abcdef";
        out += ' ';
        out += digits[byte >> 4U];
        out += digits[byte & 0xfU];
    }
    return out + "}";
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
