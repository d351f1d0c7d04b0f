// The interrupts: counted by the handler or read from the watch's signalfd, each waking the watch; a
// repeated SIGINT ends the run at once, and a child a check forks takes them as it would outside the runner.
#include "in_process/interrupts.hpp"

#include "in_process/check_record.hpp"
#include "in_process/process_end.hpp"
#include "in_process/supervision.hpp"
#include "system/descriptor.hpp"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <sys/signalfd.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// The writing end of the interrupt pipe, which the interrupt handler wakes.
std::atomic<int> interrupt_wake{-1};
std::atomic<int> interrupts{0};
/// The signal of the latest interrupt.
std::atomic<int> last_interrupt_signal{0};
/// The interrupts the runner took over when the run started (SIGINT, SIGTERM, and SIGHUP unless it was
/// ignored or handled then): every thread of a run in one process blocks them, and the watch reads them.
sigset_t taken_interrupts;
/// Those of them that the thread that started the run did not block itself: a child a check forks does not
/// keep them blocked.
sigset_t added_interrupts;
/// Whether a repeated SIGINT is counted rather than ending the process at once.
std::atomic<bool> repeats_counted{false};
std::atomic<int> reported_interrupts{0};

extern "C" void on_interrupt(int signal) {
    if (in_forked_child()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved_errno = errno;
    last_interrupt_signal.store(signal);
    if (interrupts.fetch_add(1) > 0 && signal == SIGINT && !repeats_counted.load()) {
        end_at_once();
    }
    // The count above is the record; the byte only wakes the watchdog early, and a full pipe already
    // holds a wake-up.
    if (const int descriptor = interrupt_wake.load(); descriptor >= 0) {
        const char byte = 'i';
        static_cast<void>(::write(descriptor, &byte, 1));
    }
    errno = saved_errno;
}

} // namespace

void take_over_interrupts(const sigset_t& taken, const sigset_t& runner_mask, int wake) noexcept {
    taken_interrupts = taken;
    sigemptyset(&added_interrupts);
    for (int number = 1; number <= SIGRTMAX; ++number) {
        if (sigismember(&taken_interrupts, number) == 1 && sigismember(&runner_mask, number) == 0) {
            sigaddset(&added_interrupts, number);
        }
    }
    interrupts.store(0);
    last_interrupt_signal.store(0);
    repeats_counted.store(false);
    reported_interrupts.store(0);
    interrupt_wake.store(wake);
}

void release_interrupts() noexcept {
    interrupt_wake.store(-1);
    sigemptyset(&added_interrupts);
}

bool interrupts_unreported() noexcept {
    return interrupts.load() > reported_interrupts.load();
}

void take_own_interrupts() noexcept {
    const timespec no_wait{};
    int taken = 0;
    while ((taken = ::sigtimedwait(&taken_interrupts, nullptr, &no_wait)) > 0) {
        take_read_interrupt(taken);
    }
}

void unblock_interrupts_in_child() noexcept {
    ::pthread_sigmask(SIG_UNBLOCK, &added_interrupts, nullptr);
}

struct sigaction interrupt_action() noexcept {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = &on_interrupt;
    action.sa_flags = SA_RESTART;
    return action;
}

int open_interrupt_reader() noexcept {
    return move_high(::signalfd(-1, &taken_interrupts, SFD_CLOEXEC | SFD_NONBLOCK));
}

void take_read_interrupt(int signal) noexcept {
    on_interrupt(signal);
}

void take_interrupts_here() noexcept {
    ::pthread_sigmask(SIG_UNBLOCK, &taken_interrupts, nullptr);
}

void take_interrupts_by_handler() noexcept {
    const struct sigaction ours = interrupt_action();
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&taken_interrupts, number) == 1) {
            ::sigaction(number, &ours, nullptr);
        }
    }
    take_interrupts_here();
}

InterruptsElsewhere::InterruptsElsewhere() noexcept {
    changed_ = ::pthread_sigmask(SIG_BLOCK, &taken_interrupts, &previous_) == 0;
}

InterruptsElsewhere::~InterruptsElsewhere() {
    if (changed_) {
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
}

// The interrupts are the process's own, but they are reached through the one live supervisor, so that
// nothing can touch them outside a run.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
bool Supervisor::interrupted() const noexcept {
    return interrupts.load() > 0;
}

bool Supervisor::take_interrupted() noexcept {
    const int count = interrupts.load();
    reported_interrupts.store(count);
    return count > 0;
}

int Supervisor::interrupt_count() const noexcept {
    return interrupts.load();
}

int Supervisor::last_interrupt() const noexcept {
    return last_interrupt_signal.load();
}

void Supervisor::count_repeated_interrupts() noexcept {
    repeats_counted.store(true);
}
// NOLINTEND(readability-convert-member-functions-to-static)

} // namespace harness::detail
