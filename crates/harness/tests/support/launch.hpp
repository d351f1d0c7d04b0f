#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace harness_tests {

/// Where the launched program's standard output goes; its standard error always goes to a pipe.
enum class Output : std::uint8_t {
    Pipe,     ///< A pipe, as under a build system.
    Terminal, ///< A pseudo-terminal, as in an interactive shell.
    Full,     ///< `/dev/full`: every write fails with ENOSPC.
    Closed,   ///< No descriptor 1 at all.
    DeadPipe, ///< A pipe whose reading end is closed before the start: writes fail with EPIPE.
    /// A pipe of one page whose writing end is non-blocking, so that a write to it while it is full fails
    /// with EAGAIN (with `read_delay`, it is full from the start).
    NonBlockingPipe,
    Socket, ///< A connected stream socket of the local domain, as under a service manager.
};

/// One change to the environment the launched program inherits from this process.
struct EnvironmentChange {
    std::string_view name;
    /// The variable's new value; absent: the variable is removed.
    std::optional<std::string_view> value{};
};

/// How to launch a program beyond its arguments.
struct Launch {
    Output output = Output::Pipe;
    /// Changes applied in order to this process's environment to make the program's.
    std::span<const EnvironmentChange> environment{};
    /// How long the program may run before it is killed and the launch fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    /// Whether the standard input is a pipe kept open (and never written) instead of `/dev/null`.
    bool open_input = false;
    /// Shell commands run before the program starts in the same process, e.g. `ulimit -n 4`; empty: none.
    std::string_view shell_setup{};
    /// How long to leave the standard output unread after the start, so that the program's writes block.
    std::chrono::milliseconds read_delay{0};
    /// The same for the standard error.
    std::chrono::milliseconds error_read_delay{0};
    /// Text of the standard output after which `interrupt_signal` is sent, `interrupts` times; empty: never.
    std::string_view interrupt_after{};
    int interrupts = 1;
    int interrupt_signal = 2;
    /// How long to leave both pipes unread after each interrupt, so that it arrives while the program waits.
    std::chrono::milliseconds interrupt_pause{50};
};

/// What a launched program left behind.
struct Finished {
    /// The exit status, or 128 plus the signal number when a signal ended it.
    int status = -1;
    /// The signal that ended the program, or 0 when it exited.
    int signal = 0;
    /// Everything written to the standard output (with a terminal's `\r\n` line ends as they came).
    std::string out;
    /// Everything written to the standard error.
    std::string err;
    /// The peak resident memory of the program, in KiB.
    long peak_kib = 0;
};

/// Runs the executable at `program` with `arguments` (not counting the program name), the environment
/// and descriptors described by `how`, standard input from `/dev/null` unless `how.open_input`, default
/// signal dispositions, an empty signal mask and no descriptor above 2 inherited, and returns its exit
/// status and everything it wrote; fails the calling check when it cannot start the program or the
/// program outlives the timeout.
[[nodiscard]] Finished launch(std::string_view program, std::span<const std::string_view> arguments,
                              const Launch& how = {});

/// Runs `program` with a braced list of `arguments`, like the overload taking a span.
[[nodiscard]] Finished launch(std::string_view program, std::initializer_list<std::string_view> arguments,
                              const Launch& how = {});

} // namespace harness_tests
