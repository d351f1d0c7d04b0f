#include "console.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace harness::detail {

namespace {

constexpr int lowest_private_descriptor = 3;

int duplicate(int descriptor) noexcept {
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest_private_descriptor);
}

void write_all(int descriptor, std::string_view text) noexcept {
    if (descriptor < 0) {
        return;
    }
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

Console::Console() noexcept : out_(duplicate(STDOUT_FILENO)), err_(duplicate(STDERR_FILENO)) {}

Console::~Console() {
    for (const int descriptor : {out_, err_}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
}

void Console::write_out(std::string_view text) const noexcept {
    write_all(out_, text);
}

void Console::write_err(std::string_view text) const noexcept {
    write_all(err_, text);
}

bool Console::out_is_terminal() const noexcept {
    return out_ >= 0 && ::isatty(out_) == 1;
}

} // namespace harness::detail
