#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace harness::detail {

/// Returns a close-on-exec copy of `descriptor` at 1000 or above, far from the numbers a check opens and
/// closes, or where the soft limit on open descriptors is lower, as high under it as one is free (never
/// below 3); -1 when no copy can be made.
[[nodiscard]] int duplicate_high(int descriptor) noexcept;

/// Returns `descriptor` moved as `duplicate_high` copies it, the original closed; where no copy can be made,
/// or `descriptor` is negative, returns `descriptor` itself.
[[nodiscard]] int move_high(int descriptor) noexcept;

/// Returns a copy of the standard descriptor `standard` (1 or 2) as `duplicate_high` makes it, remembered
/// with the device, inode and access mode it refers to now, so that `writable_descriptor` can tell whether
/// a check replaced it; -1 when none can be made or remembered.
[[nodiscard]] int private_copy_of_standard(int standard) noexcept;

/// Forgets `copy` and returns whether it still referred to what it was opened on, so that the caller closes
/// it only then: a copy a check closed and reopened belongs to the check.
bool forget_private_copy(int copy) noexcept;

/// Returns the descriptor to write to in place of `descriptor`: `descriptor` itself when it is no
/// remembered copy or still refers to what it was opened on, else the standard descriptor it copied, from
/// then on, after a note on the standard error the first time. It calls only `fstat`, `fcntl` and `write`,
/// so that a signal handler may use it.
[[nodiscard]] int writable_descriptor(int descriptor) noexcept;

/// Writes all of `text` to `descriptor`, again after a signal interrupts a write and after waiting while a
/// non-blocking one is full; returns 0, or the error number of the write that failed (EIO for a write that
/// took nothing). With `written`, each write's count is added to it before the next write, so that a signal
/// handler that takes the writing over writes only the rest. It calls only `write` and `poll`, so that a
/// signal handler may use it.
[[nodiscard]] int write_all(int descriptor, std::string_view text,
                            std::atomic<std::size_t>* written = nullptr) noexcept;

/// Reads `descriptor` to its end (again after a signal interrupts a read) and returns its first `limit`
/// bytes, the rest read and dropped; stops at a read that fails otherwise.
[[nodiscard]] std::string read_all(int descriptor, std::size_t limit = SIZE_MAX);

/// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }

    [[nodiscard]] int get() const noexcept { return descriptor_; }
    [[nodiscard]] bool open() const noexcept { return descriptor_ >= 0; }

    /// Closes the descriptor, if one is held.
    void reset() noexcept;

private:
    int descriptor_;
};

/// The two ends of a pipe.
struct Pipe {
    Descriptor read{};
    Descriptor write{};
};

/// Returns a non-blocking, close-on-exec pipe, each end moved as `move_high` moves a descriptor: a wake-up
/// that a signal handler or another thread writes a byte to; both ends closed when none can be made.
[[nodiscard]] Pipe open_wake_pipe() noexcept;

} // namespace harness::detail
