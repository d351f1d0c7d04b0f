// Held text and batching make quick checks share writes: without them W3 (100,000 checks) took 2.7x as long
// to /dev/null and 3.9x through a pipe in the pretty report, 3.5x and 6.7x in JSON (docs/benchmarks.md).
#include "report/console.hpp"

#include "system/descriptor.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace harness::detail {

namespace {

/// The most text held for one write; more goes out in several.
constexpr std::size_t held_limit = std::size_t{64} << 10U;

/// How long a crash handler waits for another thread that writes the held text: as long as the supervisor
/// waits for a handler's lines, in polls of a millisecond.
constexpr int handler_wait_polls = 5000;

/// Takes a terminal's cursor to the start of its line and erases the line: the status line goes.
constexpr std::string_view erase_line = "\r\x1b[K";

/// Whether the calling thread owns the held buffer of the live console (adds to it or writes it).
thread_local bool owns_held = false;

} // namespace

/// The held text: a buffer allocated once, its length and how much of it is written, published with atomics
/// so that a crash handler can write the rest without a lock; `busy` is taken by the thread that adds to it
/// or writes it.
struct Console::Held {
    std::unique_ptr<char, decltype(&std::free)> bytes{nullptr, &std::free};
    std::atomic<std::size_t> length{0};
    std::atomic<std::size_t> written{0};
    std::atomic<bool> busy{false};
    /// The ticks of the steady clock when the oldest held byte was added while batching; 0: none held.
    std::atomic<std::int64_t> since{0};
    std::atomic<int> watch_wake{-1};
    std::atomic<bool> watch_asleep{false};

    bool try_lock() noexcept {
        owns_held = !busy.exchange(true, std::memory_order_acquire);
        return owns_held;
    }

    void lock() noexcept {
        while (!try_lock()) {
            std::this_thread::yield();
        }
    }

    void unlock() noexcept {
        owns_held = false;
        busy.store(false, std::memory_order_release);
    }

    /// Writes the bytes not yet written to `target`, published write by write for a crash handler that takes
    /// over (it writes only the rest), and returns the error of a write that failed (0: none).
    int write_rest(int target) noexcept {
        const std::size_t done = written.load(std::memory_order_acquire);
        const std::size_t end = length.load(std::memory_order_acquire);
        return done >= end ? 0
                           : write_all(target, std::string_view(bytes.get() + done, end - done), &written);
    }

    /// Forgets the held bytes: the length first, so that a handler never sees unwritten bytes twice.
    void clear() noexcept {
        length.store(0, std::memory_order_release);
        written.store(0, std::memory_order_release);
        since.store(0, std::memory_order_relaxed);
    }
};

namespace {

/// Returns the runner's copy of the standard descriptor `standard`, or `standard` when none can be made.
int own_copy_or(int standard) noexcept {
    const int copy = private_copy_of_standard(standard);
    return copy >= 0 ? copy : standard;
}

/// The console whose held text the crash handlers write.
std::atomic<const Console*> live_console{nullptr};

} // namespace

Console::Console() noexcept : out_(own_copy_or(STDOUT_FILENO)), err_(own_copy_or(STDERR_FILENO)) {
    // Through the ordinary allocation functions, which a program may replace; without the memory, text
    // is not held but written at once.
    try {
        held_ = std::make_unique<Held>();
        // Left uninitialised: only the bytes written are read.
        held_->bytes.reset(static_cast<char*>(std::malloc(held_limit)));
        if (held_->bytes == nullptr) {
            held_.reset();
        }
    } catch (const std::bad_alloc&) {
        held_.reset();
    }
    if (held_ != nullptr) {
        const Console* none = nullptr;
        live_console.compare_exchange_strong(none, this);
    }
}

Console::~Console() {
    flush();
    const Console* self = this;
    live_console.compare_exchange_strong(self, nullptr);
    // A copy that a check closed and whose number it reused is the check's to close, and a standard
    // descriptor is no copy.
    if (forget_private_copy(out_)) {
        ::close(out_);
    }
    if (forget_private_copy(err_)) {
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
    if (status_shown()) {
        // Erased, and drawn again below what ends a line.
        const std::lock_guard lock(status_mutex_);
        emit(erase_line);
        emit(text);
        if (text.ends_with('\n')) {
            emit(std::string_view(status_.data(), status_length_.load()));
        } else {
            status_length_.store(0);
        }
        return;
    }
    emit(text);
}

void Console::set_status(std::string_view text) const noexcept {
    const std::lock_guard lock(status_mutex_);
    text = text.substr(0, std::min(text.size(), status_.size()));
    emit(status_shown() ? erase_line : "");
    emit(text);
    std::ranges::copy(text, status_.begin());
    status_length_.store(text.size());
}

bool Console::err_shares_out() const noexcept {
    struct stat out {};
    struct stat err {};
    return ::fstat(out_descriptor(), &out) == 0 && ::fstat(err_descriptor(), &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

std::size_t Console::terminal_width() const noexcept {
    winsize size{};
    return ::ioctl(out_descriptor(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void Console::emit(std::string_view text) const noexcept {
    if (held_ != nullptr &&
        (holding_.load(std::memory_order_relaxed) || batching_.load(std::memory_order_relaxed))) {
        add_held(text);
        return;
    }
    write_to(out_, text);
}

void Console::add_held(std::string_view text) const noexcept {
    Held& held = *held_;
    held.lock();
    std::size_t length = held.length.load(std::memory_order_relaxed);
    if (length + text.size() > held_limit) {
        drain();
        length = 0;
    }
    if (text.size() > held_limit) {
        // Too long to hold: it goes out at once, after what was held.
        write_to(out_, text);
        held.unlock();
        return;
    }
    std::memcpy(held.bytes.get() + length, text.data(), text.size());
    held.length.store(length + text.size(), std::memory_order_release);
    const bool first = length == 0 && batching_.load(std::memory_order_relaxed);
    if (first) {
        held.since.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    held.unlock();
    // The watch sleeps without a deadline only while nothing is held: the first held byte wakes it, so
    // that it writes the text should the checks stall.
    if (first && held.watch_asleep.exchange(false)) {
        if (const int wake = held.watch_wake.load(); wake >= 0) {
            const char byte = 'h';
            static_cast<void>(::write(wake, &byte, 1));
        }
    }
}

void Console::drain() const noexcept {
    Held& held = *held_;
    if (error_.load(std::memory_order_relaxed) == 0) {
        if (const int error = held.write_rest(writable_descriptor(out_)); error != 0) {
            int none = 0;
            error_.compare_exchange_strong(none, error);
        }
    }
    held.clear();
}

void Console::hold() const noexcept {
    holding_.store(true, std::memory_order_relaxed);
}

void Console::release() const noexcept {
    holding_.store(false, std::memory_order_relaxed);
    if (!batching_.load(std::memory_order_relaxed)) {
        flush();
        return;
    }
    // A batch of the reporting thread ends between two checks: held text that is due goes out here, so
    // that the watch need not write it while a check runs.
    const std::int64_t since = held_since();
    if (since != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - since >=
                          std::chrono::steady_clock::duration(held_for).count()) {
        flush();
    }
}

void Console::batch(bool on) const noexcept {
    batching_.store(on && held_ != nullptr, std::memory_order_relaxed);
    if (!on) {
        flush();
    }
}

void Console::flush() const noexcept {
    if (held_ == nullptr || held_->length.load(std::memory_order_acquire) == 0) {
        return;
    }
    held_->lock();
    drain();
    held_->unlock();
}

std::int64_t Console::held_since() const noexcept {
    return held_ == nullptr ? 0 : held_->since.load();
}

void Console::flush_if_held_since(std::int64_t since) const noexcept {
    if (held_ == nullptr || !held_->try_lock()) {
        return;
    }
    const std::int64_t now = held_->since.load();
    if (now != 0 && now <= since) {
        drain();
    }
    held_->unlock();
}

void Console::set_watch_wake(int descriptor) const noexcept {
    if (held_ != nullptr) {
        held_->watch_wake.store(descriptor);
        held_->watch_asleep.store(false);
    }
}

bool Console::watch_sleeps() const noexcept {
    if (held_ == nullptr) {
        return true;
    }
    // Either this sees the first held byte or the thread that adds it sees the watch asleep.
    held_->watch_asleep.store(true);
    if (held_->since.load() == 0) {
        return true;
    }
    held_->watch_asleep.store(false);
    return false;
}

void Console::watch_woke() const noexcept {
    if (held_ != nullptr) {
        held_->watch_asleep.store(false);
    }
}

void Console::write_err(std::string_view text) const noexcept {
    // What the output holds came first.
    if (!status_shown()) {
        flush();
        write_to(err_, text);
        return;
    }
    const std::lock_guard lock(status_mutex_);
    emit(erase_line);
    flush();
    write_to(err_, text);
    emit(std::string_view(status_.data(), status_length_.load()));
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
        static_cast<void>(write_all(err_descriptor(), "error: the report could not be written: "));
        static_cast<void>(write_all(err_descriptor(), std::strerror(error)));
        static_cast<void>(write_all(err_descriptor(), "\n"));
    }
    return true;
}

void write_held_output_in_handler() noexcept {
    // Only a console that holds text is live.
    const Console* console = live_console.load();
    if (console == nullptr) {
        return;
    }
    Console::Held* held = console->held_.get();
    if (!owns_held) {
        // Another thread adds or writes: its write goes out whole first, within reason.
        for (int polls = 0; polls < handler_wait_polls && held->busy.exchange(true); ++polls) {
            static_cast<void>(::poll(nullptr, 0, 1));
        }
        // Kept: nothing else writes the held bytes again while the process ends.
        owns_held = true;
    }
    static_cast<void>(held->write_rest(console->out_descriptor()));
    // The handler's lines begin where the status line was.
    if (console->status_shown()) {
        static_cast<void>(write_all(console->out_descriptor(), erase_line));
    }
}

void flush_held_output() noexcept {
    if (const Console* console = live_console.load(); console != nullptr) {
        console->flush();
    }
}

} // namespace harness::detail
