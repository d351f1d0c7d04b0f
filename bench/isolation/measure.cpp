// Measures what `--isolate` costs beyond starting a process per check: the isolated run of the thousand
// trivial checks against starting the same executable once per check for that check alone and waiting for
// it, with the same number of processes at a time, side by side.
//
//     isolation_measure TRIVIAL_CHECKS_EXECUTABLE [PARALLEL [ROUNDS]]
//     isolation_measure --bare TRIVIAL_CHECKS_EXECUTABLE [PARALLEL]
//
// With `--bare` it only starts the executable once per check, once, and prints nothing: the command that
// `bench/run` times beside the executable's own `--isolate` run. Each child is started as the runner starts
// one (the hidden command line, a pipe for its record) and must end as a child that ran its check does;
// any other ending is named and makes the status 1, so that a floor of children that did not run their
// checks is never measured.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <span>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t check_count = 1'000;
constexpr unsigned default_rounds = 5;
// The runner's agreement with its children (`crates/harness/src/isolate/record.hpp`).
constexpr std::string_view child_flag = "--isolated-child";
constexpr int child_record_descriptor = 3;
constexpr int child_finished_status = 99;
constexpr int usage_status = 2;

using Clock = std::chrono::steady_clock;

/// Starts `arguments` with standard input from and all output to /dev/null, and `record` (when not -1) as
/// the child's record descriptor, else /dev/null there too.
pid_t start(const std::string& program, std::vector<std::string>& arguments, int record = -1) {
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
    if (record >= 0) {
        posix_spawn_file_actions_adddup2(&actions, record, child_record_descriptor);
    } else {
        posix_spawn_file_actions_addopen(&actions, child_record_descriptor, "/dev/null", O_WRONLY, 0);
    }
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

/// A started child and the reading end of its record pipe.
struct Child {
    pid_t pid = -1;
    int record = -1;
};

/// Whether `status` is that of a child that ran its check and wrote its record; names it otherwise.
bool finished(std::size_t index, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == child_finished_status) {
        return true;
    }
    if (WIFEXITED(status)) {
        std::fprintf(stderr, "error: the child of %s exited with %d, not %d\n", check_name(index).c_str(),
                     WEXITSTATUS(status), child_finished_status);
    } else {
        std::fprintf(stderr, "error: the child of %s ended by signal %d\n", check_name(index).c_str(),
                     WTERMSIG(status));
    }
    return false;
}

/// Waits for one of `running` (any of them when `pid` is -1), reads what its record pipe holds and
/// closes it; returns whether it ended as a child that ran its check, or false for no child.
bool reap(std::vector<std::pair<std::size_t, Child>>& running, pid_t pid) {
    int status = 0;
    pid_t ended = -1;
    while ((ended = ::waitpid(pid, &status, 0)) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    const auto found = std::ranges::find(running, ended, [](const auto& entry) { return entry.second.pid; });
    if (found == running.end()) {
        return false;
    }
    // A trivial check's record is far smaller than a pipe holds, so the child never waited on this read.
    std::array<char, 4096> buffer{};
    while (::read(found->second.record, buffer.data(), buffer.size()) > 0) {
    }
    ::close(found->second.record);
    const bool good = finished(found->first, status);
    running.erase(found);
    return good;
}

/// Starts the executable once per check, for that check alone, `parallel` at a time; returns the seconds
/// it took, or nothing when a child did not end as one that ran its check.
std::optional<double> bare_seconds(const std::string& program, unsigned parallel) {
    const auto begin = Clock::now();
    const std::string runner = std::to_string(::getpid());
    const std::string table_size = std::to_string(check_count);
    std::vector<std::pair<std::size_t, Child>> running;
    bool good = true;
    for (std::size_t index = 0; index < check_count; ++index) {
        if (running.size() == parallel) {
            good = reap(running, -1) && good;
        }
        std::array<int, 2> pipe_ends{};
        if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0) {
            std::perror("error: pipe2");
            good = false;
            break;
        }
        std::vector<std::string> arguments{
            program, std::string(child_flag), std::to_string(child_record_descriptor),
            runner,  std::to_string(index),   table_size};
        const pid_t pid = start(program, arguments, pipe_ends[1]);
        ::close(pipe_ends[1]);
        if (pid <= 0) {
            std::fprintf(stderr, "error: the child of %s could not be started\n", check_name(index).c_str());
            ::close(pipe_ends[0]);
            good = false;
            continue;
        }
        running.emplace_back(index, Child{.pid = pid, .record = pipe_ends[0]});
    }
    while (!running.empty()) {
        good = reap(running, running.front().second.pid) && good;
    }
    if (!good) {
        return std::nullopt;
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
        return bare_seconds(arguments[1], number_or(arguments, 2, 1)) ? 0 : 1;
    }
    const std::string program = arguments[1];
    const unsigned rounds = number_or(arguments, 3, default_rounds);
    for (const unsigned parallel : {1U, number_or(arguments, 2, 1)}) {
        std::vector<double> bare;
        std::vector<double> isolated;
        // Interleaved rounds, so that a change in the machine's load meets both alike.
        for (unsigned round = 0; round < rounds; ++round) {
            const std::optional<double> seconds = bare_seconds(program, parallel);
            if (!seconds) {
                return 1;
            }
            bare.push_back(*seconds);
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
