#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace harness::detail {

/// How long a batching console holds a result line at most while checks are quick: short enough that a
/// person who watches a check's name before it runs does not notice, long enough that thousands of quick
/// checks share a write.
inline constexpr std::chrono::milliseconds held_for{3};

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

    /// Writes `text` to the output in one call where the system allows it; after a failed write, nothing.
    void write_out(std::string_view text) const noexcept;

    /// Makes `write_out` collect its text until `release`, so that what a batch of results prints goes out
    /// in one write; only one thread may hold the output, and only it may write to it meanwhile.
    void hold() const noexcept;

    /// Writes what `write_out` collected since `hold` (batched: when it is due), and lets later text through.
    void release() const noexcept;

    /// With `on`, makes `write_out` keep its text in the held buffer until it is `held_for` old at a
    /// `release`, the buffer fills, the watch writes it (`flush_if_held_since`), `flush` or `write_err` is
    /// called or the batching ends; off, it writes what is held. The buffer is allocated with the console,
    /// and a crash handler writes it out before its own lines (`write_held_output_in_handler`).
    void batch(bool on) const noexcept;

    /// Writes what is held now, waiting for a thread that writes it meanwhile.
    void flush() const noexcept;

    /// Returns when the oldest held byte was added (steady clock ticks), or 0 when nothing is held.
    [[nodiscard]] std::int64_t held_since() const noexcept;

    /// Writes what is held when it was first held at `since` (as `held_since` returned) or earlier; returns
    /// at once, writing nothing, when another thread is adding or writing.
    void flush_if_held_since(std::int64_t since) const noexcept;

    /// Gives the descriptor that wakes the watch, written when text is held while the watch sleeps; -1: none.
    void set_watch_wake(int descriptor) const noexcept;

    /// Tells that the watch is going to sleep without a deadline for held text; returns false (and the
    /// watch must not sleep long) when text is held already.
    [[nodiscard]] bool watch_sleeps() const noexcept;

    void watch_woke() const noexcept;

    /// Writes `text` to the error output like `write_out`, after what the output holds (and with the status
    /// line erased meanwhile).
    void write_err(std::string_view text) const noexcept;

    /// Shows `text` (one line, its first 256 bytes) as the status line, in place of the one shown: each
    /// later write erases it and draws it again after itself, for a terminal alone; empty: none.
    void set_status(std::string_view text) const noexcept;

    [[nodiscard]] bool status_shown() const noexcept { return status_length_.load() != 0; }

    /// Whether the error output goes to the file (terminal, pipe) that the output goes to.
    [[nodiscard]] bool err_shares_out() const noexcept;

    /// The columns of the output's terminal; 80 where it says none.
    [[nodiscard]] std::size_t terminal_width() const noexcept;

    [[nodiscard]] bool out_is_terminal() const noexcept;

    /// Returns the descriptor the output goes to now: the runner's copy while it is intact, else
    /// descriptor 1.
    [[nodiscard]] int out_descriptor() const noexcept;

    /// Returns the descriptor the error output goes to now, as `out_descriptor` does; a signal handler may
    /// call it (it calls only `fstat`, `fcntl` and `write`).
    [[nodiscard]] int err_descriptor() const noexcept;

    /// Writes the line that explains a failed write to the error output, unless the error was a reader
    /// that went away (as in `| head`), and returns whether a write failed.
    bool explain_write_error() const noexcept;

    /// The held text, shared with the crash handlers.
    struct Held;
    friend void write_held_output_in_handler() noexcept;

private:
    void write_to(int descriptor, std::string_view text) const noexcept;
    /// Writes `text` to the output, held or at once, as `write_out` does without a status line.
    void emit(std::string_view text) const noexcept;
    void add_held(std::string_view text) const noexcept;
    /// Writes the held bytes; the caller owns the buffer.
    void drain() const noexcept;

    int out_;
    int err_;
    mutable std::atomic<int> error_{0};
    mutable std::atomic<bool> holding_{false};
    mutable std::atomic<bool> batching_{false};
    std::unique_ptr<Held> held_;
    mutable std::mutex status_mutex_;
    mutable std::array<char, 256> status_{};
    mutable std::atomic<std::size_t> status_length_{0};
};

/// Writes the bytes the live console holds to its output, for a crash handler about to write its own lines
/// and end the process: it waits a bounded time for another thread that writes them, then takes the buffer
/// for good. It only reads atomics, polls and calls `write`.
void write_held_output_in_handler() noexcept;

/// Writes the bytes the live console holds, if any, from the thread that runs the checks; for output that
/// is about to go to the standard output by another way (the C stream).
void flush_held_output() noexcept;

} // namespace harness::detail
