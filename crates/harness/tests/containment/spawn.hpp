#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace containment {

/// Where the fixture's standard output goes.
enum class Stdout : std::uint8_t {
    Pipe,     ///< A pipe this process reads.
    Full,     ///< `/dev/full`: every write fails with ENOSPC.
    Closed,   ///< No descriptor 1 at all.
    DeadPipe, ///< A pipe whose reading end is closed before the start: writes fail with EPIPE.
};

/// How to start the fixture beyond its arguments.
struct Setup {
    Stdout out = Stdout::Pipe;
    /// Whether the standard input is a pipe kept open (and never written) instead of `/dev/null`.
    bool open_input = false;
    /// Shell commands run before the fixture starts in the same process, e.g. `ulimit -n 4`; empty: none.
    std::string_view shell_setup{};
    /// How long to leave the standard output unread after the start, so that the report's writes block.
    std::chrono::milliseconds read_delay{0};
    /// Text of the standard output after which `interrupt_signal` is sent, `interrupts` times; empty: never.
    std::string_view interrupt_after{};
    int interrupts = 1;
    int interrupt_signal = 2;
    /// How long the fixture may run before it is killed and the launch fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

/// What the fixture left behind.
struct Outcome {
    /// The exit status, or 128 plus the signal number when a signal ended it.
    int status = -1;
    std::string out;
    std::string err;
    /// The peak resident memory of the fixture, in KiB.
    long peak_kib = 0;
};

/// Starts `program` with `arguments` as `setup` says, with default signal dispositions and an empty signal
/// mask, and returns how it ended; fails the calling check when it cannot start or outlives the timeout.
[[nodiscard]] Outcome spawn(std::string_view program, std::span<const std::string_view> arguments,
                            const Setup& setup);

} // namespace containment
