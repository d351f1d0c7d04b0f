#pragma once

#include "console.hpp"
#include "harness/check.hpp"
#include "harness/failure.hpp"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace harness::detail {

/// One worker's place in a run: the check it runs and since when, readable without a lock from signal
/// handlers and the watchdog.
struct WorkerSlot {
    std::atomic<const Check*> check{nullptr};
    std::atomic<std::int64_t> started{0};
};

/// The number of worker slots: one per possible worker and one for the calling thread.
inline constexpr std::size_t slot_count = 1025;

/// Returns the slot at `index`, below `slot_count`.
[[nodiscard]] WorkerSlot& worker_slot(std::size_t index) noexcept;

/// Makes `slot` the calling thread's own for the thread's lifetime or until the next call.
void bind_worker(WorkerSlot* slot) noexcept;

/// While it exists, the process ends with `exit_failure` and a line naming the running checks on `exit` or
/// `quick_exit` from any thread, on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and on
/// `std::terminate`; SIGPIPE is caught and dropped so that a failed write returns an error; and SIGINT and
/// SIGTERM are passed to the descriptor set with `set_interrupt_descriptor`. Only one may exist at a time,
/// created before the first check and destroyed after the last report write.
class Supervisor {
public:
    Supervisor(const Console& console, std::span<const Check* const> selected);
    ~Supervisor();
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;
    Supervisor(Supervisor&&) = delete;
    Supervisor& operator=(Supervisor&&) = delete;

    /// Tells the handlers how many selected checks were handed out, so that they can list the rest.
    void track_progress(const std::atomic<std::size_t>* next) noexcept;

    /// Tells the handlers that every check has finished and only the report remains.
    void checks_finished() noexcept;

    /// Returns whether SIGINT or SIGTERM came since the supervisor was created.
    [[nodiscard]] bool interrupted() const noexcept;

    /// Sets the descriptor to which SIGINT and SIGTERM write one byte each; negative: none.
    void set_interrupt_descriptor(int descriptor) noexcept;

private:
    struct Saved;
    Saved* saved_;
};

/// An alternate signal stack for the calling thread while it exists, so that a stack overflow still
/// reaches the handler; the thread's previous one (a sanitizer's, say) is put back afterwards.
class AlternateStack {
public:
    AlternateStack() noexcept;
    ~AlternateStack();
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;
    AlternateStack(AlternateStack&&) = delete;
    AlternateStack& operator=(AlternateStack&&) = delete;

private:
    void* memory_;
    stack_t previous_{};
};

/// Marks `check` as running on the calling thread (in its slot, if it has one) for the scope's lifetime, and
/// keeps the first assertion that fails on the thread meanwhile in `first_failure`.
class CheckScope {
public:
    CheckScope(const Check& check, std::optional<AssertionFailure>& first_failure) noexcept;
    ~CheckScope();
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;
    CheckScope(CheckScope&&) = delete;
    CheckScope& operator=(CheckScope&&) = delete;

private:
    std::optional<AssertionFailure>* previous_record_;
    const Check* previous_check_;
};

/// Records the failed assertion `failure`: against the calling thread's check, or, on a thread that runs
/// none, as a failure of the run.
void note_assertion_failure(const AssertionFailure& failure);

/// Returns the record of the first failed assertion of the check that runs on the calling thread, or null
/// when none runs; a step of the check may amend it to say where the assertion failed.
[[nodiscard]] std::optional<AssertionFailure>* running_assertion_record() noexcept;

/// Returns and forgets the failures of the run noted on threads that ran no check, each a whole line.
[[nodiscard]] std::vector<std::string> take_stray_failures();

/// Returns whether the calling process is a child forked by a check rather than the runner.
[[nodiscard]] bool in_forked_child() noexcept;

/// Returns the running checks for a message: `check 'a'`, `checks 'a', 'b'`, or empty when none runs.
[[nodiscard]] std::string running_checks_text();

} // namespace harness::detail
