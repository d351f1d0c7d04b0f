/*
 * Reads an XML document by recursive descent into a tree of elements that own their strings.
 * `parse_xml` runs a `Reader`, whose `document` takes the declaration, then comments and white
 * space, then the root through `element`, which calls itself for each child. All steps share the
 * cursor `at_` and move it forward. Helpers that return false leave the reason in `error_`, and
 * their callers turn it into a message with the byte offset; the first failure ends the parse.
 */
#include "xml_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace harness_tests {

// The pointer leads into `attributes`, so it holds only while the element lives and that vector is
// unchanged.
const std::string* XmlElement::attribute(std::string_view key) const {
    const auto found = std::ranges::find(attributes, key, &std::pair<std::string, std::string>::first);
    return found == attributes.end() ? nullptr : &found->second;
}

// Looks at direct children only, not at deeper descendants; the pointers lead into `children` and
// become invalid when that vector is changed or destroyed.
std::vector<const XmlElement*> XmlElement::children_named(std::string_view child_name) const {
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : children) {
        if (child.name == child_name) {
            found.push_back(&child);
        }
    }
    return found;
}

namespace {

// Leaves out the control characters below 0x20 except tab, line feed and carriage return, the
// surrogates, and U+FFFE and U+FFFF.
bool is_xml_char(char32_t point) {
    return point == 0x9 || point == 0xa || point == 0xd || (point >= 0x20 && point <= 0xd7ff) ||
           (point >= 0xe000 && point <= 0xfffd) || (point >= 0x10000 && point <= 0x10ffff);
}

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes e2
// 82 ac. The caller has already checked the point with `is_xml_char`, so four bytes suffice.
std::string encode(char32_t point) {
    std::string out;
    const auto put = [&](char32_t bits) { out += static_cast<char>(static_cast<unsigned char>(bits)); };
    if (point < 0x80) {
        put(point);
    } else if (point < 0x800) {
        put(0xc0U | (point >> 6U));
        put(0x80U | (point & 0x3fU));
    } else if (point < 0x10000) {
        put(0xe0U | (point >> 12U));
        put(0x80U | ((point >> 6U) & 0x3fU));
        put(0x80U | (point & 0x3fU));
    } else {
        put(0xf0U | (point >> 18U));
        put(0x80U | ((point >> 12U) & 0x3fU));
        put(0x80U | ((point >> 6U) & 0x3fU));
        put(0x80U | (point & 0x3fU));
    }
    return out;
}

// Keeps only a view of the text, which must outlive the reader, and serves one parse, since
// `document` expects the cursor at byte 0.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::expected<XmlElement, std::string> document() {
        // A declaration counts only at the very first byte; after white space or a comment, `misc`
        // refuses the same `<?`.
        if (text_.starts_with("<?xml")) {
            const std::size_t end = text_.find("?>");
            if (end == std::string_view::npos) {
                return fail("an XML declaration without its end");
            }
            if (!valid_chars(text_.substr(0, end))) {
                return fail("a character XML cannot hold in the declaration");
            }
            at_ = end + 2;
        }
        if (!misc()) {
            return fail(error_);
        }
        // `element` steps over one byte without looking at it, so the `<` must be confirmed here.
        if (at_ >= text_.size() || text_[at_] != '<') {
            return fail("no root element");
        }
        auto root = element();
        if (!root) {
            return std::unexpected(root.error());
        }
        if (!misc()) {
            return fail(error_);
        }
        // `misc` stops at the first thing it does not skip, so a second root or stray text leaves
        // the cursor short of the end.
        if (at_ != text_.size()) {
            return fail("content after the root element");
        }
        return root;
    }

private:
    // The offset is the cursor's position at the time of the call, so whether a step fails before
    // or after moving decides which byte is named.
    std::unexpected<std::string> fail(std::string_view what) const {
        return std::unexpected(std::string(what) + " at byte " + std::to_string(at_));
    }

    /// Reads one UTF-8 character at `at_` without moving, or nothing when the bytes are not valid UTF-8 of
    /// an XML character.
    std::optional<std::pair<char32_t, std::size_t>> peek_char() const {
        const std::string_view rest = text_.substr(at_);
        if (rest.empty()) {
            return std::nullopt;
        }
        const auto lead = static_cast<unsigned char>(rest[0]);
        std::size_t length = 1;
        char32_t point = lead;
        // The least value that needs this many bytes; a smaller result is an overlong form, as c0
        // 80, which decodes to 0.
        char32_t smallest = 0;
        if (lead >= 0x80) {
            if ((lead & 0xe0U) == 0xc0U) {
                length = 2;
                point = lead & 0x1fU;
                smallest = 0x80;
            } else if ((lead & 0xf0U) == 0xe0U) {
                length = 3;
                point = lead & 0x0fU;
                smallest = 0x800;
            } else if ((lead & 0xf8U) == 0xf0U) {
                length = 4;
                point = lead & 0x07U;
                smallest = 0x10000;
            } else {
                // A lead byte of 0x80 to 0xbf is a stray continuation, and one from 0xf8 up starts
                // no UTF-8 sequence.
                return std::nullopt;
            }
            if (rest.size() < length) {
                return std::nullopt;
            }
            for (std::size_t index = 1; index < length; ++index) {
                const auto byte = static_cast<unsigned char>(rest[index]);
                if ((byte & 0xc0U) != 0x80U) {
                    return std::nullopt;
                }
                // Each continuation byte adds six bits: c3 a9 starts with 3 and gives 3 * 64 +
                // 0x29 = 0xe9.
                point = (point << 6U) | (byte & 0x3fU);
            }
            if (point < smallest || (point >= 0xd800 && point <= 0xdfff)) {
                return std::nullopt;
            }
        }
        if (!is_xml_char(point)) {
            return std::nullopt;
        }
        return std::pair{point, length};
    }

    // Walks the piece with a reader of its own, so this reader's cursor stays put; a sequence cut
    // off by the end of the piece is invalid, and an empty piece is valid.
    static bool valid_chars(std::string_view piece) {
        Reader inner(piece);
        while (inner.at_ < piece.size()) {
            const auto next = inner.peek_char();
            if (!next) {
                return false;
            }
            inner.at_ += next->second;
        }
        return true;
    }

    // Skips white space and comments in any mix and returns true at the first other thing, the end
    // of the text included; the caller decides whether that may stand there.
    bool misc() {
        for (;;) {
            while (at_ < text_.size() &&
                   (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
                ++at_;
            }
            if (text_.substr(at_).starts_with("<!--")) {
                if (!comment()) {
                    return false;
                }
                continue;
            }
            if (text_.substr(at_).starts_with("<!") || text_.substr(at_).starts_with("<?")) {
                error_ = "a document type or processing instruction, which this reader does not take";
                return false;
            }
            return true;
        }
    }

    // Expects the cursor on `<!--` and moves it past `-->` only on success. The search starts
    // after the four opening bytes so that their dashes cannot close the comment, as in `<!-->`. A
    // double dash inside, as in `<!-- a -- b -->`, is an error.
    bool comment() {
        const std::size_t end = text_.find("-->", at_ + 4);
        if (end == std::string_view::npos || !valid_chars(text_.substr(at_, end - at_)) ||
            text_.substr(at_ + 4, end - at_ - 4).find("--") != std::string_view::npos) {
            error_ = "a malformed comment";
            return false;
        }
        at_ = end + 3;
        return true;
    }

    // Names are limited to ASCII, so a name that starts with any other letter is refused.
    static bool name_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    static bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    // Returns nothing without moving when no name starts here; otherwise leaves the cursor on the
    // first byte after the name.
    std::optional<std::string> name() {
        if (at_ >= text_.size() || !name_start(text_[at_])) {
            return std::nullopt;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && name_char(text_[at_])) {
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // The result tells whether anything was skipped, which `element` needs to insist on space
    // before an attribute; where space is optional it is ignored.
    bool space() {
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
        return at_ > start;
    }

    /// Reads a reference after its `&` and appends what it stands for.
    bool reference(std::string& out) {
        const std::size_t end = text_.find(';', at_);
        if (end == std::string_view::npos) {
            error_ = "a '&' that starts no reference";
            return false;
        }
        const std::string_view body = text_.substr(at_, end - at_);
        // The cursor passes the `;` before the body is judged, so an unknown entity is reported at
        // the byte after it, but a missing `;` right after the `&`.
        at_ = end + 1;
        if (body == "amp") {
            out += '&';
        } else if (body == "lt") {
            out += '<';
        } else if (body == "gt") {
            out += '>';
        } else if (body == "quot") {
            out += '"';
        } else if (body == "apos") {
            out += '\'';
        } else if (body.starts_with('#')) {
            // Only a lower-case `x` marks hexadecimal: `&#x41;` and `&#65;` both give `A`.
            const bool hex = body.size() > 1 && body[1] == 'x';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            std::uint32_t point = 0;
            const auto [stop, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), point, hex ? 16 : 10);
            // `from_chars` stops quietly at the first byte that is no digit, so `&#12a;` is caught
            // by comparing `stop` with the end; a number too large for 32 bits comes back as an
            // error.
            if (digits.empty() || error != std::errc{} || stop != digits.data() + digits.size() ||
                !is_xml_char(point)) {
                error_ = "a character reference to no XML character";
                return false;
            }
            out += encode(point);
        } else {
            error_ = "an unknown entity";
            return false;
        }
        return true;
    }

    // Expects the cursor on `<` and on success leaves it just after the element's `/>` or end tag,
    // where the parent or `document` goes on.
    std::expected<XmlElement, std::string> element() {
        ++at_;
        XmlElement result;
        auto element_name = name();
        if (!element_name) {
            return fail("a tag without a name");
        }
        result.name = std::move(*element_name);
        for (;;) {
            // Space is taken before looking for the tag's end, so `<a >` and `<a />` pass, while
            // `<a b="1"c="2">` fails for lack of it.
            const bool spaced = space();
            if (at_ >= text_.size()) {
                return fail("a tag without its end");
            }
            if (text_.substr(at_).starts_with("/>")) {
                at_ += 2;
                return result;
            }
            if (text_[at_] == '>') {
                ++at_;
                break;
            }
            if (!spaced) {
                return fail("an attribute without space before it");
            }
            auto key = name();
            if (!key) {
                return fail("an attribute without a name");
            }
            space();
            if (at_ >= text_.size() || text_[at_] != '=') {
                return fail("an attribute without '='");
            }
            ++at_;
            space();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                return fail("an attribute value without quotes");
            }
            // The opening quote is remembered so that the other kind may stand inside the value.
            const char quote = text_[at_++];
            std::string value;
            while (at_ < text_.size() && text_[at_] != quote) {
                if (text_[at_] == '<') {
                    return fail("a '<' in an attribute value");
                }
                if (text_[at_] == '&') {
                    ++at_;
                    // The decoded character goes straight into the value, past the white-space
                    // rule below: `&#10;` stays a line feed, while a literal one becomes a space.
                    if (!reference(value)) {
                        return fail(error_);
                    }
                    continue;
                }
                const auto next = peek_char();
                if (!next) {
                    return fail("a byte that is no XML character in an attribute value");
                }
                // Attribute-value normalisation: a literal white-space character becomes a space.
                if (next->first == '\r' && text_.substr(at_).starts_with("\r\n")) {
                    // Steps over the `\r` here and the `\n` with the common advance below, so the
                    // pair yields one space, not two.
                    ++at_;
                }
                if (next->first == '\t' || next->first == '\n' || next->first == '\r') {
                    value += ' ';
                } else {
                    value += text_.substr(at_, next->second);
                }
                at_ += next->second;
            }
            if (at_ >= text_.size()) {
                return fail("an attribute value without its end");
            }
            ++at_;
            // Must come before the key is moved into the list; the reported byte is the one after
            // the second value.
            if (result.attribute(*key) != nullptr) {
                return fail("an attribute given twice");
            }
            result.attributes.emplace_back(std::move(*key), std::move(value));
        }
        // The order of the tests matters: end tags, comments and CDATA sections also begin with
        // `<` and must be recognised before the plain `<` that opens a child.
        for (;;) {
            if (at_ >= text_.size()) {
                return fail("an element without its end tag");
            }
            if (text_.substr(at_).starts_with("</")) {
                at_ += 2;
                const auto closing = name();
                space();
                // The name must equal that of the element being read, so `<a><b></a></b>` fails at
                // the first end tag; space before the `>` is allowed.
                if (!closing || *closing != result.name || at_ >= text_.size() || text_[at_] != '>') {
                    return fail("an end tag that does not match");
                }
                ++at_;
                return result;
            }
            if (text_.substr(at_).starts_with("<!--")) {
                if (!comment()) {
                    return fail(error_);
                }
                continue;
            }
            if (text_.substr(at_).starts_with("<![CDATA[")) {
                // The 9 is the length of `<![CDATA[`. References are not decoded in the section,
                // so `&amp;` stays five characters and `<` is plain text.
                const std::size_t end = text_.find("]]>", at_ + 9);
                if (end == std::string_view::npos || !valid_chars(text_.substr(at_ + 9, end - at_ - 9))) {
                    return fail("a malformed CDATA section");
                }
                result.text += text_.substr(at_ + 9, end - at_ - 9);
                at_ = end + 3;
                continue;
            }
            // A document type or processing instruction inside an element also lands here and
            // fails as a tag without a name.
            if (text_[at_] == '<') {
                auto child = element();
                if (!child) {
                    // Handed up unchanged, so the message keeps the byte where the innermost
                    // element failed.
                    return child;
                }
                // Text on both sides of a child is joined in the parent: `<a>x<b/>y</a>` has the
                // text `xy`, and the child's position within it is not kept.
                result.children.push_back(std::move(*child));
                continue;
            }
            if (text_[at_] == '&') {
                ++at_;
                if (!reference(result.text)) {
                    return fail(error_);
                }
                continue;
            }
            // Tested at each character, so a lone `]` or `]]` still passes as text.
            if (text_.substr(at_).starts_with("]]>")) {
                return fail("']]>' in character data");
            }
            const auto next = peek_char();
            if (!next) {
                return fail("a byte that is no XML character in character data");
            }
            // Both `\r\n` and a lone `\r` become one `\n`; a `\r` written as `&#13;` is taken by
            // the reference branch and stays.
            if (next->first == '\r') {
                result.text += '\n';
                at_ += text_.substr(at_).starts_with("\r\n") ? 2U : 1U;
                continue;
            }
            // Copies the original bytes of the whole sequence, so a multi-byte character is never
            // split or encoded anew.
            result.text += text_.substr(at_, next->second);
            at_ += next->second;
        }
    }

    std::string_view text_;
    // Never passes the end of `text_`, which `substr(at_)` relies on, as it throws beyond that;
    // reading `text_[at_]` needs a check against the size first.
    std::size_t at_ = 0;
    // Set by `misc`, `comment` and `reference` just before they return false, and meaningful only
    // then.
    std::string error_;
};

} // namespace

// The tree and the error message hold their own strings, so the result stays valid after
// `document` is gone.
std::expected<XmlElement, std::string> parse_xml(std::string_view document) {
    return Reader(document).document();
}

} // namespace harness_tests
