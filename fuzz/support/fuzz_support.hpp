#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness_fuzz::detail {

/// Returns the fuzzer's bytes as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) noexcept {
    return {reinterpret_cast<const char*>(data), size};
}

/// Splits `text` at each NUL byte into arguments: none for an empty input, otherwise one more than the
/// NUL bytes, so that a trailing NUL yields a trailing empty argument.
inline std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> arguments;
    if (text.empty()) {
        return arguments;
    }
    for (;;) {
        const std::size_t end = text.find('\0');
        arguments.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return arguments;
        }
        text.remove_prefix(end + 1);
    }
}

/// Returns the `argv`-style pointers to `arguments`, which must outlive them.
inline std::vector<const char*> argument_pointers(const std::vector<std::string>& arguments) {
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    return pointers;
}

/// Ends the process through `abort`, which the fuzzer reports as a crash with its input, when
/// `condition` does not hold; `what` names the broken property.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

/// A code point read from UTF-8 and the number of bytes it took.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

/// Reads the well-formed UTF-8 sequence at the start of `bytes`, or nothing for a byte that begins none
/// (a stray continuation, an overlong form, a surrogate, a value past U+10FFFF, a truncated sequence).
///
/// It decodes first and judges the value afterwards, unlike the library's range tables, so that the two
/// cannot share a mistake.
inline std::optional<Decoded> decode_utf8(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0x80U) == 0) {
        return Decoded{.code_point = lead, .length = 1};
    }
    if ((lead & 0xe0U) == 0xc0U) {
        length = 2;
        value = lead & 0x1fU;
        smallest = 0x80;
    } else if ((lead & 0xf0U) == 0xe0U) {
        length = 3;
        value = lead & 0x0fU;
        smallest = 0x800;
    } else if ((lead & 0xf8U) == 0xf0U) {
        length = 4;
        value = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() < length) {
        return std::nullopt;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if ((byte & 0xc0U) != 0x80U) {
            return std::nullopt;
        }
        value = (value << 6U) | (byte & 0x3fU);
    }
    constexpr char32_t last_code_point = 0x10ffff;
    const bool surrogate = value >= 0xd800 && value <= 0xdfff;
    if (value < smallest || value > last_code_point || surrogate) {
        return std::nullopt;
    }
    return Decoded{.code_point = value, .length = length};
}

/// Returns whether all of `text` is well-formed UTF-8.
inline bool valid_utf8(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::optional<Decoded> decoded = decode_utf8(text);
        if (!decoded) {
            return false;
        }
        text.remove_prefix(decoded->length);
    }
    return true;
}

/// Returns whether `text` holds a byte that a terminal may act on: a C0 control byte (ESC among them),
/// DEL, or a C1 control; `allowed` names ASCII control bytes that may stay.
inline bool has_control(std::string_view text, std::string_view allowed = {}) noexcept {
    constexpr char32_t first_printable = 0x20;
    constexpr char32_t del = 0x7f;
    constexpr char32_t last_c1 = 0x9f;
    while (!text.empty()) {
        const std::optional<Decoded> decoded = decode_utf8(text);
        const std::size_t length = decoded ? decoded->length : 1;
        if (decoded) {
            const char32_t point = decoded->code_point;
            const bool control = point < first_printable || (point >= del && point <= last_c1);
            if (control && allowed.find(static_cast<char>(point)) == std::string_view::npos) {
                return true;
            }
        }
        text.remove_prefix(length);
    }
    return false;
}

/// Returns the UTF-8 form of `code_point`, at most U+10FFFF.
inline std::string encode_utf8(char32_t code_point) {
    std::string out;
    const auto put = [&](char32_t bits) { out += static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xc0U | (code_point >> 6U));
        put(0x80U | (code_point & 0x3fU));
    } else if (code_point < 0x10000) {
        put(0xe0U | (code_point >> 12U));
        put(0x80U | ((code_point >> 6U) & 0x3fU));
        put(0x80U | (code_point & 0x3fU));
    } else {
        put(0xf0U | (code_point >> 18U));
        put(0x80U | ((code_point >> 12U) & 0x3fU));
        put(0x80U | ((code_point >> 6U) & 0x3fU));
        put(0x80U | (code_point & 0x3fU));
    }
    return out;
}

/// Appends `value` in lower-case hexadecimal, at least `digits` wide, as the escapers' models spell it.
inline void append_hex(std::string& out, unsigned value, std::size_t digits) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::array<char, 8> reversed{};
    std::size_t count = 0;
    do {
        reversed.at(count++) = hex[value % 16];
        value /= 16;
    } while (value != 0 || count < digits);
    while (count > 0) {
        out += reversed.at(--count);
    }
}

/// Returns whether the escapers must show `point` escaped: a C1 control, a bidirectional control or a
/// noncharacter.
inline bool hidden(char32_t point) noexcept {
    const bool c1 = point >= 0x80 && point <= 0x9f;
    const bool bidirectional = point == 0x61c || point == 0x200e || point == 0x200f ||
                               (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069);
    const bool noncharacter =
        (point >= 0xfdd0 && point <= 0xfdef) || (point & 0xffffU) == 0xfffe || (point & 0xffffU) == 0xffff;
    return c1 || bidirectional || noncharacter;
}

} // namespace harness_fuzz::detail
