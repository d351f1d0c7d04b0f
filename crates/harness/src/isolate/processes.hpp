#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace harness::detail {

/// What `/proc/PID/stat` tells of a process.
struct ProcessEntry {
    pid_t pid = -1;
    pid_t parent = -1;
    char state = '?';
    /// When it started, in clock ticks after the boot.
    std::uint64_t start = 0;
};

/// Returns what `/proc` tells of process `pid`; none when it cannot be read.
[[nodiscard]] std::optional<ProcessEntry> read_process(pid_t pid);

/// Returns the children of `parent` as `/proc` lists them; none when it cannot be read.
[[nodiscard]] std::vector<ProcessEntry> children_of(pid_t parent);

/// Whether `/proc` shows the processes of this process's PID namespace, so that its process IDs are the
/// ones `kill` and `waitpid` take here.
[[nodiscard]] bool proc_shows_own_namespace();

} // namespace harness::detail
