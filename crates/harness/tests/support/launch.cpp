#include "launch.hpp"

#include "harness/assert.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness_tests {

namespace {

constexpr int signal_status_base = 128;

/// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }

    [[nodiscard]] int get() const noexcept { return descriptor_; }

    void reset() noexcept {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

struct Channel {
    Descriptor read;
    Descriptor write;
};

Channel pipe_channel() {
    std::array<int, 2> ends{-1, -1};
    harness::assert_true(::pipe2(ends.data(), O_CLOEXEC) == 0, "pipe2 failed");
    return {.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
}

Channel terminal_channel() {
    Descriptor primary(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    harness::assert_true(primary.get() >= 0, "posix_openpt failed");
    harness::assert_true(::grantpt(primary.get()) == 0 && ::unlockpt(primary.get()) == 0,
                         "grantpt or unlockpt failed");
    std::array<char, 128> name{};
    harness::assert_true(::ptsname_r(primary.get(), name.data(), name.size()) == 0, "ptsname_r failed");
    Descriptor secondary(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    harness::assert_true(secondary.get() >= 0, "opening the terminal's secondary side failed");
    return {.read = std::move(primary), .write = std::move(secondary)};
}

bool names_variable(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::vector<std::string> environment_with(std::span<const EnvironmentChange> changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const EnvironmentChange& change : changes) {
        std::erase_if(entries, [&](const std::string& entry) { return names_variable(entry, change.name); });
        if (change.value) {
            entries.push_back(std::string(change.name) + "=" + std::string(*change.value));
        }
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

/// Reads `out` and `err` to their ends, at the same time so that neither pipe fills up and stalls the
/// program; returns false when the program took longer than `timeout`.
bool drain(Descriptor& out, Descriptor& err, std::chrono::milliseconds timeout, Finished& finished) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<char, 4096> buffer{};
    while (out.get() >= 0 || err.get() >= 0) {
        std::array<pollfd, 2> watched{pollfd{.fd = out.get(), .events = POLLIN, .revents = 0},
                                      pollfd{.fd = err.get(), .events = POLLIN, .revents = 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const std::array<std::pair<Descriptor*, std::string*>, 2> sinks{std::pair{&out, &finished.out},
                                                                        std::pair{&err, &finished.err}};
        for (std::size_t index = 0; index < watched.size(); ++index) {
            if (watched[index].fd < 0 || watched[index].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[index].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[index].second->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal's primary side reports the end of its secondary side as EIO.
                sinks[index].first->reset();
            }
        }
    }
    return true;
}

} // namespace

Finished launch(std::string_view program, std::span<const std::string_view> arguments, const Launch& how) {
    Channel out = how.output == Output::Terminal ? terminal_channel() : pipe_channel();
    Channel err = pipe_channel();

    std::vector<std::string> argument_texts{std::string(program)};
    for (const std::string_view argument : arguments) {
        argument_texts.emplace_back(argument);
    }
    std::vector<std::string> environment = environment_with(how.environment);
    std::vector<char*> argv = pointers_to(argument_texts);
    std::vector<char*> envp = pointers_to(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    harness::assert_true(spawned == 0, "posix_spawn failed for " + std::string(program));
    out.write.reset();
    err.write.reset();

    Finished finished;
    const bool in_time = drain(out.read, err.read, how.timeout, finished);
    if (!in_time) {
        ::kill(child, SIGKILL);
    }
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    harness::assert_true(in_time, "the program " + std::string(program) + " ran for longer than " +
                                      std::to_string(how.timeout.count()) + " ms");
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
    return launch(program, std::span<const std::string_view>(arguments.begin(), arguments.size()), how);
}

} // namespace harness_tests
