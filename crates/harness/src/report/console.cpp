#include "report/console.hpp"

#include "system/descriptor.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace harness::detail {

namespace {

/// The most text held for one write; more goes out in several.
constexpr std::size_t held_limit = std::size_t{64} << 10U;

/// Returns a private copy of the standard descriptor `standard`, remembered so that a check that replaces it
/// is noticed, or -1.
int private_copy(int standard) noexcept {
    const int copy = duplicate_high(standard);
    if (copy >= 0 && !remember_private_copy(copy, standard)) {
        ::close(copy);
        return -1;
    }
    return copy;
}

} // namespace

Console::Console() noexcept
    : out_(private_copy(STDOUT_FILENO)), err_(private_copy(STDERR_FILENO)), own_out_(out_ >= 0),
      own_err_(err_ >= 0) {
    if (!own_out_) {
        out_ = STDOUT_FILENO;
    }
    if (!own_err_) {
        err_ = STDERR_FILENO;
    }
}

Console::~Console() {
    // A copy that a check closed and whose number it reused is the check's to close.
    if (own_out_ && forget_private_copy(out_)) {
        ::close(out_);
    }
    if (own_err_ && forget_private_copy(err_)) {
        ::close(err_);
    }
}

int Console::out_descriptor() const noexcept {
    return writable_descriptor(out_);
}

int Console::err_descriptor() const noexcept {
    return writable_descriptor(err_);
}

void Console::write_to(int descriptor, std::string_view text) const noexcept {
    if (error_.load(std::memory_order_relaxed) != 0) {
        return;
    }
    if (const int error = write_all(writable_descriptor(descriptor), text); error != 0) {
        int none = 0;
        error_.compare_exchange_strong(none, error);
    }
}

void Console::write_out(std::string_view text) const noexcept {
    if (holding_.load(std::memory_order_relaxed)) {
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
    return ::isatty(out_descriptor()) == 1;
}

bool Console::explain_write_error() const noexcept {
    const int error = error_.load();
    if (error == 0) {
        return false;
    }
    if (error != EPIPE) {
        try {
            const std::string line =
                "error: the report could not be written: " + std::string(std::strerror(error)) + "\n";
            static_cast<void>(write_all(err_descriptor(), line));
        } catch (...) {
            static_cast<void>(write_all(err_descriptor(), "error: the report could not be written\n"));
        }
    }
    return true;
}

} // namespace harness::detail
