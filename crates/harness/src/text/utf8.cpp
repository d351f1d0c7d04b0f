/*
 * Measures, decodes and encodes UTF-8 one sequence at a time and keeps no state between calls.
 * utf8_sequence_length does the checking: a caller cuts that many bytes off its text and hands
 * them to decode_utf8, which checks nothing itself. encode_utf8 is the way back from a code point
 * to bytes.
 */
#include "text/utf8.hpp"

#include <array>

namespace harness::detail {

namespace {

constexpr unsigned continuation_bits = 6;
constexpr unsigned char continuation_low = 0x80;
constexpr unsigned char continuation_high = 0xbf;

} // namespace

std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char second_low = continuation_low;
    unsigned char second_high = continuation_high;
    // The leads 0xc0 and 0xc1 are left out because they could begin only overlong forms of values
    // below 0x80.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        // Overlong forms and the UTF-16 surrogates are not valid UTF-8.
        length = 3;
        // After 0xe0 a second byte below 0xa0 would encode less than U+0800; after 0xed one above
        // 0x9f would reach U+D800.
        second_low = lead == 0xe0 ? 0xa0 : continuation_low;
        second_high = lead == 0xed ? 0x9f : continuation_high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After 0xf0 a second byte below 0x90 would encode less than U+10000; after 0xf4 one above
        // 0x8f would pass U+10FFFF.
        second_low = lead == 0xf0 ? 0x90 : continuation_low;
        second_high = lead == 0xf4 ? 0x8f : continuation_high;
    } else {
        return 0;
    }
    // The size is tested first, so that byte(1) stays inside the view.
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

char32_t decode_utf8(std::string_view sequence) noexcept {
    constexpr unsigned char continuation_payload = 0x3f;
    constexpr std::array<unsigned char, 5> lead_payload = {0, 0, 0x1f, 0x0f, 0x07};
    // The length picks the lead's mask, so it must be 2 to 4. For e2 82 ac: 0xe2 & 0x0f is 2, then
    // 0x82, then 0x20ac.
    char32_t code_point = static_cast<unsigned char>(sequence[0]) & lead_payload[sequence.size()];
    for (const char c : sequence.substr(1)) {
        code_point =
            (code_point << continuation_bits) | (static_cast<unsigned char>(c) & continuation_payload);
    }
    return code_point;
}

std::string encode_utf8(char32_t code_point) {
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

} // namespace harness::detail
