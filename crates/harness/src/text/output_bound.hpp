#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace harness::detail {

/// The default bound of one check's captured output, in bytes.
inline constexpr std::size_t default_capture_limit = std::size_t{1} << 20U;

/// A check's captured output kept within a bound: the first half of the bound from its start and the
/// other half from its end, with a line `[N bytes omitted]` in place of what came between.
class BoundedOutput {
public:
    /// Keeps at most `limit` bytes of what is appended (one byte at least).
    explicit BoundedOutput(std::size_t limit);

    /// Appends `text`, dropping what falls between the kept start and end.
    void append(std::string_view text);

    /// Returns the kept output, with the omission line where bytes were dropped.
    [[nodiscard]] std::string text() const;

    /// Returns how many bytes were appended in all.
    [[nodiscard]] std::size_t total() const noexcept { return total_; }

private:
    std::size_t head_limit_;
    std::size_t tail_limit_;
    std::string head_;
    /// The last bytes appended, up to twice `tail_limit_`.
    std::string tail_;
    std::size_t total_ = 0;
};

} // namespace harness::detail
