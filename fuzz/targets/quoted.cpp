// The escaper of the assertions' operands and of the values quoted in messages, on arbitrary text: its
// output is valid UTF-8 without a byte a terminal acts on or a bare quote, and decoding its escapes gives
// back every byte of the original.
#include "text/escape.hpp"
#include "fuzz_support.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using harness_fuzz::detail::require;

/// Decodes the escapes of an escaped form (`\\`, `\n`, `\t`, `\r`, `\xNN`, `\u{N}`, and `\` before
/// `quote` unless it is `no_quote`), or returns nothing when it holds an escape outside that grammar or a
/// bare `quote`.
std::optional<std::string> unescape(std::string_view inside, char quote) {
    const bool quoting = quote != harness::detail::no_quote;
    constexpr int hex_base = 16;
    std::string out;
    while (!inside.empty()) {
        const char character = inside.front();
        inside.remove_prefix(1);
        if (quoting && character == quote) {
            return std::nullopt;
        }
        if (character != '\\') {
            out += character;
            continue;
        }
        if (inside.empty()) {
            return std::nullopt;
        }
        const char kind = inside.front();
        inside.remove_prefix(1);
        if (quoting && kind == quote) {
            out += kind;
            continue;
        }
        switch (kind) {
        case '\\':
            out += kind;
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x': {
            if (inside.size() < 2) {
                return std::nullopt;
            }
            unsigned byte = 0;
            // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the end is given
            const auto [end, error] = std::from_chars(inside.data(), inside.data() + 2, byte, hex_base);
            if (error != std::errc{} || end != inside.data() + 2) {
                return std::nullopt;
            }
            out += static_cast<char>(static_cast<unsigned char>(byte));
            inside.remove_prefix(2);
            break;
        }
        case 'u': {
            const std::size_t close = inside.find('}');
            if (!inside.starts_with('{') || close == std::string_view::npos || close < 2) {
                return std::nullopt;
            }
            std::uint32_t point = 0;
            const char* const last = inside.data() + close;
            const auto [end, error] = std::from_chars(inside.data() + 1, last, point, hex_base);
            constexpr std::uint32_t last_code_point = 0x10ffff;
            if (error != std::errc{} || end != last || point > last_code_point) {
                return std::nullopt;
            }
            out += harness_fuzz::detail::encode_utf8(point);
            inside.remove_prefix(close + 1);
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = harness_fuzz::detail::as_text(data, size);

    const std::string quoted = harness::detail::quoted(text);
    require(quoted.size() >= 2 && quoted.starts_with('\'') && quoted.ends_with('\''),
            "a quoted form is in single quotes");
    require(harness_fuzz::detail::valid_utf8(quoted), "a quoted form is valid UTF-8");
    require(!harness_fuzz::detail::has_control(quoted), "a quoted form holds no control byte");
    const std::optional<std::string> decoded =
        unescape(std::string_view(quoted).substr(1, quoted.size() - 2), '\'');
    require(decoded.has_value(), "a quoted form holds only known escapes and no bare quote");
    require(decoded.value_or(std::string{}) == text, "a quoted form decodes to the text");

    std::string bare;
    harness::detail::append_escaped(bare, text, harness::detail::no_quote);
    require(harness_fuzz::detail::valid_utf8(bare), "a bare escaped form is valid UTF-8");
    require(!harness_fuzz::detail::has_control(bare), "a bare escaped form holds no control byte");
    const std::optional<std::string> bare_decoded = unescape(bare, harness::detail::no_quote);
    require(bare_decoded.has_value() && *bare_decoded == text, "a bare escaped form decodes to the text");
    return 0;
}
