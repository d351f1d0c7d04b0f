// The owner of the process's signal handling for a run: it installs the handlers of the crashes, the
// interrupts and SIGPIPE, routes SIGCHLD when asked, and puts back what a check changed after each check.
// The interrupts are counted by the handler or read from the watch's signalfd, each waking the watch; a
// repeated SIGINT ends the run at once, and a child a check forks takes them as it would outside the runner.
#include "in_process/supervision.hpp"

#include "harness/run.hpp"
#include "in_process/process_end.hpp"
#include "system/descriptor.hpp"
#include "system/signal_names.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <pthread.h>
#include <ranges>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

/// The signal mask the runner gave the calling worker thread, put back after each of its checks.
thread_local sigset_t own_mask;
thread_local bool own_mask_known = false;
/// The signal mask of the thread that created the supervisor, which every worker runs its checks with.
sigset_t runner_mask;
std::atomic<bool> runner_mask_known{false};
/// The writing ends of the pipes that SIGCHLD (while a caller watches children) and the interrupts wake.
std::atomic<int> child_wake{-1};
std::atomic<int> interrupt_wake{-1};
std::atomic<int> interrupts{0};
std::atomic<int> reported_interrupts{0};
std::atomic<int> last_interrupt_signal{0};
/// Whether a repeated SIGINT is counted rather than ending the process at once.
std::atomic<bool> repeats_counted{false};
/// The interrupts the runner took over, and those of them that the thread that started the run did not
/// block itself, which a child a check forks unblocks.
sigset_t taken_interrupts;
sigset_t added_interrupts;

enum class Role : std::uint8_t {
    Crash,      ///< Names the running checks and ends the process.
    Interrupt,  ///< Counts it and wakes the watchdog, which ends the run with a partial report.
    BrokenPipe, ///< Drops it, so that the failed write returns an error.
};

struct HandledSignal {
    int number;
    Role role;
    /// Whether the runner takes it over whatever handles it at the start, rather than only from the default.
    bool always;
};

constexpr std::array handled_signals{
    HandledSignal{.number = SIGSEGV, .role = Role::Crash, .always = true},
    HandledSignal{.number = SIGBUS, .role = Role::Crash, .always = true},
    HandledSignal{.number = SIGFPE, .role = Role::Crash, .always = true},
    HandledSignal{.number = SIGILL, .role = Role::Crash, .always = true},
    HandledSignal{.number = SIGABRT, .role = Role::Crash, .always = true},
    // The other signals whose default action ends the process: a handler or an ignoring disposition that
    // is already there (a sanitizer's, a profiler's, `nohup`) is left alone.
    HandledSignal{.number = SIGALRM, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGUSR1, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGUSR2, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGVTALRM, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGPROF, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGXCPU, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGXFSZ, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGSYS, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGTRAP, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGQUIT, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGIO, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGPWR, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGSTKFLT, .role = Role::Crash, .always = false},
    HandledSignal{.number = SIGINT, .role = Role::Interrupt, .always = true},
    HandledSignal{.number = SIGTERM, .role = Role::Interrupt, .always = true},
    HandledSignal{.number = SIGHUP, .role = Role::Interrupt, .always = false},
    HandledSignal{.number = SIGPIPE, .role = Role::BrokenPipe, .always = true},
};

/// The flags whose change alters what a handler does.
constexpr auto compared_flags =
    static_cast<unsigned>(SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER) | SA_RESETHAND;

/// Writes a byte to the wake pipe `pipe` if there is one, from a handler. The byte only wakes the reader
/// early, and a full pipe already holds a wake-up.
void wake(const std::atomic<int>& pipe, char byte) noexcept {
    const int saved_errno = errno;
    if (const int descriptor = pipe.load(); descriptor >= 0) {
        static_cast<void>(::write(descriptor, &byte, 1));
    }
    errno = saved_errno;
}

extern "C" void on_child_signal(int /*signal*/) {
    wake(child_wake, 'c');
}

extern "C" void on_broken_pipe(int /*signal*/) {}

extern "C" void on_interrupt(int signal) {
    if (in_forked_child()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    last_interrupt_signal.store(signal);
    if (interrupts.fetch_add(1) > 0 && signal == SIGINT && !repeats_counted.load()) {
        end_at_once();
    }
    // The count above is the record.
    wake(interrupt_wake, 'i');
}

extern "C" void on_fork_child() {
    mark_forked();
    // A process the check starts, and what it runs, takes the interrupts as it would outside the runner.
    ::pthread_sigmask(SIG_UNBLOCK, &added_interrupts, nullptr);
}

void register_once() {
    static const bool registered = [] {
        static_cast<void>(std::atexit(&end_on_exit));
        static_cast<void>(std::at_quick_exit(&end_on_exit));
        static_cast<void>(::pthread_atfork(nullptr, nullptr, &on_fork_child));
        // Makes the list of the failures of threads without a check now, before any thread needs it.
        static_cast<void>(take_stray_failures());
        return true;
    }();
    static_cast<void>(registered);
}

struct sigaction action_for(Role role) noexcept {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // In the order of `Role`.
    const std::array<sighandler_t, 3> handlers{crash_handler(), &on_interrupt, &on_broken_pipe};
    action.sa_handler = handlers.at(static_cast<std::size_t>(role));
    // A stack overflow still reaches the crash handler on the worker's alternate stack.
    action.sa_flags = role == Role::Crash ? SA_ONSTACK : SA_RESTART;
    return action;
}

bool is_default(int signal) noexcept {
    struct sigaction now {};
    return ::sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
           now.sa_handler == SIG_DFL;
}

bool same_action(const struct sigaction& left, const struct sigaction& right) noexcept {
    if ((static_cast<unsigned>(left.sa_flags) & compared_flags) !=
        (static_cast<unsigned>(right.sa_flags) & compared_flags)) {
        return false;
    }
    return (left.sa_flags & SA_SIGINFO) != 0 ? left.sa_sigaction == right.sa_sigaction
                                             : left.sa_handler == right.sa_handler;
}

/// The bytes of a `sigset_t` that hold signals 1 to 64, all the system reads or writes of one.
constexpr std::size_t mask_bytes = (NSIG - 1) / 8;
static_assert(mask_bytes <= sizeof(sigset_t));

/// Compares two masks by their bytes, as they are compared after every check: a `sigismember` per signal
/// cost more than the system call that fetched the mask.
bool same_mask(const sigset_t& left, const sigset_t& right) noexcept {
    return std::memcmp(&left, &right, mask_bytes) == 0;
}

} // namespace

struct Supervisor::Saved {
    /// A signal the runner installed its handler for, and what was there before.
    struct Installed {
        int number = 0;
        struct sigaction ours {};
        struct sigaction previous {};
    };
    std::vector<Installed> installed;
    std::terminate_handler terminate = nullptr;
    Pipe interrupts;
    /// Open while a caller watches children.
    Pipe children;
    struct sigaction child_previous {};
    sigset_t watcher_mask{};

    /// Returns whether the handling of `entry`'s signal is no longer the runner's (one system call).
    [[nodiscard]] static bool changed(const Installed& entry) noexcept {
        struct sigaction now {};
        return ::sigaction(entry.number, nullptr, &now) == 0 && !same_action(now, entry.ours);
    }

    void install(int number, Role role) {
        Installed& entry = installed.emplace_back(Installed{.number = number, .ours = action_for(role)});
        ::sigaction(number, &entry.ours, &entry.previous);
    }
};

void bind_worker(WorkerSlot* slot) noexcept {
    if (bind_slot(slot) != nullptr && slot == nullptr && own_mask_known) {
        // The interrupts a check raised at its own thread wait, blocked, for it alone: they reach neither
        // the check's handler nor the watch.
        const timespec no_wait{};
        int taken = 0;
        while ((taken = ::sigtimedwait(&taken_interrupts, nullptr, &no_wait)) > 0) {
            on_interrupt(taken);
        }
    }
    if (slot != nullptr && runner_mask_known.load()) {
        own_mask = runner_mask;
        own_mask_known = ::pthread_sigmask(SIG_SETMASK, &runner_mask, nullptr) == 0;
    } else if (slot != nullptr) {
        own_mask_known = ::pthread_sigmask(SIG_BLOCK, nullptr, &own_mask) == 0;
    }
}

Supervisor::Supervisor(const Console& console, std::span<const Check* const> selected) : saved_(new Saved) {
    register_once();
    sigemptyset(&runner_mask);
    runner_mask_known.store(::pthread_sigmask(SIG_BLOCK, nullptr, &runner_mask) == 0);
    interrupts.store(0);
    reported_interrupts.store(0);
    last_interrupt_signal.store(0);
    repeats_counted.store(false);
    // Open before the handlers are, so that no interrupt finds nothing to wake.
    saved_->interrupts = open_wake_pipe();
    interrupt_wake.store(saved_->interrupts.write.get());
    prepare_the_end(console.err_descriptor(), selected);
    set_run_phase(RunPhase::Running);
    sigemptyset(&taken_interrupts);
    sigemptyset(&added_interrupts);
    for (const HandledSignal& handled : handled_signals) {
        if (!handled.always && !is_default(handled.number)) {
            continue;
        }
        if (handled.role == Role::Interrupt) {
            sigaddset(&taken_interrupts, handled.number);
            if (sigismember(&runner_mask, handled.number) == 0) {
                sigaddset(&added_interrupts, handled.number);
            }
        }
        saved_->install(handled.number, handled.role);
    }
    // The workers, and so every thread a check starts, block the interrupts, and the watch reads them from
    // a signalfd: a check's own handler or ignoring disposition never takes one meant for the run, and a
    // sanitizer that holds a handled signal until the thread's next intercepted call never sits on one.
    sigorset(&runner_mask, &runner_mask, &taken_interrupts);
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        if (is_default(number)) {
            saved_->install(number, Role::Crash);
        }
    }
    saved_->terminate = std::set_terminate(&end_on_terminate);
}

Supervisor::~Supervisor() {
    stop_watching_children();
    std::set_terminate(saved_->terminate);
    for (const Saved::Installed& entry : std::views::reverse(saved_->installed)) {
        ::sigaction(entry.number, &entry.previous, nullptr);
    }
    interrupt_wake.store(-1);
    sigemptyset(&added_interrupts);
    saved_->interrupts = Pipe{};
    set_run_phase(RunPhase::Ended);
    std::vector<std::string> late = take_stray_failures();
    const int descriptor = forget_the_end();
    delete saved_;
    // An interrupt after the report said the run's result: the run was stopped all the same.
    if (interrupts.load() > reported_interrupts.load()) {
        late.emplace_back("error: the run was interrupted\n");
    }
    if (!late.empty()) {
        // The report is out and claims a result that these failures contradict.
        claim_the_end();
        for (const std::string& line : late) {
            static_cast<void>(write_all(writable_descriptor(descriptor), line));
        }
        std::fflush(stdout);
        ::_exit(exit_failure);
    }
}

// The supervisor's state is the process's own, but it is reached through the one live supervisor, so that
// nothing can touch it outside a run.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
void Supervisor::track_progress(const std::atomic<std::size_t>* next) noexcept {
    track_end_progress(next);
}

void Supervisor::checks_finished() noexcept {
    set_run_phase(RunPhase::Finishing);
}

int Supervisor::interrupt_descriptor() const noexcept {
    return saved_->interrupts.read.get();
}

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

int Supervisor::watch_children() noexcept {
    if (saved_->children.read.open()) {
        return saved_->children.read.get();
    }
    saved_->children = open_wake_pipe();
    if (!saved_->children.read.open()) {
        return -1;
    }
    child_wake.store(saved_->children.write.get());
    struct sigaction action {};
    action.sa_handler = &on_child_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &action, &saved_->child_previous);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (const int number : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&unblocked, number);
    }
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, &saved_->watcher_mask);
    return saved_->children.read.get();
}

void Supervisor::stop_watching_children() noexcept {
    if (!saved_->children.read.open()) {
        return;
    }
    ::sigaction(SIGCHLD, &saved_->child_previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_->watcher_mask, nullptr);
    child_wake.store(-1);
    saved_->children = Pipe{};
}

std::string Supervisor::restore_after_check(bool handling) const {
    std::string notes;
    if (own_mask_known) {
        // One call both puts the runner's mask back and tells whether the check had changed it.
        sigset_t before{};
        if (::pthread_sigmask(SIG_SETMASK, &own_mask, &before) == 0 && !same_mask(before, own_mask)) {
            notes += "note: check changed its thread's signal mask; the runner put it back\n";
        }
    }
    std::string changed;
    for (const Saved::Installed& entry : saved_->installed) {
        if (handling && Saved::changed(entry)) {
            ::sigaction(entry.number, &entry.ours, nullptr);
            changed += (changed.empty() ? "" : ", ") + signal_name(entry.number);
        }
    }
    if (!changed.empty()) {
        notes += "note: check changed the handling of " + changed + "; the runner put it back\n";
    }
    return notes;
}

bool Supervisor::handling_changed(int number) const noexcept {
    const auto entry = std::ranges::find(saved_->installed, number, &Saved::Installed::number);
    return entry != saved_->installed.end() && Saved::changed(*entry);
}
// NOLINTEND(readability-convert-member-functions-to-static)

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
    const struct sigaction ours = action_for(Role::Interrupt);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&taken_interrupts, number) == 1) {
            ::sigaction(number, &ours, nullptr);
        }
    }
    take_interrupts_here();
}

// `pthread_sigmask` fails only on a bad `how`.
InterruptsElsewhere::InterruptsElsewhere() noexcept {
    ::pthread_sigmask(SIG_BLOCK, &taken_interrupts, &previous_);
}

InterruptsElsewhere::~InterruptsElsewhere() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void own_the_process() noexcept {
    register_once();
    bind_worker(&worker_slot(slot_count - 1));
}

} // namespace harness::detail
