#pragma once

#include <string>
#include <string_view>

namespace harness::detail {

/// Where escaped text goes in an XML document.
enum class XmlPlace : unsigned char {
    Text,      ///< Character data between tags.
    Attribute, ///< An attribute value in double quotes.
};

/// Appends `text` to `out` so that the document stays well-formed XML 1.0 and every byte of `text` stays
/// visible: `&`, `<`, `>`, `"` and `'` as entities; a return as `&#13;`, and inside an attribute a newline
/// and a tab as `&#10;` and `&#9;` too, so that no parser normalises them away; the bytes and code points
/// that XML cannot hold or that a reader would act on (control bytes but tab and newline, DEL, each byte
/// that begins no valid UTF-8 sequence, C1 controls, bidirectional controls, noncharacters) as the visible
/// text escapes `\xNN` and `\u{N}` of the terminal reports.
void append_xml(std::string& out, std::string_view text, XmlPlace place);

} // namespace harness::detail
