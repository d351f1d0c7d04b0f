/*
 * Reads JSON text into JsonValue trees and writes such trees back as text. A Parser goes through
 * its text with one byte position that only moves forward: each parse function starts on the first
 * byte of its construct and, on success, leaves the position just past the last, where its caller
 * goes on. The first failure ends the whole parse and travels up unchanged as a message with a
 * byte position. In the other direction, write_value visits what a value holds with Writer, which
 * calls write_value again for elements and members, so both directions recurse once per level of
 * nesting.
 */
#include "json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace harness_tests {

namespace {

// Bytes below this, 0x00 to 0x1f, may not stand raw in a string: the parser refuses them and the
// writer escapes them.
constexpr unsigned char first_printable = 0x20;

// Holds a view of the text, not a copy, so the text must outlive the parser. `at_` must never pass
// the end: `take` calls `substr`, which throws beyond it, inside a noexcept function. The position
// is never set back, so a parser serves for one document.
class Parser {
public:
    explicit Parser(std::string_view text) noexcept : text_(text) {}

    std::expected<JsonValue, std::string> document() {
        auto value = parse_value();
        if (!value) {
            return value;
        }
        skip_space();
        if (at_ != text_.size()) {
            return error("unexpected text after the value");
        }
        return value;
    }

private:
    // Reports the position as it is at the call, so call it before moving on. For `[1 2]` the
    // parser has read the 1 and the space, and the message is "expected ',' or ']' at byte 3".
    std::unexpected<std::string> error(std::string_view what) const {
        return std::unexpected(std::string(what) + " at byte " + std::to_string(at_));
    }

    void skip_space() noexcept {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Moves only on a full match, so callers can try one word after another. It does not look at
    // what follows the word: in `truex` it takes `true`, and the caller then refuses the `x`.
    bool take(std::string_view word) noexcept {
        if (text_.substr(at_).starts_with(word)) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // Chooses by the first byte after white space. White space behind the value is left to the
    // caller.
    std::expected<JsonValue, std::string> parse_value() {
        skip_space();
        if (at_ == text_.size()) {
            return error("missing value");
        }
        switch (text_[at_]) {
        case '{':
            return parse_object();
        case '[':
            return parse_array();
        case '"': {
            auto text = parse_string();
            if (!text) {
                return std::unexpected(std::move(text.error()));
            }
            return JsonValue{std::move(*text)};
        }
        default:
            break;
        }
        if (take("true")) {
            return JsonValue{true};
        }
        if (take("false")) {
            return JsonValue{false};
        }
        if (take("null")) {
            return JsonValue{nullptr};
        }
        // Any other first byte ends up here too, so a stray character gets the number parser's
        // "expected a value".
        return parse_number();
    }

    std::expected<JsonValue, std::string> parse_object() {
        ++at_;
        JsonValue::Object members;
        skip_space();
        // An empty object is accepted only here, before the loop. After a comma the loop insists
        // on a name, so `{"a":1,}` fails at byte 7.
        if (take("}")) {
            return JsonValue{std::move(members)};
        }
        for (;;) {
            skip_space();
            if (at_ == text_.size() || text_[at_] != '"') {
                return error("expected a member name");
            }
            auto key = parse_string();
            if (!key) {
                return std::unexpected(std::move(key.error()));
            }
            if (std::ranges::any_of(members, [&](const auto& member) { return member.first == *key; })) {
                return error("duplicate member '" + *key + "'");
            }
            skip_space();
            if (!take(":")) {
                return error("expected ':'");
            }
            auto value = parse_value();
            if (!value) {
                return value;
            }
            members.emplace_back(std::move(*key), std::move(*value));
            skip_space();
            if (take("}")) {
                return JsonValue{std::move(members)};
            }
            if (!take(",")) {
                return error("expected ',' or '}'");
            }
        }
    }

    std::expected<JsonValue, std::string> parse_array() {
        ++at_;
        JsonValue::Array elements;
        skip_space();
        if (take("]")) {
            return JsonValue{std::move(elements)};
        }
        // After a comma a value must follow: in `[1,]` parse_value meets the `]` and fails at byte
        // 3.
        for (;;) {
            auto value = parse_value();
            if (!value) {
                return value;
            }
            elements.push_back(std::move(*value));
            skip_space();
            if (take("]")) {
                return JsonValue{std::move(elements)};
            }
            if (!take(",")) {
                return error("expected ',' or ']'");
            }
        }
    }

    // False at the end of the text, so callers need no bounds check of their own.
    bool digit() const noexcept { return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; }

    // Checks the grammar by hand before converting, because std::from_chars alone would also
    // accept spellings that JSON forbids, such as `01`, `1.` or `inf`.
    std::expected<JsonValue, std::string> parse_number() {
        const std::size_t start = at_;
        take("-");
        // A leading zero must be the whole integer part: `0.5` goes on at the point, `01` is
        // refused at byte 1.
        if (take("0")) {
            if (digit()) {
                return error("leading zero in a number");
            }
        } else if (digit()) {
            while (digit()) {
                ++at_;
            }
        } else {
            return error("expected a value");
        }
        if (take(".")) {
            if (!digit()) {
                return error("expected a digit after '.'");
            }
            while (digit()) {
                ++at_;
            }
        }
        if (take("e") || take("E")) {
            // Takes one sign at most: `1e+-5` fails at the digit check because `-` is tried only
            // when there was no `+`.
            if (!take("+")) {
                take("-");
            }
            if (!digit()) {
                return error("expected an exponent");
            }
            while (digit()) {
                ++at_;
            }
        }
        double number = 0;
        const char* const first = text_.data() + start;
        const char* const last = text_.data() + at_;
        // The grammar has passed by now, so this catches range: `1e999` does not fit a double and
        // is refused instead of becoming infinity.
        if (const auto [end, failure] = std::from_chars(first, last, number);
            failure != std::errc{} || end != last) {
            return error("unreadable number");
        }
        return JsonValue{number};
    }

    std::expected<unsigned, std::string> parse_hex4() {
        if (at_ + 4 > text_.size()) {
            return error("short \\u escape");
        }
        unsigned value = 0;
        const char* const first = text_.data() + at_;
        constexpr int hex_base = 16;
        // from_chars stops at the first byte that is no hex digit and still succeeds, so `12g4` is
        // caught only by comparing `end`.
        if (const auto [end, failure] = std::from_chars(first, first + 4, value, hex_base);
            failure != std::errc{} || end != first + 4) {
            return error("bad \\u escape");
        }
        at_ += 4;
        return value;
    }

    // Writes one to four bytes, by the size of `code`: 0x20ac becomes 0xe2 0x82 0xac. It does no
    // checks itself; parse_string must have refused lone surrogates, and a combined pair is at
    // most 0x10ffff.
    static void append_utf8(std::string& out, std::uint32_t code) {
        const auto put = [&](std::uint32_t byte) { out += static_cast<char>(byte); };
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xc0 | (code >> 6U));
            put(0x80 | (code & 0x3fU));
        } else if (code < 0x10000) {
            put(0xe0 | (code >> 12U));
            put(0x80 | ((code >> 6U) & 0x3fU));
            put(0x80 | (code & 0x3fU));
        } else {
            put(0xf0 | (code >> 18U));
            put(0x80 | ((code >> 12U) & 0x3fU));
            put(0x80 | ((code >> 6U) & 0x3fU));
            put(0x80 | (code & 0x3fU));
        }
    }

    /// Returns the length of the valid UTF-8 sequence at the parser's position, or zero.
    std::size_t utf8_length() const noexcept {
        // Past the end this gives 0, which lies in none of the ranges below, so a sequence cut off
        // by the end of the text is invalid without a separate check.
        const auto byte = [&](std::size_t offset) {
            return at_ + offset < text_.size() ? static_cast<unsigned char>(text_[at_ + offset]) : 0U;
        };
        const auto in = [](unsigned value, unsigned low, unsigned high) {
            return value >= low && value <= high;
        };
        const unsigned lead = byte(0);
        // 0xc0 and 0xc1 could only start overlong forms of ASCII, so the range begins at 0xc2.
        if (in(lead, 0xc2, 0xdf)) {
            return in(byte(1), 0x80, 0xbf) ? 2 : 0;
        }
        if (in(lead, 0xe0, 0xef)) {
            // The second byte is limited after two leads: below 0xa0 after 0xe0 would be overlong,
            // and above 0x9f after 0xed would encode a surrogate.
            const unsigned low = lead == 0xe0 ? 0xa0 : 0x80;
            const unsigned high = lead == 0xed ? 0x9f : 0xbf;
            return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) ? 3 : 0;
        }
        if (in(lead, 0xf0, 0xf4)) {
            // Below 0x90 after 0xf0 would be overlong, and above 0x8f after 0xf4 would lie beyond
            // U+10FFFF.
            const unsigned low = lead == 0xf0 ? 0x90 : 0x80;
            const unsigned high = lead == 0xf4 ? 0x8f : 0xbf;
            return in(byte(1), low, high) && in(byte(2), 0x80, 0xbf) && in(byte(3), 0x80, 0xbf) ? 4 : 0;
        }
        return 0;
    }

    // Expects the position on the opening quote and returns the decoded text without quotes;
    // member names and string values both come through here.
    std::expected<std::string, std::string> parse_string() {
        ++at_;
        std::string out;
        for (;;) {
            if (at_ == text_.size()) {
                return error("unterminated string");
            }
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte == '"') {
                ++at_;
                return out;
            }
            if (byte < first_printable) {
                return error("raw control byte in a string");
            }
            if (byte >= 0x80) {
                const std::size_t length = utf8_length();
                if (length == 0) {
                    return error("invalid UTF-8 in a string");
                }
                // Copies the sequence whole, so the loop never starts in the middle of a
                // character.
                out += text_.substr(at_, length);
                at_ += length;
                continue;
            }
            ++at_;
            if (byte != '\\') {
                out += static_cast<char>(byte);
                continue;
            }
            if (at_ == text_.size()) {
                return error("unterminated escape");
            }
            const char escape = text_[at_++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code = parse_hex4();
                if (!code) {
                    return std::unexpected(std::move(code.error()));
                }
                std::uint32_t point = *code;
                // A low surrogate is valid only behind a high one, and that case is consumed
                // below, so one met here stands alone.
                if (point >= 0xdc00 && point <= 0xdfff) {
                    return error("lone low surrogate");
                }
                if (point >= 0xd800 && point <= 0xdbff) {
                    if (!take("\\u")) {
                        return error("high surrogate without its pair");
                    }
                    auto low = parse_hex4();
                    if (!low || *low < 0xdc00 || *low > 0xdfff) {
                        return error("high surrogate without its pair");
                    }
                    point = 0x10000 + ((point - 0xd800) << 10U) + (*low - 0xdc00);
                }
                append_utf8(out, point);
                break;
            }
            default:
                return error("unknown escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char character : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // without this cast.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += character;
        } else if (byte < first_printable) {
            constexpr std::string_view hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[byte >> 4U];
            out += hex[byte & 0xfU];
        } else {
            out += character;
        }
    }
    out += '"';
}

// Declared ahead because Writer and write_value call each other.
void write_value(std::string& out, const JsonValue& value);

struct Writer {
    std::string& out;

    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool flag) const { out += flag ? "true" : "false"; }
    // to_chars without a precision writes the shortest text that reads back as the same double, so
    // `1.0`, `1` and `1e0` all come out as `1`. Such text is at most 24 characters long and fits
    // the buffer.
    void operator()(double number) const {
        char buffer[32];
        const auto [end, failure] = std::to_chars(std::begin(buffer), std::end(buffer), number);
        out.append(std::begin(buffer), failure == std::errc{} ? end : std::begin(buffer));
    }
    void operator()(const std::string& text) const { write_string(out, text); }
    void operator()(const JsonValue::Array& elements) const {
        out += '[';
        for (std::size_t index = 0; index < elements.size(); ++index) {
            out += index == 0 ? "" : ",";
            write_value(out, elements[index]);
        }
        out += ']';
    }
    void operator()(const JsonValue::Object& members) const {
        out += '{';
        for (std::size_t index = 0; index < members.size(); ++index) {
            out += index == 0 ? "" : ",";
            write_string(out, members[index].first);
            out += ':';
            write_value(out, members[index].second);
        }
        out += '}';
    }
};

void write_value(std::string& out, const JsonValue& value) {
    std::visit(Writer{out}, value.data);
}

} // namespace

// A default-constructed variant holds its first alternative, so this is null only as long as
// nullptr_t stands first in `Data`.
JsonValue::JsonValue() = default;

JsonValue::JsonValue(Data value) : data(std::move(value)) {}

JsonValue::JsonValue(const JsonValue& other) = default;

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other) = default;

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

// The pointer leads into this value's own members, so adding members or assigning to the value can
// leave it dangling.
const JsonValue* JsonValue::member(std::string_view key) const {
    const auto* members = std::get_if<Object>(&data);
    if (members == nullptr) {
        return nullptr;
    }
    const auto found = std::ranges::find(*members, key, &Object::value_type::first);
    return found == members->end() ? nullptr : &found->second;
}

JsonValue* JsonValue::member(std::string_view key) {
    // as_const selects the const overload; without it this function would call itself forever.
    // Casting const away is allowed because this overload runs only on a non-const value.
    return const_cast<JsonValue*>(std::as_const(*this).member(key));
}

std::expected<JsonValue, std::string> parse_json(std::string_view text) {
    // The result owns its strings, so `text` need not outlive the call.
    return Parser(text).document();
}

// Members are not sorted, so two objects with the same members in a different order give different
// texts.
std::string canonical_json(const JsonValue& value) {
    std::string out;
    write_value(out, value);
    return out;
}

} // namespace harness_tests
