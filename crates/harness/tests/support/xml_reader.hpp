#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harness_tests {

/// One XML element as read back from a document: its attributes in order and decoded, its child
/// elements, and the character data directly inside it, decoded and joined.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    std::string text;

    /// Returns the value of the attribute `key`, or null when the element has none.
    [[nodiscard]] const std::string* attribute(std::string_view key) const;

    /// Returns the child elements named `child_name`, in document order.
    [[nodiscard]] std::vector<const XmlElement*> children_named(std::string_view child_name) const;
};

/// Parses `document` as one well-formed XML 1.0 document in UTF-8 (an optional XML declaration, comments,
/// one root element; no document type), strictly: valid UTF-8 of XML characters only, no raw `<` or a
/// bare `&` in text or attributes, no `]]>` in text, matching tags, no attribute twice; or returns what is
/// wrong and at which byte. Line ends are normalised and attribute values normalised as XML prescribes.
[[nodiscard]] std::expected<XmlElement, std::string> parse_xml(std::string_view document);

} // namespace harness_tests
