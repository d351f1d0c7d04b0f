/*
 * Keeps private duplicates of standard output and error and funnels report text to them through
 * one retrying write loop. Output text goes straight out, or gathers in a buffer between `hold`
 * and `release`; error text skips that buffer, so it can overtake held output. The first failed
 * write is remembered in `error_`, which silences later writes to both descriptors until
 * `explain_write_error` tells of it.
 */
#include "console.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace harness::detail {

namespace {

constexpr int lowest_private_descriptor = 3;

/// The most text held for one write; more goes out in several.
constexpr std::size_t held_limit = std::size_t{64} << 10U;

// Asks for the lowest free number from 3 up, so the copy never takes the place of a closed
// standard stream; it is closed on exec.
int duplicate(int descriptor) noexcept {
    return ::fcntl(descriptor, F_DUPFD_CLOEXEC, lowest_private_descriptor);
}

/// Writes all of `text` and returns 0, or the error number of the failed write.
int write_all(int descriptor, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // A write may take only part of the text, so the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

Console::Console() noexcept
    : out_(duplicate(STDOUT_FILENO)), err_(duplicate(STDERR_FILENO)), own_out_(out_ >= 0),
      own_err_(err_ >= 0) {
    // Without a copy the standard descriptor itself is used, and the destructor must not close it.
    if (!own_out_) {
        out_ = STDOUT_FILENO;
    }
    if (!own_err_) {
        err_ = STDERR_FILENO;
    }
}

// Held text is not written here, so `release` must come first.
Console::~Console() {
    if (own_out_) {
        ::close(out_);
    }
    if (own_err_) {
        ::close(err_);
    }
}

void Console::write_to(int descriptor, std::string_view text) const noexcept {
    if (error_.load(std::memory_order_relaxed) != 0) {
        return;
    }
    if (const int error = write_all(descriptor, text); error != 0) {
        int none = 0;
        // Succeeds only while `error_` is still 0, so the first error is kept when threads fail
        // together.
        error_.compare_exchange_strong(none, error);
    }
}

void Console::write_out(std::string_view text) const noexcept {
    if (holding_.load(std::memory_order_relaxed)) {
        // With 65000 bytes held, 1000 more would pass 65536: the 65000 go out first and the 1000
        // are then held. A single text above the limit is never held.
        if (held_.size() + text.size() > held_limit) {
            write_to(out_, held_);
            held_.clear();
        }
        if (text.size() <= held_limit) {
            try {
                held_.append(text);
                return;
            } catch (...) {
                // Without room to collect it, the text goes out at once, after what is held.
                write_to(out_, held_);
                held_.clear();
            }
        }
    }
    write_to(out_, text);
}

void Console::hold() const noexcept {
    holding_.store(true, std::memory_order_relaxed);
}

void Console::release() const noexcept {
    holding_.store(false, std::memory_order_relaxed);
    if (!held_.empty()) {
        write_to(out_, held_);
        held_.clear();
    }
}

void Console::write_err(std::string_view text) const noexcept {
    write_to(err_, text);
}

bool Console::out_is_terminal() const noexcept {
    return ::isatty(out_) == 1;
}

bool Console::explain_write_error() const noexcept {
    const int error = error_.load();
    if (error == 0) {
        return false;
    }
    // `EPIPE` means the reader has gone, so it gets no message, yet still counts as a failure.
    if (error != EPIPE) {
        try {
            const std::string line =
                "error: the report could not be written: " + std::string(std::strerror(error)) + "\n";
            // Calls `write_all` directly, since `write_to` drops everything once an error is
            // recorded.
            static_cast<void>(write_all(err_, line));
        } catch (...) {
            static_cast<void>(write_all(err_, "error: the report could not be written\n"));
        }
    }
    return true;
}

} // namespace harness::detail
