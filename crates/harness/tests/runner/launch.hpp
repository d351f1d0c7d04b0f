#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runner_tests {

/// Where the launched program's standard output goes.
enum class Output : std::uint8_t {
    Pipe,     ///< A pipe, as under a build system.
    Terminal, ///< A pseudo-terminal, as in an interactive shell.
};

/// How to launch a program beyond its arguments.
struct Launch {
    Output output = Output::Pipe;
    /// The value of `NO_COLOR` in the program's environment; empty: removed from it.
    std::string_view no_color{};
};

/// What a launched program left behind.
struct Finished {
    /// The exit status, or 128 plus the signal number when a signal ended it.
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `program` with `arguments` and this process's environment, standard input from `/dev/null`,
/// and returns its exit status and everything it wrote; gives up after a minute and reports that.
[[nodiscard]] Finished launch(std::string_view program, std::span<const std::string_view> arguments,
                              const Launch& how = {});

} // namespace runner_tests
