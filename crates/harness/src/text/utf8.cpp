#include "text/utf8.hpp"

#include <algorithm>

namespace harness::detail {

std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = bytes.empty() ? 0 : byte(0);
    if (lead < 0xc2 || lead > 0xf4) {
        return 0;
    }
    const std::size_t length = 2 + std::size_t{lead >= 0xe0} + std::size_t{lead >= 0xf0};
    // The range of the second byte is narrower after some leads: overlong forms, the UTF-16 surrogates and
    // values past U+10FFFF are not valid UTF-8.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    if (lead == 0xe0 || lead == 0xf0) {
        second_low = lead == 0xe0 ? 0xa0 : 0x90;
    } else if (lead == 0xed || lead == 0xf4) {
        second_high = lead == 0xed ? 0x9f : 0x8f;
    }
    if (bytes.size() < length || byte(1) < second_low || byte(1) > second_high) {
        return 0;
    }
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) == 0x80U; };
    return std::ranges::all_of(bytes.substr(2, length - 2), continuation) ? length : 0;
}

char32_t decode_utf8(std::string_view sequence) noexcept {
    // The lead byte's payload: 5, 4 or 3 bits after a lead of two, three or four bytes.
    char32_t code_point = static_cast<unsigned char>(sequence[0]) & (0x7fU >> sequence.size());
    for (const char c : sequence.substr(1)) {
        code_point = (code_point << 6U) | (static_cast<unsigned char>(c) & 0x3fU);
    }
    return code_point;
}

std::string encode_utf8(char32_t code_point) {
    if (code_point < 0x80) {
        return {static_cast<char>(code_point)};
    }
    const std::size_t length = 2 + std::size_t{code_point >= 0x800} + std::size_t{code_point >= 0x10000};
    std::string out(length, '\0');
    for (std::size_t i = length; i-- > 1; code_point >>= 6U) {
        out[i] = static_cast<char>(0x80U | (code_point & 0x3fU));
    }
    // The lead: as many high bits as the sequence has bytes, then the rest of the code point.
    out[0] = static_cast<char>((0xf00U >> length) | code_point);
    return out;
}

} // namespace harness::detail
