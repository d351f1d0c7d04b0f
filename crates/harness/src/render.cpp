#include "harness/detail/render.hpp"
#include "harness/detail/assert.hpp"

#include "escape.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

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
    std::string out = "'";
    append_code_point(out, code_point, '\'');
    out += '\'';
    return out;
}

std::string render_text(std::u8string_view text) {
    // `char8_t` and `char` have the same size and representation, and `char` may alias any object.
    return render_text(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

std::string render_text(std::u16string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code_point = text[i];
        if (code_point >= first_surrogate && code_point < first_low_surrogate && i + 1 < text.size() &&
            text[i + 1] >= first_low_surrogate && text[i + 1] <= last_surrogate) {
            code_point = first_supplementary + ((code_point - first_surrogate) << surrogate_bits) +
                         (text[i + 1] - first_low_surrogate);
            ++i;
        }
        append_code_point(out, code_point, '"');
    }
    out += '"';
    return out;
}

std::string render_text(std::u32string_view text) {
    std::string out = "\"";
    for (const char32_t code_point : text) {
        append_code_point(out, code_point, '"');
    }
    out += '"';
    return out;
}

std::string render_text(std::wstring_view text) {
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
        return render_text(std::u16string(text.begin(), text.end()));
    } else {
        return render_text(std::u32string(text.begin(), text.end()));
    }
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

std::string text_difference(std::string_view left, std::string_view right) {
    const auto mismatch = std::ranges::mismatch(left, right);
    const auto index = static_cast<std::size_t>(mismatch.in1 - left.begin());
    return difference(left.size(), right.size(), index, "byte", "bytes", "byte");
}

std::string list_difference(std::size_t left_size, std::size_t right_size, std::size_t index) {
    return difference(left_size, right_size, index, "element", "elements", "index");
}

} // namespace harness::detail
