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

std::vector<ProcessEntry> children_of(pid_t parent) {
    std::vector<ProcessEntry> children;
    DIR* directory = ::opendir("/proc");
    if (directory == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(directory)) {
        pid_t pid = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size()) {
            continue;
        }
        if (auto process = read_process(pid); process && process->parent == parent) {
            children.push_back(*process);
        }
    }
    ::closedir(directory);
    return children;
}

bool proc_shows_own_namespace() {
    std::array<char, 32> link{};
    const ssize_t length = ::readlink("/proc/self", link.data(), link.size() - 1);
    return length > 0 &&
           std::string_view(link.data(), static_cast<std::size_t>(length)) == std::to_string(::getpid());
}

} // namespace harness::detail
