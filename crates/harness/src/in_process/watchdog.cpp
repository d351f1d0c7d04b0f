// The watch of deadlines, notices, interrupts and held result lines, kept by the thread that waits for the
// workers: a watchdog thread of its own would cost every run a thread start, which a short run notices.
#include "in_process/watchdog.hpp"

#include "report/reporter.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// The longest sleep of the watch: a tenth of a second under a timeout, a second without one, and a
/// quarter of the timeout or the slow-check notice where that is shorter, so that both come on time.
int tick_of(std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds notice_after) {
    constexpr std::chrono::milliseconds shortest{5};
    std::chrono::milliseconds tick =
        timeout ? std::min(std::chrono::milliseconds(100), *timeout / 4) : std::chrono::milliseconds(1000);
    tick = std::max(shortest, std::min(tick, notice_after / 4));
    return static_cast<int>(tick.count());
}
constexpr char wake_to_finish = 'q';

/// How many of its waits of `held_for` the watch sees nothing held before it sleeps a whole tick, to be
/// woken by the next held byte: a run of quick checks that ends sooner needs no wake-up.
constexpr int quiet_waits_before_sleep = 3;

/// `before` and the slots' start times are ticks of the steady clock.
bool a_check_runs_since(std::int64_t before) noexcept {
    for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
        const WorkerSlot& slot = worker_slot(index);
        if (slot.check.load(std::memory_order_acquire) != nullptr &&
            slot.started.load(std::memory_order_relaxed) <= before) {
            return true;
        }
    }
    return false;
}

/// Writes what `console` held for `held_for` or longer while a check has been running as long, and returns
/// how long the watch may sleep, at most `tick` ms, before the next held text is due; `quiet` counts the
/// waits in a row that found nothing held. Between checks the thread that reports writes what is due
/// itself (`Console::release`): the watch writes only for a check that runs long, so that its writes
/// rarely meet a quick check that closes descriptors.
int flush_due(const Console& console, int tick, int& quiet) noexcept {
    std::int64_t since = console.held_since();
    if (since == 0) {
        if (quiet < quiet_waits_before_sleep) {
            ++quiet;
            return std::min(static_cast<int>(held_for.count()), tick);
        }
        if (console.watch_sleeps()) {
            return tick;
        }
        since = console.held_since();
        if (since == 0) {
            // Written meanwhile; the next text may come at once.
            return static_cast<int>(held_for.count());
        }
    }
    quiet = 0;
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::int64_t due = since + std::chrono::steady_clock::duration(held_for).count();
    if (now >= due) {
        if (a_check_runs_since(now - std::chrono::steady_clock::duration(held_for).count())) {
            console.flush_if_held_since(since);
        }
        return static_cast<int>(held_for.count());
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::duration(due - now));
    return static_cast<int>(std::min<std::int64_t>(left.count(), tick));
}

} // namespace

Watchdog::Watchdog(std::optional<std::chrono::milliseconds> timeout, std::chrono::milliseconds notice_after,
                   const Console& console, Supervisor& supervisor, std::function<void(const Ending&)> end_run,
                   bool own_thread)
    : timeout_(timeout), notice_after_(notice_after), console_(console), supervisor_(supervisor),
      end_run_(std::move(end_run)), wake_(open_wake_pipe()) {
    console_.set_watch_wake(wake_.write.get());
    if (!own_thread) {
        return;
    }
    try {
        thread_ = std::thread(&Watchdog::watch_here, this);
    } catch (const std::system_error& error) {
        // The checks can still run; only timeouts, interrupts and notices are lost.
        console_.write_err(std::string("note: the watchdog thread could not be started (") + error.what() +
                           "); timeouts and interrupts are not watched\n");
    }
}

void Watchdog::finish() noexcept {
    if (!done_.exchange(true) && wake_.write.open()) {
        static_cast<void>(::write(wake_.write.get(), &wake_to_finish, 1));
    }
}

Watchdog::~Watchdog() {
    finish();
    if (thread_.joinable()) {
        thread_.join();
    }
    console_.set_watch_wake(-1);
}

void Watchdog::watch_here() {
    // Every thread of the run keeps the interrupts blocked and this one reads them from a signalfd, so that
    // no check's own handler or ignoring disposition takes one. Without one it takes them with the runner's
    // handler, whatever the thread that started it blocked.
    Descriptor interrupt_reader(open_interrupt_reader());
    if (!interrupt_reader.open()) {
        take_interrupts_here();
    }
    const int tick = tick_of(timeout_, notice_after_);
    std::vector<std::int64_t> noticed(slot_count, 0);
    bool interrupt_handled = false;
    int quiet = 0;
    // A descriptor a check closed is dropped from the poll (its number reads as -1), so that the loop falls
    // back to its tick instead of spinning on POLLNVAL.
    std::array<pollfd, 3> wake{
        pollfd{.fd = wake_.read.get(), .events = POLLIN, .revents = 0},
        pollfd{.fd = supervisor_.interrupt_descriptor(), .events = POLLIN, .revents = 0},
        pollfd{.fd = interrupt_reader.get(), .events = POLLIN, .revents = 0}};
    while (!done_.load()) {
        // An interrupt that came before this thread started is in the count already; one that comes
        // later wakes the poll, and the count is read again after every tick, so that a wake-up lost or
        // delayed on its way (a sanitizer defers handlers) still ends the run.
        if (!interrupt_handled && supervisor_.interrupted()) {
            interrupt_handled = true;
            end_run_(Ending{.interrupted = true});
        }
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
            const WorkerSlot& slot = worker_slot(index);
            const Check* check = slot.check.load(std::memory_order_acquire);
            if (check == nullptr) {
                continue;
            }
            const std::int64_t started = slot.started.load(std::memory_order_relaxed);
            const std::chrono::steady_clock::duration elapsed(now - started);
            if (timeout_ && elapsed >= *timeout_ && slot.check.load() == check) {
                end_run_(Ending{.timed_out = check});
            } else if (elapsed >= notice_after_ && noticed[index] != started) {
                noticed[index] = started;
                console_.write_err("note: check " + quoted(check->name) + " has been running for over " +
                                   limit_text(notice_after_) + "\n");
            }
        }
        const int wait = flush_due(console_, tick, quiet);
        // On a timeout or an error the poll leaves every `revents` 0, so that nothing below reads.
        static_cast<void>(::poll(wake.data(), wake.size(), wait));
        console_.watch_woke();
        // Emptied, so that the next poll waits again; what woke it is read from the count.
        if ((wake[2].revents & POLLIN) != 0) {
            signalfd_siginfo taken{};
            while (::read(interrupt_reader.get(), &taken, sizeof taken) == sizeof taken) {
                take_read_interrupt(static_cast<int>(taken.ssi_signo));
            }
            wake[2].revents = 0;
        }
        for (pollfd& woken : wake) {
            if ((woken.revents & POLLNVAL) != 0) {
                woken.fd = -1;
            }
            std::array<char, 16> bytes{};
            while (woken.fd >= 0 && (woken.revents & POLLIN) != 0 &&
                   ::read(woken.fd, bytes.data(), bytes.size()) > 0) {
            }
            woken.revents = 0;
        }
    }
}

} // namespace harness::detail
