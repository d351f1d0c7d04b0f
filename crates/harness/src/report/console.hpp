#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace harness::detail {

/// The runner's own copies of the standard output and error descriptors, taken when it is created at high
/// numbers (`duplicate_high`), so that a check that redirects or closes the standard streams leaves the
/// report intact. Before each write it checks that a copy still refers to what it was opened on; where a
/// check closed or replaced one, or a copy cannot be made (too many open descriptors), it writes to the
/// standard descriptor itself.
class Console {
public:
    Console() noexcept;
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&&) = delete;
    Console& operator=(Console&&) = delete;

    /// Writes `text` to the output in one call where the system allows it; after the first failed write
    /// it writes nothing more.
    void write_out(std::string_view text) const noexcept;

    /// Makes `write_out` collect its text until `release`, so that what a batch of results prints goes out
    /// in one write; only one thread may hold the output, and only it may write to it meanwhile.
    void hold() const noexcept;

    /// Writes what `write_out` collected since `hold`, and lets later text through at once.
    void release() const noexcept;

    /// Writes `text` to the error output like `write_out`.
    void write_err(std::string_view text) const noexcept;

    /// Returns whether the output is a terminal.
    [[nodiscard]] bool out_is_terminal() const noexcept;

    /// Returns the descriptor the output goes to now: the runner's copy while it is intact, else
    /// descriptor 1.
    [[nodiscard]] int out_descriptor() const noexcept;

    /// Returns the descriptor the error output goes to now, as `out_descriptor` does; a signal handler may
    /// call it (it calls only `fstat`, `fcntl` and `write`).
    [[nodiscard]] int err_descriptor() const noexcept;

    /// Returns the error number of the first failed write, or 0 when every write succeeded.
    [[nodiscard]] int write_error() const noexcept { return error_.load(); }

    /// Writes the line that explains a failed write to the error output, unless the error was a reader
    /// that went away (as in `| head`), and returns whether a write failed.
    bool explain_write_error() const noexcept;

private:
    void write_to(int descriptor, std::string_view text) const noexcept;

    int out_;
    int err_;
    bool own_out_;
    bool own_err_;
    mutable std::atomic<int> error_{0};
    mutable std::atomic<bool> holding_{false};
    mutable std::string held_;
};

} // namespace harness::detail
