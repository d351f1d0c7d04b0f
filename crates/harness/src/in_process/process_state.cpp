#include "in_process/process_state.hpp"

#include "system/descriptor.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// The entries of `environ` now.
std::span<char* const> environment_now() {
    std::size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr) {
        ++count;
    }
    return {environ, count};
}

} // namespace

ProcessState::ProcessState(bool quiet_input) : umask_(::umask(0)) {
    ::umask(umask_);
    const auto environment = environment_now();
    environment_.assign(environment.begin(), environment.end());
    std::array<char, 4096> buffer{};
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        directory_ = buffer.data();
    }
    // Open for `fchdir`, which goes back even where the name no longer leads to the same directory.
    directory_descriptor_ = Descriptor(move_high(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
    if (quiet_input) {
        // A check that reads its standard input must see its end, not wait on a terminal or pipe.
        saved_input_ = Descriptor(duplicate_high(STDIN_FILENO));
        const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null_input >= 0) {
            ::dup2(null_input, STDIN_FILENO);
            if (null_input != STDIN_FILENO) {
                ::close(null_input);
            }
        }
    }
}

ProcessState::~ProcessState() {
    if (saved_input_.open()) {
        ::dup2(saved_input_.get(), STDIN_FILENO);
    }
}

bool ProcessState::directory_moved() const {
    if (directory_.empty()) {
        return false;
    }
    // Its name, which the system gives quicker than the directory's identity (`stat`).
    std::array<char, 4096> buffer; // NOLINT(cppcoreguidelines-pro-type-member-init): getcwd fills it
    return ::getcwd(buffer.data(), buffer.size()) == nullptr || std::string_view(buffer.data()) != directory_;
}

std::string ProcessState::restore_after_check(bool full, bool environment) {
    std::string notes;
    if (full && directory_moved()) {
        const int back = directory_descriptor_.open() ? ::fchdir(directory_descriptor_.get())
                                                      : ::chdir(directory_.c_str());
        notes += back == 0
                     ? "note: check changed the working directory; the runner put it back\n"
                     : "note: check changed the working directory, and the runner could not put it back\n";
    }
    // One call both puts the umask back and tells what the check had made it.
    if (const mode_t now = full ? ::umask(umask_) : umask_; now != umask_) {
        notes += "note: check changed the umask; the runner put it back\n";
    }
    if (environment && !environment_noted_.load(std::memory_order_relaxed) &&
        !std::ranges::equal(environment_now(), environment_) && !environment_noted_.exchange(true)) {
        notes += "note: check changed the environment; it stays changed for the checks after it\n";
    }
    return notes;
}

} // namespace harness::detail
