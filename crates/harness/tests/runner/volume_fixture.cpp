// Many checks for the runner's memory per check: `quiet_NNNNNN` checks do nothing, `chatty_NNNNNN` checks
// each print a block of output and pass. The table is made at run time, so that every run of the fixture
// holds the same table whatever it selects, and the runs differ only in the checks they run. With
// `HARNESS_VOLUME_OUTPUT` set, the report goes to that file instead of the standard output, so that the
// process that measures the run never holds it (a process started from a large one inherits its peak).
#include "harness/harness.hpp"
#include "harness/output.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t quiet_checks = 40000;
constexpr std::size_t chatty_checks = 2000;
/// What each chatty check prints: 2,000 of them print 32 MiB in all.
constexpr std::size_t chatty_bytes = std::size_t{16} * 1024;

void quiet() {}

void chatty() {
    harness::out() << std::string(chatty_bytes - 1, 'x') << '\n';
}

std::string numbered(const char* prefix, std::size_t number) {
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%s_%06zu", prefix, number);
    return {text.data(), static_cast<std::size_t>(length)};
}

} // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("HARNESS_VOLUME_OUTPUT"); path != nullptr) {
        const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) {
            std::perror(path);
            return 2;
        }
        ::close(file);
    }
    std::vector<std::string> names;
    names.reserve(quiet_checks + chatty_checks);
    for (std::size_t index = 0; index < quiet_checks; ++index) {
        names.push_back(numbered("quiet", index));
    }
    for (std::size_t index = 0; index < chatty_checks; ++index) {
        names.push_back(numbered("chatty", index));
    }
    std::vector<harness::Check> checks;
    checks.reserve(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
        const auto line = static_cast<std::uint32_t>(index + 1);
        checks.push_back({.name = names[index],
                          .source_file = "volume_fixture.cpp",
                          .start_line = line,
                          .start_column = 1,
                          .end_line = line,
                          .end_column = 1,
                          .entry = index < quiet_checks ? harness::Entry(&quiet) : harness::Entry(&chatty)});
    }
    return harness::run(argc, argv, checks);
}
