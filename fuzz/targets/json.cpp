// The JSON escaper on arbitrary text: its output, alone and as a key and a value of a JSON line, is
// accepted by the strict JSON reader, holds no raw control byte or DEL, and reads back as the original
// text with each byte that begins no valid UTF-8 sequence replaced by U+FFFD.
#include "text/json.hpp"
#include "fuzz_support.hpp"
#include "json_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace {

using harness_fuzz::detail::require;

/// Returns the one JSON value that `json` holds, which must be strict JSON.
harness_tests::JsonValue parsed(std::string_view json, const char* what) {
    auto value = harness_tests::parse_json(json);
    require(value.has_value(), what);
    return std::move(*value);
}

/// Returns `text` as the escaper documents that it reads back: valid UTF-8 kept, each other byte
/// replaced by U+FFFD.
std::string read_back_form(std::string_view text) {
    constexpr std::string_view replacement = "\xef\xbf\xbd";
    std::string out;
    while (!text.empty()) {
        if (const auto decoded = harness_fuzz::detail::decode_utf8(text)) {
            out += text.substr(0, decoded->length);
            text.remove_prefix(decoded->length);
        } else {
            out += replacement;
            text.remove_prefix(1);
        }
    }
    return out;
}

bool has_raw_control(std::string_view text) {
    constexpr unsigned char first_printable = 0x20;
    constexpr unsigned char del = 0x7f;
    return std::ranges::any_of(text, [](char character) {
        const auto byte = static_cast<unsigned char>(character);
        return byte < first_printable || byte == del;
    });
}

const std::string* as_string(const harness_tests::JsonValue* value) {
    return value == nullptr ? nullptr : std::get_if<std::string>(&value->data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = harness_fuzz::detail::as_text(data, size);
    const std::string expected = read_back_form(text);

    const std::string literal = harness::detail::json_string(text);
    require(!has_raw_control(literal), "a JSON string holds no raw control byte or DEL");
    const harness_tests::JsonValue value = parsed(literal, "a JSON string is strict JSON");
    const std::string* read = std::get_if<std::string>(&value.data);
    require(read != nullptr, "a JSON string reads back as a string");
    require(*read == expected, "a JSON string reads back as the text");

    const std::string line = harness::detail::JsonLine{}.text("name", text).number("size", size).line();
    require(line.ends_with('\n') && line.find('\n') == line.size() - 1, "a JSON line is one line");
    const harness_tests::JsonValue object = parsed(line, "a JSON line is strict JSON");
    const std::string* name = as_string(object.member("name"));
    require(name != nullptr && *name == expected, "a JSON line's text reads back");

    const std::string keyed = harness::detail::JsonLine{}.boolean(text, true).line();
    const harness_tests::JsonValue keyed_object =
        parsed(keyed, "a JSON line with the text as a key is strict JSON");
    const auto* members = std::get_if<harness_tests::JsonValue::Object>(&keyed_object.data);
    require(members != nullptr && members->size() == 1 && members->front().first == expected,
            "a key reads back as the text");
    return 0;
}
