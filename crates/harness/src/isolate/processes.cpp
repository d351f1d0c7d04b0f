#include "isolate/processes.hpp"

#include "system/descriptor.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace harness::detail {

std::optional<ProcessEntry> read_process(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.open()) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    ssize_t got = -1;
    do {
        got = ::read(file.get(), buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    // The name in parentheses may hold anything, spaces and parentheses too: the fields follow the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) {
        return std::nullopt;
    }
    text.remove_prefix(close + 2);
    ProcessEntry entry{.pid = pid};
    entry.state = text.front();
    // After the state: parent, group, session, terminal, its group, flags, four fault counts, four times,
    // priority, nice, threads, the interval timer, then the start time.
    constexpr std::size_t start_field = 19;
    for (std::size_t field = 0; field <= start_field; ++field) {
        const std::size_t space = text.find(' ');
        const std::string_view value = text.substr(0, space);
        if (field == 1) {
            std::from_chars(value.data(), value.data() + value.size(), entry.parent);
        } else if (field == start_field) {
            if (std::from_chars(value.data(), value.data() + value.size(), entry.start).ec != std::errc{}) {
                return std::nullopt;
            }
        }
        if (space == std::string_view::npos) {
            return field == start_field ? std::optional(entry) : std::nullopt;
        }
        text.remove_prefix(space + 1);
    }
    return entry;
}

namespace {

/// Returns the numbers that name the entries of the folder at `path` (processes, threads); none when it
/// cannot be read.
std::vector<pid_t> numbered_entries(const std::string& path) {
    std::vector<pid_t> numbers;
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) {
        return numbers;
    }
    while (const dirent* entry = ::readdir(directory)) {
        pid_t number = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error == std::errc{} && end == name.data() + name.size()) {
            numbers.push_back(number);
        }
    }
    ::closedir(directory);
    return numbers;
}

/// Adds to `children` the process IDs that a thread's `children` file lists; returns 0, or the error that
/// kept the file from being read whole.
int add_thread_children(const std::string& path, std::vector<pid_t>& children) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.open()) {
        return errno;
    }
    std::string text;
    std::array<char, 4096> buffer{};
    while (true) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view number = rest.substr(0, space);
        pid_t pid = 0;
        if (std::from_chars(number.data(), number.data() + number.size(), pid).ec == std::errc{}) {
            children.push_back(pid);
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return 0;
}

} // namespace

std::vector<ProcessEntry> children_of(pid_t parent) {
    // Each thread's `children` file names its children: a few reads, where a walk of `/proc` reads every
    // process of the machine. A thread that ended since the listing has no file any more; a kernel built
    // without those files (the main thread's is missing too), or any other failure, gets the walk.
    const std::string task = "/proc/" + std::to_string(parent) + "/task/";
    const std::vector<pid_t> threads = numbered_entries(task);
    std::vector<pid_t> candidates;
    bool listed = !threads.empty();
    for (const pid_t thread : threads) {
        const int error = add_thread_children(task + std::to_string(thread) + "/children", candidates);
        if (error != 0 && (error != ENOENT || thread == parent)) {
            listed = false;
            break;
        }
    }
    if (!listed) {
        candidates = numbered_entries("/proc");
    }
    std::vector<ProcessEntry> children;
    for (const pid_t pid : candidates) {
        // Read again: a process named may have ended, or another have taken its number since.
        if (auto process = read_process(pid); process && process->parent == parent) {
            children.push_back(*process);
        }
    }
    return children;
}

bool proc_shows_own_namespace() {
    std::array<char, 32> link{};
    const ssize_t length = ::readlink("/proc/self", link.data(), link.size() - 1);
    return length > 0 &&
           std::string_view(link.data(), static_cast<std::size_t>(length)) == std::to_string(::getpid());
}

} // namespace harness::detail
