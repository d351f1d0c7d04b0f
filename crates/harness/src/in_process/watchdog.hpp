#pragma once

#include "harness/check.hpp"
#include "in_process/supervision.hpp"
#include "report/console.hpp"
#include "system/descriptor.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace harness::detail {

/// Whether the thread that waits for the workers keeps the watch itself, in place of a watchdog thread.
/// Not under ThreadSanitizer, which defers a signal that lands on a thread outside a blocking call to its
/// next interception: when the waiting thread took the interrupts with a handler, one in about 300 was never
/// handled. There the watchdog keeps its own thread.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool watch_on_calling_thread = false;
#elif defined(__has_feature) // Clang names the sanitizer by a feature, GCC by a macro
inline constexpr bool watch_on_calling_thread = !__has_feature(thread_sanitizer);
#else
inline constexpr bool watch_on_calling_thread = true;
#endif

/// Why a watchdog ends a run early.
struct Ending {
    /// Whether SIGINT or SIGTERM came from outside; otherwise `timed_out` ran past its deadline.
    bool interrupted = false;
    const Check* timed_out = nullptr;
};

/// Watches the running checks: a check past `timeout` (when given) or an interrupt from outside calls
/// `end_run`, which must end the process; without a timeout a check running longer than `notice_after` gets
/// a one-time notice on `console`'s error output. With `own_thread` it watches from a thread of its own
/// while it exists; otherwise only while a caller, which has nothing else to do, is in `watch_here`.
class Watchdog {
public:
    Watchdog(std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds notice_after,
             const Console& console, Supervisor& supervisor, std::function<void(const Ending&)> end_run,
             bool own_thread = true);

    /// Watches on the calling thread until `finish` is called (before or meanwhile, from any thread).
    void watch_here();

    /// Ends the watch; safe to call from any thread and more than once.
    void finish() noexcept;

    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    Watchdog(Watchdog&&) = delete;
    Watchdog& operator=(Watchdog&&) = delete;

private:
    std::optional<std::chrono::milliseconds> timeout_;
    std::chrono::milliseconds notice_after_;
    const Console& console_;
    const Supervisor& supervisor_;
    std::function<void(const Ending&)> end_run_;
    Pipe wake_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace harness::detail
