#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace harness::detail {

/// Returns `text` as a JSON string literal: quotes and backslashes escaped, control bytes and DEL as
/// `\u00XX` (newline, return and tab by their short escapes), valid UTF-8 kept, and each byte that
/// starts no valid UTF-8 sequence replaced by `\ufffd`.
[[nodiscard]] std::string json_string(std::string_view text);

/// Appends `text` to `out` as `json_string` makes it.
void append_json_string(std::string& out, std::string_view text);

/// Builds one JSON object on one line, fields in the order they are added.
class JsonLine {
public:
    /// Room for a typical event line, so that one grows without copying itself.
    JsonLine() { text_.reserve(typical_size); }

    /// Adds a text field.
    JsonLine& text(std::string_view key, std::string_view value);

    /// Adds an unsigned integer field.
    JsonLine& number(std::string_view key, std::uint64_t value);

    /// Adds a field whose value is `literal`, JSON made elsewhere (a number such as `0.001250`, an array).
    JsonLine& raw(std::string_view key, std::string_view literal);

    /// Adds a true or false field.
    JsonLine& boolean(std::string_view key, bool value);

    /// Returns the object, closed, without a newline; the builder is spent.
    [[nodiscard]] std::string object();

    /// Returns the object, closed and followed by a newline; the builder is spent.
    [[nodiscard]] std::string line();

private:
    void key(std::string_view name);

    static constexpr std::size_t typical_size = 160;
    std::string text_ = "{";
};

} // namespace harness::detail
