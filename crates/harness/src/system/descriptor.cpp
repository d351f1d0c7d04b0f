// Descriptors, the write and read loops, and the runner's private copies of the standard streams. A copy
// is remembered in a slot of atomics, since a signal handler reads it to tell whether a check replaced it.
#include "system/descriptor.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// The lowest number the runner gives its private descriptors where the limit on open descriptors allows
/// it: far above the numbers a check gets when it opens files, or reuses when it closes some.
constexpr int private_descriptor_floor = 1000;
constexpr int lowest_private_descriptor = 3;

/// One remembered private copy. A slot is claimed by its `descriptor` changing from -1 to `claimed`, and
/// published by its changing to the copy, so that a signal handler reads either a whole record or none.
struct Slot {
    static constexpr int claimed = -2;
    std::atomic<int> descriptor{-1};
    std::atomic<int> standard{-1};
    std::atomic<dev_t> device{};
    std::atomic<ino_t> inode{};
    std::atomic<int> access{};
    /// Set once the copy was found replaced; from then on the standard descriptor stands in for it.
    std::atomic<bool> lost{false};
};

static_assert(std::atomic<dev_t>::is_always_lock_free && std::atomic<ino_t>::is_always_lock_free,
              "a signal handler reads these");

// The fixed size means a lookup needs no allocation and no lock; a ninth copy held at once is
// refused.
std::array<Slot, 8> slots;

// Device and inode identify the file, and the access mode tells apart two openings of it, such as
// a terminal opened for reading and again for writing. A closed descriptor fails fstat and counts
// as different.
bool same_as_opened(const Slot& slot, int descriptor) noexcept {
    struct stat now {};
    if (::fstat(descriptor, &now) != 0) {
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && now.st_dev == slot.device.load() && now.st_ino == slot.inode.load() &&
           (flags & O_ACCMODE) == slot.access.load();
}

Slot* slot_of(int descriptor) noexcept {
    // A free or claimed slot holds a negative number: no negative descriptor is remembered.
    auto* const found =
        std::ranges::find_if(slots, [&](const Slot& slot) { return slot.descriptor.load() == descriptor; });
    return descriptor < 0 || found == slots.end() ? nullptr : found;
}

} // namespace

int duplicate_high(int descriptor) noexcept {
    int floor = private_descriptor_floor;
    rlimit limit{};
    // Under a small soft limit on open descriptors, the top quarter of the numbers it allows, which a check
    // reaches last.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= rlim_t{private_descriptor_floor}) {
        const int allowed = static_cast<int>(limit.rlim_cur);
        floor = std::max(allowed - (allowed / 4), lowest_private_descriptor);
    }
    const int saved_errno = errno;
    for (;;) {
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, floor);
        if (copy >= 0 || floor == lowest_private_descriptor || (errno != EMFILE && errno != EINVAL)) {
            errno = saved_errno;
            return copy;
        }
        // Every number from the floor up is taken: look lower.
        floor = std::max(floor / 2, lowest_private_descriptor);
    }
}

int move_high(int descriptor) noexcept {
    const int copy = descriptor < 0 ? -1 : duplicate_high(descriptor);
    if (copy < 0) {
        return descriptor;
    }
    ::close(descriptor);
    return copy;
}

int private_copy_of_standard(int standard) noexcept {
    const int copy = duplicate_high(standard);
    struct stat opened {};
    const int flags = copy < 0 ? -1 : ::fcntl(copy, F_GETFL);
    if (flags >= 0 && ::fstat(copy, &opened) == 0) {
        for (Slot& slot : slots) {
            int free = -1;
            if (slot.descriptor.compare_exchange_strong(free, Slot::claimed)) {
                slot.standard.store(standard);
                slot.device.store(opened.st_dev);
                slot.inode.store(opened.st_ino);
                slot.access.store(flags & O_ACCMODE);
                slot.lost.store(false);
                slot.descriptor.store(copy);
                return copy;
            }
        }
    }
    if (copy >= 0) {
        ::close(copy);
    }
    return -1;
}

bool forget_private_copy(int copy) noexcept {
    Slot* slot = slot_of(copy);
    if (slot == nullptr) {
        return false;
    }
    const bool same = !slot->lost.load() && same_as_opened(*slot, copy);
    slot->descriptor.store(-1);
    return same;
}

int writable_descriptor(int descriptor) noexcept {
    Slot* slot = slot_of(descriptor);
    if (slot == nullptr) {
        return descriptor;
    }
    const int standard = slot->standard.load();
    if (!slot->lost.load() && same_as_opened(*slot, descriptor)) {
        return descriptor;
    }
    if (!slot->lost.exchange(true)) {
        // The note goes where the error output goes now: the runner's copy of it, unless that is lost too.
        int note_to = STDERR_FILENO;
        for (const Slot& other : slots) {
            if (&other != slot && other.descriptor.load() >= 0 && other.standard.load() == STDERR_FILENO &&
                !other.lost.load() && same_as_opened(other, other.descriptor.load())) {
                note_to = other.descriptor.load();
            }
        }
        const std::string_view note =
            standard == STDOUT_FILENO ? "note: a check closed or replaced the runner's copy of the standard "
                                        "output; the report continues on descriptor 1\n"
                                      : "note: a check closed or replaced the runner's copy of the standard "
                                        "error; the report continues on descriptor 2\n";
        static_cast<void>(write_all(note_to, note));
    }
    return standard;
}

int write_all(int descriptor, std::string_view text, std::atomic<std::size_t>* written) noexcept {
    while (!text.empty()) {
        const ssize_t count = ::write(descriptor, text.data(), text.size());
        if (count > 0) {
            text.remove_prefix(static_cast<std::size_t>(count));
            if (written != nullptr) {
                written->fetch_add(static_cast<std::size_t>(count), std::memory_order_release);
            }
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{.fd = descriptor, .events = POLLOUT, .revents = 0};
            static_cast<void>(::poll(&ready, 1, -1));
        } else if (count == 0 || errno != EINTR) {
            return count == 0 ? EIO : errno;
        }
    }
    return 0;
}

std::string read_all(int descriptor, std::size_t limit) {
    std::string text;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer.data(), buffer.size())) != 0 && (got > 0 || errno == EINTR)) {
        text.append(buffer.data(),
                    std::min(static_cast<std::size_t>(std::max<ssize_t>(got, 0)), limit - text.size()));
    }
    return text;
}

Pipe open_wake_pipe() noexcept {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return {};
    }
    return {.read = Descriptor(move_high(ends[0])), .write = Descriptor(move_high(ends[1]))};
}

void Descriptor::reset() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        // Makes a second reset, or the destructor after one, do nothing.
        descriptor_ = -1;
    }
}

} // namespace harness::detail
