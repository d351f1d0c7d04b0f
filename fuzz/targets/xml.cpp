// The XML escaper on arbitrary text, as an attribute value and as character data of one document: the
// document is well-formed for the tests' strict XML reader, and both read back as a plain model of the
// rules says: every XML special and every tab, newline and return as it was, each byte of invalid UTF-8,
// control byte and DEL as the visible `\xNN`, each C1 control, bidirectional control and noncharacter as
// `\u{N}`: nothing dropped, nothing raw that XML cannot hold.
#include "report/reporter.hpp"
#include "fuzz_support.hpp"
#include "xml_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using harness_fuzz::detail::append_hex;
using harness_fuzz::detail::hidden;
using harness_fuzz::detail::require;

std::string read_back_form(std::string_view text) {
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
        if (point == '\t' || point == '\n' || point == '\r' || (point >= 0x20 && point < 0x7f)) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = harness_fuzz::detail::as_text(data, size);
    const std::string expected = read_back_form(text);
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<case value=\"";
    harness::detail::append_xml(document, text, /*attribute=*/true);
    document += "\">";
    harness::detail::append_xml(document, text, /*attribute=*/false);
    document += "</case>\n";
    const auto parsed = harness_tests::parse_xml(document);
    require(parsed.has_value(), "the document is well-formed XML");
    const std::string* value = parsed->attribute("value");
    require(value != nullptr && *value == expected, "the attribute reads back as the model says");
    require(parsed->text == expected, "the character data reads back as the model says");
    require(parsed->children.empty(), "the text makes no element");
    return 0;
}
