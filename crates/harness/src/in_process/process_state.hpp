#pragma once

#include "system/descriptor.hpp"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness::detail {

/// The process-wide state a check may change for every check after it: the working directory and the
/// umask, taken when it is created and put back after each check that changed them, and the environment,
/// which is only watched (putting it back while other checks read it would itself be a race). While it
/// exists, the standard input is `/dev/null` when `quiet_input` is set, and the original one afterwards.
class ProcessState {
public:
    explicit ProcessState(bool quiet_input);
    ~ProcessState();
    ProcessState(const ProcessState&) = delete;
    ProcessState& operator=(const ProcessState&) = delete;
    ProcessState(ProcessState&&) = delete;
    ProcessState& operator=(ProcessState&&) = delete;

    /// Puts back what a check changed and returns a note line for each change (empty when none); a changed
    /// environment is noted once. The working directory and the umask are asked of the system only when
    /// `full` is set, the environment compared in memory only when `environment` is: it reads `environ`,
    /// which a running check's `setenv` may be replacing, so it may only be set where no check runs. It may
    /// be called from several threads at once.
    [[nodiscard]] std::string restore_after_check(bool full, bool environment);

    /// Returns whether the working directory is no longer the one taken at the start (one system call).
    [[nodiscard]] bool directory_moved() const;

private:
    /// The working directory, open for `fchdir` where it can be; its name is `directory_` (empty: unknown).
    Descriptor directory_descriptor_;
    std::string directory_;
    mode_t umask_;
    std::vector<const char*> environment_;
    std::atomic<bool> environment_noted_{false};
    Descriptor saved_input_;
};

} // namespace harness::detail
