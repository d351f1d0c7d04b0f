// The terminal escaper on arbitrary text, in both of its newline modes: its output equals what a plain
// model of the rules gives (printable text, a backslash and tabs kept, a newline kept or `\n`, a return as
// `\r`, other control bytes, DEL and each byte of invalid UTF-8 as `\xNN`, C1 controls, bidirectional
// controls and noncharacters as `\u{N}`), is valid UTF-8, and holds nothing a terminal acts on.
#include "text/escape.hpp"
#include "fuzz_support.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using harness::detail::Newlines;
using harness_fuzz::detail::append_hex;
using harness_fuzz::detail::hidden;
using harness_fuzz::detail::require;

std::string model(std::string_view text, Newlines newlines) {
    std::string out;
    while (!text.empty()) {
        const auto decoded = harness_fuzz::detail::decode_utf8(text);
        if (!decoded) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(text.front()), 2);
            text.remove_prefix(1);
            continue;
        }
        const char32_t point = decoded->code_point;
        if (point == '\n') {
            out += newlines == Newlines::Kept ? "\n" : "\\n";
        } else if (point == '\r') {
            out += "\\r";
        } else if (point == '\t' || (point >= 0x20 && point < 0x7f)) {
            out += static_cast<char>(point);
        } else if (point < 0x80) {
            out += "\\x";
            append_hex(out, static_cast<unsigned>(point), 2);
        } else if (hidden(point)) {
            out += "\\u{";
            append_hex(out, static_cast<unsigned>(point), 1);
            out += '}';
        } else {
            out += text.substr(0, decoded->length);
        }
        text.remove_prefix(decoded->length);
    }
    return out;
}

bool has_hidden(std::string_view text) {
    while (!text.empty()) {
        const auto decoded = harness_fuzz::detail::decode_utf8(text);
        if (decoded && decoded->code_point >= 0x80 && hidden(decoded->code_point)) {
            return true;
        }
        text.remove_prefix(decoded ? decoded->length : 1);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = harness_fuzz::detail::as_text(data, size);
    for (const Newlines newlines : {Newlines::Escaped, Newlines::Kept}) {
        const std::string shown = harness::detail::terminal_safe(text, newlines);
        require(shown == model(text, newlines), "the escaper gives what the model gives");
        require(harness_fuzz::detail::valid_utf8(shown), "the output is valid UTF-8");
        require(!harness_fuzz::detail::has_control(shown, newlines == Newlines::Kept ? "\t\n" : "\t"),
                "the output holds no control byte but a tab and a kept newline");
        require(!has_hidden(shown), "the output holds no bidirectional control or noncharacter");
    }
    return 0;
}
