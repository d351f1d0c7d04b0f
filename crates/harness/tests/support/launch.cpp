/*
 * Runs a program as a child process and gathers its output, exit status and peak memory for the
 * checks. The launch function builds the channels, argument vector and environment, spawns the
 * child, then closes its own copies of the child's ends, since a stream ends only when its last
 * writer is gone. The drain loop then reads both streams until they end or time runs out, sending
 * interrupts between reads. The child is reaped before a timeout fails the check, so its output so
 * far can be part of the message.
 */
#include "launch.hpp"

#include "harness/assert.hpp"
#include "system/descriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness_tests {

namespace {

// Follows the shell's convention: a program ended by SIGKILL (9) gets status 137.
constexpr int signal_status_base = 128;

using harness::detail::Descriptor;

// Owns both ends of one stream. For the output streams this process keeps the reading end and the
// child gets the writing one; for standard input it is the other way round.
struct Channel {
    Descriptor read;
    Descriptor write;
};

Channel pipe_channel() {
    std::array<int, 2> ends{-1, -1};
    // Close-on-exec is set in the same call that makes the pipe, so a child spawned at that moment
    // by another thread cannot keep a copy of the writing end and hold back the end of the stream.
    harness::assert_true(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe2 failed");
    return {.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
}

Channel terminal_channel() {
    Descriptor primary(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    harness::assert_true(primary.get() >= 0, "posix_openpt failed");
    // The secondary side cannot be opened until the primary has been granted and unlocked.
    // O_NOCTTY on both opens keeps the terminal from becoming this process's controlling terminal.
    harness::assert_true(::grantpt(primary.get()) == 0 && ::unlockpt(primary.get()) == 0,
                         "grantpt or unlockpt failed");
    std::array<char, 128> name{};
    // The reentrant form writes into a local buffer, so checks running on several threads do not
    // share one name.
    harness::assert_true(::ptsname_r(primary.get(), name.data(), name.size()) == 0, "ptsname_r failed");
    Descriptor secondary(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    harness::assert_true(secondary.get() >= 0, "opening the terminal's secondary side failed");
    return {.read = std::move(primary), .write = std::move(secondary)};
}

Channel non_blocking_pipe_channel() {
    Channel channel = pipe_channel();
    // The smallest a pipe can be, so that little output fills it.
    constexpr int page = 4096;
    harness::assert_true(::fcntl(channel.write.get(), F_SETPIPE_SZ, page) >= 0, "F_SETPIPE_SZ failed");
    const int flags = ::fcntl(channel.write.get(), F_GETFL);
    // The flag belongs to the open file description, so the child's duplicate of the writing end
    // is non-blocking too. The reading end is a separate description and stays blocking.
    harness::assert_true(flags >= 0 && ::fcntl(channel.write.get(), F_SETFL, flags | O_NONBLOCK) == 0,
                         "O_NONBLOCK could not be set on the pipe");
    return channel;
}

Channel socket_channel() {
    std::array<int, 2> ends{-1, -1};
    harness::assert_true(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) == 0,
                         "socketpair failed");
    return {.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
}

Channel output_channel(Output output) {
    switch (output) {
    case Output::Terminal:
        return terminal_channel();
    case Output::NonBlockingPipe:
        return non_blocking_pipe_channel();
    case Output::Socket:
        return socket_channel();
    case Output::Pipe:
    case Output::Full:
    case Output::Closed:
    case Output::DeadPipe:
        break;
    }
    // Full and Closed get a pipe as well, though launch never connects it to the child; this way
    // each kind of output yields a valid channel.
    return pipe_channel();
}

bool names_variable(std::string_view entry, std::string_view name) {
    // The size test guards the index, and the '=' test keeps a longer name apart: for the name
    // PATH, "PATH=/bin" matches but "PATHS=/bin" does not.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::vector<std::string> environment_with(std::span<const EnvironmentChange> changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // A CI runner's variables would add annotation lines (or colour) to every failing run the tests compare, and the
        // runner's own variables would change the options of every run; a test that wants one sets it.
        constexpr std::array<std::string_view, 8> inherited_not{"GITHUB_ACTIONS",  "CLICOLOR_FORCE", "FORCE_COLOR", "HARNESS_TEST_THREADS",
                                                                "HARNESS_RETRIES", "HARNESS_TIMEOUT",
                                                                "HARNESS_FORMAT",  "HARNESS_COLOR"};
        if (std::ranges::none_of(inherited_not,
                                 [&](std::string_view name) { return names_variable(*entry, name); })) {
            entries.emplace_back(*entry);
        }
    }
    for (const EnvironmentChange& change : changes) {
        // Dropping the old entry first leaves one entry per changed name, so the last of several
        // changes to a name wins. A change with an empty value still adds "NAME=", whereas one
        // without a value only removes.
        std::erase_if(entries, [&](const std::string& entry) { return names_variable(entry, change.name); });
        if (change.value) {
            entries.push_back(std::string(change.name) + "=" + std::string(*change.value));
        }
    }
    return entries;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into `texts`, which
// must stay alive and unchanged for as long as they are used.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Sends `how.interrupt_signal` to `child`, `how.interrupts` times, once its standard output holds
/// `how.interrupt_after`; counts down `left`.
void interrupt_when_due(pid_t child, const Launch& how, const std::string& out, int& left) {
    // Searches all the output gathered so far, so a text split over two reads is still found. Once
    // `left` is 0, later calls do nothing.
    if (left == 0 || out.find(how.interrupt_after) == std::string::npos) {
        return;
    }
    for (; left > 0; --left) {
        ::kill(child, how.interrupt_signal);
        // The pause runs on the thread that drains, which is what leaves both pipes unread
        // meanwhile.
        std::this_thread::sleep_for(how.interrupt_pause);
    }
}

/// Reads `out` and `err` to their ends, at the same time so that neither pipe fills up and stalls the
/// program, leaving `out` unread for `how.read_delay` (`err` for `how.error_read_delay`) and interrupting
/// `child` as `how` asks; returns false when the program took longer than `how.timeout`.
bool drain(pid_t child, Descriptor& out, Descriptor& err, const Launch& how, Finished& finished) {
    // A sanitized program takes several times as long to reach the write that a read delay waits out, more
    // so on a loaded machine: the delays grow with it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int delay_scale = 4;
#elif defined(__has_feature)
    constexpr int delay_scale = __has_feature(thread_sanitizer) || __has_feature(address_sanitizer) ? 4 : 1;
#else
    constexpr int delay_scale = 1;
#endif
    // Only the delays are scaled, not the timeout: 100 ms becomes 400 ms in a sanitized build.
    const auto read_delay = how.read_delay * delay_scale;
    const auto error_read_delay = how.error_read_delay * delay_scale;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + how.timeout;
    // Short enough that a read delay ends and an interrupt goes out when due.
    constexpr std::chrono::milliseconds slice{20};
    // An empty text would be found in any output, even an empty one, so it has to mean no
    // interrupts here.
    int interrupts_left = how.interrupt_after.empty() ? 0 : how.interrupts;
    std::array<char, 65536> buffer{};
    while (out.get() >= 0 || err.get() >= 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        const bool read_out = now - start >= read_delay;
        const bool read_err = now - start >= error_read_delay;
        // poll skips negative descriptors and reports no events for them. This covers a stream
        // that has ended as well as one still in its delay; when both are skipped, the call is
        // merely a sleep of at most one slice.
        std::array<pollfd, 2> watched{pollfd{.fd = read_out ? out.get() : -1, .events = POLLIN, .revents = 0},
                                      pollfd{.fd = read_err ? err.get() : -1, .events = POLLIN, .revents = 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (::poll(watched.data(), watched.size(), static_cast<int>(std::min(left, slice).count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const std::array<std::pair<Descriptor*, std::string*>, 2> sinks{std::pair{&out, &finished.out},
                                                                        std::pair{&err, &finished.err}};
        for (std::size_t index = 0; index < watched.size(); ++index) {
            // Any event leads to a read, not just POLLIN: a writer that closes with nothing left
            // to read may be reported as a hang-up alone, and the read is what reveals the end.
            if (watched[index].fd < 0 || watched[index].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[index].fd, buffer.data(), buffer.size());
            if (got > 0) {
                // One read takes at most a buffer's worth; what remains is picked up in the next
                // round.
                sinks[index].second->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal's primary side reports the end of its secondary side as EIO.
                sinks[index].first->reset();
            }
        }
        interrupt_when_due(child, how, finished.out, interrupts_left);
    }
    return true;
}

} // namespace

Finished launch(std::string_view program, std::span<const std::string_view> arguments, const Launch& how) {
    Channel out = output_channel(how.output);
    Channel err = pipe_channel();
    Channel input = pipe_channel();

    std::vector<std::string> argument_texts;
    if (!how.shell_setup.empty()) {
        // The program becomes `$0` and its arguments `$@`, so none of them is parsed as shell
        // code. The exec keeps the process id, so signals and wait4 reach the program itself, and
        // limits set by the setup carry over. If the setup fails, the program does not start and
        // the shell's status is returned.
        argument_texts = {"/bin/sh", "-c", std::string(how.shell_setup) + R"( && exec "$0" "$@")"};
    }
    argument_texts.emplace_back(program);
    for (const std::string_view argument : arguments) {
        argument_texts.emplace_back(argument);
    }
    std::vector<std::string> environment = environment_with(how.environment);
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (how.open_input) {
        posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    switch (how.output) {
    case Output::Pipe:
    case Output::Terminal:
    case Output::DeadPipe:
    case Output::NonBlockingPipe:
    case Output::Socket:
        // The duplicate does not inherit close-on-exec, so it survives into the program while the
        // original is closed.
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
        break;
    case Output::Full:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    // Descriptors inherited from whatever started these tests would change what a descriptor limit leaves.
    constexpr int first_private_descriptor = 3;
    // File actions run in the order they were added, so this one must follow the duplications,
    // whose source descriptors it closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, first_private_descriptor);
    if (how.output == Output::DeadPipe) {
        // Closed before the spawn, so that even the program's first write finds no reader.
        out.read.reset();
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals and the signal mask survive an exec, so both are reset here. The sets take
    // effect only through the flags given below.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself instead of setting errno, so zero is the only
    // success.
    harness::assert_true(spawned == 0, "posix_spawn failed for " + std::string(program));
    // Were these copies of the writing ends left open, the reads in drain would never see the end
    // of either stream.
    out.write.reset();
    err.write.reset();
    input.read.reset();
    if (how.output == Output::Full || how.output == Output::Closed || how.output == Output::DeadPipe) {
        // Nothing can arrive on this channel, so drain is left to wait for standard error alone.
        out.read.reset();
    }

    Finished finished;
    const bool in_time = drain(child, out.read, err.read, how, finished);
    out.read.reset();
    err.read.reset();
    // Held open through the drain, so that a program reading an open input waits instead of seeing
    // its end.
    input.write.reset();
    if (!in_time) {
        ::kill(child, SIGKILL);
    }
    int wait_status = 0;
    rusage usage{};
    // wait4 also delivers the resource usage of this one child, which on Linux gives the peak
    // memory in KiB. A signal arriving here only restarts the wait.
    while (::wait4(child, &wait_status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Checked only after the wait, so a killed child is not left behind as a zombie when the check
    // fails.
    harness::assert_true(in_time, "the program " + std::string(program) + " ran for longer than " +
                                      std::to_string(how.timeout.count()) + " ms; output so far:\n" +
                                      finished.out + finished.err);
    finished.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(wait_status)) {
        finished.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        finished.signal = WTERMSIG(wait_status);
        finished.status = signal_status_base + finished.signal;
    }
    return finished;
}

Finished launch(std::string_view program, std::initializer_list<std::string_view> arguments,
                const Launch& how) {
    // The span only borrows the list's array, which lives until the caller's full expression ends
    // and so outlasts this call.
    return launch(program, std::span<const std::string_view>(arguments.begin(), arguments.size()), how);
}

} // namespace harness_tests
