#include "text/xml.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace harness::detail {

namespace {

constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_byte = 0x7f;
constexpr unsigned char first_non_ascii = 0x80;

/// Whether `byte` stands for itself in text and in attributes alike.
constexpr bool is_plain(unsigned char byte) {
    return byte >= first_printable && byte < delete_byte && byte != '&' && byte != '<' && byte != '>' &&
           byte != '"' && byte != '\'';
}

} // namespace

void append_xml(std::string& out, std::string_view text, XmlPlace place) {
    const bool attribute = place == XmlPlace::Attribute;
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text needs no escape: copy each run of plain printable ASCII in one append.
        std::size_t plain = i;
        while (plain < text.size() && is_plain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        if (plain > i) {
            out += text.substr(i, plain - i);
            i = plain;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= first_non_ascii) {
            const std::size_t length = utf8_sequence_length(text.substr(i));
            // The terminal escaper's rules for what is beyond ASCII: the same hidden code points, the same
            // escapes of invalid bytes.
            append_terminal_safe(out, text.substr(i, length == 0 ? 1 : length), Newlines::Kept);
            i += length == 0 ? 1 : length;
            continue;
        }
        switch (byte) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            if (attribute) {
                out += "&#10;";
                break;
            }
            out += '\n';
            // A document on the standard output is read by a CI runner too: a line of text that would
            // begin a workflow command gets its first colon as a character reference, which XML reads
            // back as the colon.
            if (const std::size_t colon = workflow_command_at(text, i + 1); colon != std::string_view::npos) {
                append_xml(out, text.substr(i + 1, colon - i - 1), place);
                out += "&#58;";
                i = colon;
            }
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            append_terminal_safe(out, text.substr(i, 1), Newlines::Kept);
        }
        ++i;
    }
}

std::string xml_escaped(std::string_view text, XmlPlace place) {
    std::string out;
    out.reserve(text.size());
    append_xml(out, text, place);
    return out;
}

} // namespace harness::detail
