#pragma once

#include <cstdint>
#include <optional>
#include <sys/prctl.h>
#include <sys/types.h>
#include <vector>

namespace harness::detail {

// The processes an isolated run leaves behind: the runner as their subreaper, and `/proc` to find them.

/// Makes the runner a child subreaper for its lifetime, so that what the checks' processes leave behind
/// when they end lands on the runner, which kills and reaps it; puts back what was set before.
class SubreaperScope {
public:
    SubreaperScope() noexcept {
        int previous = 0;
        if (::prctl(PR_GET_CHILD_SUBREAPER, &previous) == 0 && previous == 0) {
            set_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        }
    }
    ~SubreaperScope() {
        if (set_) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    }
    SubreaperScope(const SubreaperScope&) = delete;
    SubreaperScope& operator=(const SubreaperScope&) = delete;
    SubreaperScope(SubreaperScope&&) = delete;
    SubreaperScope& operator=(SubreaperScope&&) = delete;

private:
    bool set_ = false;
};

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
