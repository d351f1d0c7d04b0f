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

    using Data = std::variant<std::nullptr_t, bool, double, std::string, Array, Object>;

    // The special members are only declared here and defaulted in the source file: defined implicitly,
    // they would make `std::pair<std::string, JsonValue>` ask whether JsonValue is default constructible
    // while the pair is still incomplete, which clang rejects with GCC 12's library.

    /// Constructs null.
    JsonValue();

    /// Constructs the value that `value` holds.
    explicit JsonValue(Data value);

    /// Copies `other` with all its elements and members.
    JsonValue(const JsonValue& other);

    /// Takes over what `other` holds and leaves it in a valid but unspecified state.
    JsonValue(JsonValue&& other) noexcept;

    /// Replaces this value by a copy of `other`.
    JsonValue& operator=(const JsonValue& other);

    /// Replaces this value by what `other` holds.
    JsonValue& operator=(JsonValue&& other) noexcept;

    /// Destroys the value with its elements and members.
    ~JsonValue();

    Data data;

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
