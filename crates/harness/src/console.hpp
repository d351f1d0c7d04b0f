#pragma once

#include <string_view>

namespace harness::detail {

/// The runner's own copies of the standard output and error descriptors, taken when it is created, so
/// that a check that redirects or closes the standard streams leaves the report intact.
class Console {
public:
    Console() noexcept;
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&&) = delete;
    Console& operator=(Console&&) = delete;

    /// Writes `text` to the output in one call where the system allows it; errors are dropped.
    void write_out(std::string_view text) const noexcept;

    /// Writes `text` to the error output like `write_out`.
    void write_err(std::string_view text) const noexcept;

    /// Returns whether the output is a terminal.
    [[nodiscard]] bool out_is_terminal() const noexcept;

private:
    int out_;
    int err_;
};

} // namespace harness::detail
