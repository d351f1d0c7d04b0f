// What `/proc` tells of the processes an isolated run leaves behind: their states, parents and start times.
#include "isolate/processes.hpp"

#include "system/descriptor.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <expected>
#include <algorithm>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace harness::detail {

namespace {

/// Returns the whole text of the file at `path`, or the error that kept it from being opened.
std::expected<std::string, int> read_text(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.open()) {
        return std::unexpected(errno);
    }
    return read_all(file.get());
}

/// Adds to `numbers` the whole numbers of `text` that `separator`s part.
void add_numbers(std::string_view text, char separator, std::vector<pid_t>& numbers) {
    while (!text.empty()) {
        const std::string_view word = text.substr(0, text.find(separator));
        pid_t number = 0;
        if (const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
            error == std::errc{} && end == word.data() + word.size()) {
            numbers.push_back(number);
        }
        text.remove_prefix(std::min(text.size(), word.size() + 1));
    }
}

/// Returns the numbers that name the entries of the folder at `path` (processes, threads).
std::vector<pid_t> numbered_entries(const std::string& path) {
    std::vector<pid_t> numbers;
    if (DIR* directory = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            add_numbers(entry->d_name, '\0', numbers);
        }
        ::closedir(directory);
    }
    return numbers;
}

} // namespace

std::optional<ProcessEntry> read_process(pid_t pid) {
    const auto text = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold anything, spaces and parentheses too: the fields follow the last ')'.
    const std::size_t close = text ? text->rfind(')') : std::string::npos;
    ProcessEntry entry{.pid = pid};
    // The state and parent, then 17 fields (group, session, terminal, ..., the interval timer), then the
    // start time.
    if (close == std::string::npos ||
        std::sscanf(text->c_str() + close + 1,
                    " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %" SCNu64,
                    &entry.state, &entry.parent, &entry.start) != 3) {
        return std::nullopt;
    }
    return entry;
}

std::vector<ProcessEntry> children_of(pid_t parent) {
    // Each thread's `children` file names its children: a few reads, where a walk of `/proc` reads every
    // process of the machine. A thread that ended since the listing has no file any more; a kernel built
    // without those files (the main thread's is missing too), or any other failure, gets the walk.
    const std::string task = "/proc/" + std::to_string(parent) + "/task/";
    const std::vector<pid_t> threads = numbered_entries(task);
    std::vector<pid_t> candidates;
    bool listed = !threads.empty();
    for (const pid_t thread : threads) {
        const auto text = read_text(task + std::to_string(thread) + "/children");
        if (text) {
            add_numbers(*text, ' ', candidates);
        } else if (text.error() != ENOENT || thread == parent) {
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
