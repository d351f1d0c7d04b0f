/*
 * Launches a child process, gathers what it writes and reports how it ended. The child gets pipes
 * or special files as its standard streams, and a polling loop drains the pipes until both reach
 * end of file or the deadline passes. Only then is the child reaped, so that the exit status and
 * resource usage come from one `wait4` call. Closing the parent's copies of the child's pipe ends
 * is what lets the loop see end of file at all.
 */
#include "spawn.hpp"

#include "harness/assert.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace containment {

namespace {

constexpr int signal_status_base = 128;

// Close-on-exec keeps these ends out of the child; `dup2` clears the flag on the copies that
// become its standard streams.
std::array<int, 2> make_pipe() {
    std::array<int, 2> ends{-1, -1};
    harness::assert_true(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe2 failed");
    return ends;
}

// Resetting to -1 makes a second call harmless, ends the read loop and makes `poll` skip the
// entry.
void close_if_open(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace

Outcome spawn(std::string_view program, std::span<const std::string_view> arguments, const Setup& setup) {
    std::vector<std::string> texts;
    if (!setup.shell_setup.empty()) {
        // The program becomes `$0` and its arguments `$@`, so none of them is parsed as shell
        // text. `exec` keeps the process ID, so signals and `wait4` reach the program itself.
        texts = {"/bin/sh", "-c", std::string(setup.shell_setup) + R"( && exec "$0" "$@")"};
    }
    texts.emplace_back(program);
    for (const std::string_view argument : arguments) {
        texts.emplace_back(argument);
    }
    std::vector<char*> argv;
    // `argv` points into the strings of `texts`, which must not change from here until the spawn.
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    std::array<int, 2> out = make_pipe();
    std::array<int, 2> err = make_pipe();
    std::array<int, 2> input = make_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.open_input) {
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    switch (setup.out) {
    case Stdout::Pipe:
    case Stdout::DeadPipe:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        break;
    case Stdout::Full:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Stdout::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Descriptors inherited from whatever started these tests would change what a descriptor limit leaves.
    constexpr int first_private_descriptor = 3;
    // File actions run in the order they were added, so this must follow the `dup2` actions, whose
    // sources it closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, first_private_descriptor);
    if (setup.out == Stdout::DeadPipe) {
        close_if_open(out[0]);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets are ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // A run the runner ends early leaves its stuck threads behind on purpose; ThreadSanitizer would turn
    // that into a status of its own.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    constexpr std::string_view tsan_options = "TSAN_OPTIONS=";
    const auto tsan = std::ranges::find_if(
        environment, [&](const std::string& entry) { return entry.starts_with(tsan_options); });
    if (tsan != environment.end()) {
        *tsan += ":report_thread_leaks=0";
    }
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    // `posix_spawn` does not search `PATH`. With shell setup it starts `/bin/sh`, so a program
    // that cannot be executed shows up as the shell's exit status, not as a failure here.
    const int spawned = ::posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    harness::assert_true(spawned == 0, "posix_spawn failed for " + std::string(program));
    close_if_open(out[1]);
    close_if_open(err[1]);
    close_if_open(input[0]);
    if (setup.out != Stdout::Pipe) {
        close_if_open(out[0]);
    }

    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + setup.timeout;
    // An empty text would be found at once in any output, so it must mean no interrupts.
    int interrupts_left = setup.interrupt_after.empty() ? 0 : setup.interrupts;
    bool in_time = true;
    std::array<char, 65536> buffer{};
    while (out[0] >= 0 || err[0] >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            in_time = false;
            break;
        }
        const bool read_out = now - start >= setup.read_delay;
        // `poll` ignores a negative descriptor and reports no events for it, which leaves the
        // output unread during the delay.
        std::array<pollfd, 2> watched{pollfd{.fd = read_out ? out[0] : -1, .events = POLLIN, .revents = 0},
                                      pollfd{.fd = err[0], .events = POLLIN, .revents = 0}};
        // Short waits let the deadline and the read delay be checked even when the child is
        // silent.
        constexpr int slice_ms = 20;
        if (::poll(watched.data(), watched.size(), slice_ms) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t index = 0; index < watched.size(); ++index) {
            if (watched[index].fd < 0 || watched[index].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[index].fd, buffer.data(), buffer.size());
            std::string& sink = index == 0 ? outcome.out : outcome.err;
            if (got > 0) {
                sink.append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close_if_open(index == 0 ? out[0] : err[0]);
            }
        }
        // Searching all output so far also finds a text split between two reads.
        if (interrupts_left > 0 && outcome.out.find(setup.interrupt_after) != std::string::npos) {
            for (; interrupts_left > 0; --interrupts_left) {
                ::kill(child, setup.interrupt_signal);
                // Equal pending signals merge into one, so the pause gives each a chance to arrive
                // separately.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    close_if_open(out[0]);
    close_if_open(err[0]);
    close_if_open(input[1]);
    if (!in_time) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Checked only after the wait, so a killed child leaves no zombie.
    harness::assert_true(in_time, "the fixture ran for longer than " + std::to_string(setup.timeout.count()) +
                                      " ms; output so far:\n" + outcome.out + outcome.err);
    outcome.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
        outcome.status = signal_status_base + WTERMSIG(status);
    }
    return outcome;
}

} // namespace containment
