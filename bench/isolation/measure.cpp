// Measures what `--isolate` costs beyond starting a process per check: the isolated run of the thousand
// trivial checks against starting the same executable once per check for that check alone and waiting for
// it, with the same number of processes at a time, side by side.
//
//     isolation_measure TRIVIAL_CHECKS_EXECUTABLE [PARALLEL [ROUNDS]]
//     isolation_measure --bare TRIVIAL_CHECKS_EXECUTABLE [PARALLEL]
//
// With `--bare` it only starts the executable once per check, once, and prints nothing: the command that
// `bench/run` times beside the executable's own `--isolate` run.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <span>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t check_count = 1'000;
constexpr unsigned default_rounds = 5;
constexpr std::string_view child_flag = "--isolated-child";
constexpr int child_record_descriptor = 3;
constexpr int usage_status = 2;

using Clock = std::chrono::steady_clock;

/// Starts `arguments` with standard input from and all output to /dev/null.
pid_t start(const std::string& program, std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, child_record_descriptor, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::string check_name(std::size_t index) {
    std::string digits = std::to_string(index);
    return "trivial_" + std::string(4 - digits.size(), '0') + digits;
}

/// Starts the executable once per check, for that check alone, `parallel` at a time.
double bare_seconds(const std::string& program, unsigned parallel) {
    const auto begin = Clock::now();
    std::vector<pid_t> running;
    for (std::size_t index = 0; index < check_count; ++index) {
        if (running.size() == parallel) {
            int status = 0;
            const pid_t ended = ::wait(&status);
            std::erase(running, ended);
        }
        std::vector<std::string> arguments{program, std::string(child_flag),
                                           std::to_string(child_record_descriptor), check_name(index)};
        if (const pid_t pid = start(program, arguments); pid > 0) {
            running.push_back(pid);
        }
    }
    for (const pid_t pid : running) {
        wait_for(pid);
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

double isolated_seconds(const std::string& program, unsigned parallel) {
    const auto begin = Clock::now();
    std::vector<std::string> arguments{program, "--isolate", "--test-threads", std::to_string(parallel)};
    if (const pid_t pid = start(program, arguments); pid > 0) {
        wait_for(pid);
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

unsigned number_or(std::span<char*> arguments, std::size_t index, unsigned fallback) {
    if (index >= arguments.size()) {
        return fallback;
    }
    const std::string_view text = arguments[index];
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size() && number > 0 ? number : fallback;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    const bool bare_only = arguments.size() > 1 && std::string_view(arguments[1]) == "--bare";
    if (bare_only) {
        arguments = arguments.subspan(1);
    }
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: isolation_measure [--bare] TRIVIAL_CHECKS_EXECUTABLE [PARALLEL [ROUNDS]]\n");
        return usage_status;
    }
    if (bare_only) {
        bare_seconds(arguments[1], number_or(arguments, 2, 1));
        return 0;
    }
    const std::string program = arguments[1];
    const unsigned rounds = number_or(arguments, 3, default_rounds);
    for (const unsigned parallel : {1U, number_or(arguments, 2, 1)}) {
        std::vector<double> bare;
        std::vector<double> isolated;
        // Interleaved rounds, so that a change in the machine's load meets both alike.
        for (unsigned round = 0; round < rounds; ++round) {
            bare.push_back(bare_seconds(program, parallel));
            isolated.push_back(isolated_seconds(program, parallel));
        }
        const double bare_median = median(bare);
        const double isolated_median = median(isolated);
        std::printf(
            "%zu checks, %u at a time, median of %u rounds: bare spawn and wait %.3f s, --isolate %.3f s, "
            "ratio %.2f\n",
            check_count, parallel, rounds, bare_median, isolated_median, isolated_median / bare_median);
        if (parallel == 1 && number_or(arguments, 2, 1) == 1) {
            break;
        }
    }
    return 0;
}
