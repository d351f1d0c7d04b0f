#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace harness_tests {

/// One JSON value as read back from the runner's output; object members keep their order.
struct JsonValue {
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;

    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data;

    /// Returns the member `key` of an object, or null when this is no object or has no such member.
    [[nodiscard]] const JsonValue* member(std::string_view key) const;

    /// Returns the member `key` of an object for changing, or null like `member`.
    [[nodiscard]] JsonValue* member(std::string_view key);
};

/// Parses `text` as exactly one JSON value under the strict grammar (no raw control bytes in strings,
/// valid UTF-8 only, paired surrogates, no duplicate keys, nothing after the value but white space), or
/// returns what is wrong and at which byte.
[[nodiscard]] std::expected<JsonValue, std::string> parse_json(std::string_view text);

/// Returns `value` in one canonical spelling: no white space, members in order, `"` `\` and control
/// bytes escaped, all else raw.
[[nodiscard]] std::string canonical_json(const JsonValue& value);

} // namespace harness_tests
