// Runs the command given, with this process's standard streams, and writes `peak: N KiB` to the standard
// error after it ended: the largest resident set of the command and of the processes it waited for. It
// exits with the command's status, or 128 plus the signal that ended it.
//
//     harness_peak_memory PROGRAM ARGS...
#include <cerrno>
#include <cstdio>
#include <span>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int usage_status = 2;
constexpr int signal_status_base = 128;

} // namespace

int main(int argc, char** argv) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: harness_peak_memory PROGRAM ARGS...\n");
        return usage_status;
    }
    pid_t child = -1;
    if (::posix_spawn(&child, arguments[1], nullptr, nullptr, &arguments[1], environ) != 0) {
        std::perror("posix_spawn");
        return usage_status;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return usage_status;
        }
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::fprintf(stderr, "peak: %ld KiB\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : signal_status_base + WTERMSIG(status);
}
