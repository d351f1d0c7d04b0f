#include "text/xml.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

#include <algorithm>

namespace harness::detail {

namespace {

/// The entity or character reference of an ASCII byte that XML text or an attribute cannot hold as it
/// is; empty for a byte that stands for itself there.
std::string_view reference_of(char byte, bool attribute) {
    switch (byte) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    case '\r':
        return "&#13;";
    case '\n':
        return attribute ? "&#10;" : "";
    case '\t':
        return attribute ? "&#9;" : "";
    default:
        return "";
    }
}

} // namespace

void append_xml(std::string& out, std::string_view text, XmlPlace place) {
    const bool attribute = place == XmlPlace::Attribute;
    const auto plain = [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 0x20 && code < 0x7f && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Most text needs no escape: each run of plain printable ASCII goes in one append.
        const std::size_t start = i;
        while (i < text.size() && plain(text[i])) {
            ++i;
        }
        out.append(text, start, i - start);
        if (i == text.size()) {
            break;
        }
        const char byte = text[i];
        const auto code = static_cast<unsigned char>(byte);
        if (const std::string_view reference = reference_of(byte, attribute); !reference.empty()) {
            out += reference;
        } else if (code >= 0x80 || (code < 0x20 && byte != '\n' && byte != '\t') || code == 0x7f) {
            // What XML cannot hold or a reader would act on, as the terminal reports show it.
            const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text.substr(i)), 1);
            append_terminal_safe(out, text.substr(i, length), Newlines::Kept);
            i += length - 1;
        } else {
            out += byte;
        }
        if (byte == '\n' && !attribute) {
            // A document on the standard output is read by a CI runner too: a line of text that would
            // begin a workflow command gets its first byte as a character reference, which XML reads
            // back as the byte.
            if (const std::size_t command = workflow_command_at(text, i + 1);
                command != std::string_view::npos) {
                append_xml(out, text.substr(i + 1, command - i - 1), place);
                out += "&#" + std::to_string(static_cast<int>(text[command])) + ";";
                i = command;
            }
        }
    }
}

} // namespace harness::detail
