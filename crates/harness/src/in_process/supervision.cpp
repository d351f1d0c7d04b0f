#include "in_process/supervision.hpp"

#include "harness/failure.hpp"
#include "harness/run.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"
#include "text/exception.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace harness::detail {

namespace {

enum class Phase : std::uint8_t {
    Idle,
    Running,
    Finishing,
    Ended,
};

std::array<WorkerSlot, slot_count> slots;
/// One past the highest worker slot (the calling thread's aside) that a thread was ever bound to.
std::atomic<std::size_t> worker_slots_bound{0};
thread_local WorkerSlot* own_slot = nullptr;
thread_local const Check* own_check = nullptr;
thread_local CheckRecord* own_record = nullptr;
/// The signal mask the runner gave the calling worker thread, put back after each of its checks.
thread_local sigset_t own_mask;
thread_local bool own_mask_known = false;
/// The signal mask of the thread that created the supervisor, which every worker runs its checks with.
sigset_t runner_mask;
std::atomic<bool> runner_mask_known{false};

std::atomic<Phase> phase{Phase::Idle};
std::atomic<int> error_descriptor{STDERR_FILENO};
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
/// The writing end of the pipe SIGCHLD wakes while a caller watches children.
std::atomic<int> child_wake{-1};
std::atomic<int> reported_interrupts{0};
std::atomic<bool> forked{false};
/// How many threads that run no check are handing a failure to the running checks' records; with the
/// sequentially consistent store of a slot's record, it lets a check's scope end without a lock.
std::atomic<int> delivering{0};
/// The thread (its system ID) that writes the line that ends the process; 0 while none does.
std::atomic<pid_t> ending_thread{0};
/// Handlers past their look at the phase, which write through the runner's descriptors and then end the
/// process: the supervisor waits for them before the run's descriptors close under them.
std::atomic<int> writers_in_flight{0};
std::atomic<const std::atomic<std::size_t>*> progress{nullptr};
std::atomic<const Check* const*> selected_checks{nullptr};
std::atomic<std::size_t> selected_count{0};
/// The selected checks' names, each quoted and escaped as in the reports, back to back: name `i` ends at
/// `prepared_ends[i]` and starts where name `i - 1` ends.
std::atomic<const char*> prepared_text{nullptr};
std::atomic<const std::size_t*> prepared_ends{nullptr};

/// The failures noted on threads without a check; it is never destroyed, since a leftover thread may
/// fail while the process's statics are torn down.
struct StrayFailures {
    std::mutex mutex;
    std::vector<std::string> lines;
};

StrayFailures& strays() {
    static auto* const shared = new StrayFailures;
    return *shared;
}

/// What the runner does with a signal it handles.
enum class Role : std::uint8_t {
    Crash,      ///< Names the running checks and ends the process.
    Interrupt,  ///< Counts it and wakes the watchdog, which ends the run with a partial report.
    BrokenPipe, ///< Drops it, so that the failed write returns an error.
};

/// A signal the runner handles, with the text its crash line shows.
struct HandledSignal {
    int number;
    Role role;
    /// Whether the runner takes it over whatever handles it at the start, rather than only from the default.
    bool always;
    std::string_view text;
};

constexpr std::array handled_signals{
    HandledSignal{
        .number = SIGSEGV, .role = Role::Crash, .always = true, .text = "SIGSEGV (segmentation fault)"},
    HandledSignal{.number = SIGBUS, .role = Role::Crash, .always = true, .text = "SIGBUS (bus error)"},
    HandledSignal{
        .number = SIGFPE, .role = Role::Crash, .always = true, .text = "SIGFPE (arithmetic exception)"},
    HandledSignal{
        .number = SIGILL, .role = Role::Crash, .always = true, .text = "SIGILL (illegal instruction)"},
    HandledSignal{.number = SIGABRT, .role = Role::Crash, .always = true, .text = "SIGABRT (abort)"},
    // The other signals whose default action ends the process: a handler or an ignoring disposition that
    // is already there (a sanitizer's, a profiler's, `nohup`) is left alone.
    HandledSignal{.number = SIGALRM, .role = Role::Crash, .always = false, .text = "SIGALRM (alarm clock)"},
    HandledSignal{
        .number = SIGUSR1, .role = Role::Crash, .always = false, .text = "SIGUSR1 (user-defined signal 1)"},
    HandledSignal{
        .number = SIGUSR2, .role = Role::Crash, .always = false, .text = "SIGUSR2 (user-defined signal 2)"},
    HandledSignal{.number = SIGVTALRM,
                  .role = Role::Crash,
                  .always = false,
                  .text = "SIGVTALRM (virtual timer expired)"},
    HandledSignal{
        .number = SIGPROF, .role = Role::Crash, .always = false, .text = "SIGPROF (profiling timer expired)"},
    HandledSignal{
        .number = SIGXCPU, .role = Role::Crash, .always = false, .text = "SIGXCPU (CPU time limit exceeded)"},
    HandledSignal{.number = SIGXFSZ,
                  .role = Role::Crash,
                  .always = false,
                  .text = "SIGXFSZ (file size limit exceeded)"},
    HandledSignal{.number = SIGSYS, .role = Role::Crash, .always = false, .text = "SIGSYS (bad system call)"},
    HandledSignal{.number = SIGTRAP,
                  .role = Role::Crash,
                  .always = false,
                  .text = "SIGTRAP (trace or breakpoint trap)"},
    HandledSignal{.number = SIGQUIT, .role = Role::Crash, .always = false, .text = "SIGQUIT (quit)"},
    HandledSignal{.number = SIGIO, .role = Role::Crash, .always = false, .text = "SIGIO (I/O possible)"},
    HandledSignal{.number = SIGPWR, .role = Role::Crash, .always = false, .text = "SIGPWR (power failure)"},
    HandledSignal{
        .number = SIGSTKFLT, .role = Role::Crash, .always = false, .text = "SIGSTKFLT (stack fault)"},
    HandledSignal{.number = SIGINT, .role = Role::Interrupt, .always = true, .text = "SIGINT"},
    HandledSignal{.number = SIGTERM, .role = Role::Interrupt, .always = true, .text = "SIGTERM"},
    HandledSignal{.number = SIGHUP, .role = Role::Interrupt, .always = false, .text = "SIGHUP"},
    HandledSignal{.number = SIGPIPE, .role = Role::BrokenPipe, .always = true, .text = "SIGPIPE"},
};

/// The most signals the runner can handle: the table and every real-time signal.
constexpr std::size_t max_handled = handled_signals.size() + 64;

/// The flags whose change alters what a handler does.
constexpr auto compared_flags =
    static_cast<unsigned>(SA_SIGINFO | SA_ONSTACK | SA_RESTART | SA_NODEFER) | SA_RESETHAND;

constexpr std::size_t alternate_stack_size = std::size_t{64} * 1024;

/// Writes a line piece by piece with `write` alone, so that it may run in a signal handler.
class RawWriter {
public:
    explicit RawWriter(int descriptor) noexcept : descriptor_(writable_descriptor(descriptor)) {}
    RawWriter(const RawWriter&) = delete;
    RawWriter& operator=(const RawWriter&) = delete;
    RawWriter(RawWriter&&) = delete;
    RawWriter& operator=(RawWriter&&) = delete;
    ~RawWriter() { flush(); }

    void add(std::string_view text) noexcept {
        for (const char character : text) {
            put(character);
        }
    }

    /// Adds `number` in decimal digits.
    void add_number(unsigned number) noexcept {
        constexpr unsigned base = 10;
        std::array<char, 12> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + (number % base));
            number /= base;
        } while (number != 0 && count < digits.size());
        while (count > 0) {
            put(digits[--count]);
        }
    }

    void flush() noexcept {
        static_cast<void>(write_all(descriptor_, std::string_view(buffer_.data(), used_)));
        used_ = 0;
    }

private:
    void put(char character) noexcept {
        if (used_ == buffer_.size()) {
            flush();
        }
        buffer_[used_++] = character;
    }

    int descriptor_;
    std::array<char, 1024> buffer_{};
    std::size_t used_ = 0;
};

/// Adds the quoted name of the selected check at `index`, as prepared when the supervisor was created.
void add_prepared(RawWriter& writer, std::size_t index) noexcept {
    const char* text = prepared_text.load();
    const std::size_t* ends = prepared_ends.load();
    if (text == nullptr || ends == nullptr || index >= selected_count.load()) {
        writer.add("(a check outside the selection)");
        return;
    }
    const std::size_t start = index == 0 ? 0 : ends[index - 1];
    writer.add(std::string_view(text + start, ends[index] - start));
}

/// Adds the prepared quoted name of `check`, found among the selected checks.
void add_name(RawWriter& writer, const Check* check) noexcept {
    const Check* const* checks = selected_checks.load();
    const std::size_t count = selected_count.load();
    std::size_t index = 0;
    // A search in the table, which costs nothing while the run goes well and reads memory alone.
    while (checks != nullptr && index < count && checks[index] != check) {
        ++index;
    }
    add_prepared(writer, checks == nullptr ? count : index);
}

/// Adds the running checks (`check 'a'`, `checks 'a', 'b'`) and returns whether any runs.
bool add_running(RawWriter& writer) noexcept {
    std::size_t count = 0;
    for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
        if (slots[index].check.load(std::memory_order_relaxed) != nullptr) {
            ++count;
        }
    }
    if (count == 0) {
        return false;
    }
    writer.add(count == 1 ? "check " : "checks ");
    const char* separator = "";
    for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
        if (const Check* check = slots[index].check.load(std::memory_order_relaxed)) {
            writer.add(separator);
            add_name(writer, check);
            separator = ", ";
        }
    }
    return true;
}

/// Adds where the run stands for a thread that runs no check: ` while check 'a' ran`, ...
void add_whereabouts(RawWriter& writer) noexcept {
    if (phase.load() == Phase::Finishing) {
        writer.add(" after the last check finished");
        return;
    }
    writer.add(" while ");
    if (add_running(writer)) {
        writer.add(" ran");
    } else {
        writer.add("no check ran");
    }
}

/// Adds a line listing the selected checks that were never handed out, if there are any.
void add_not_run(RawWriter& writer) noexcept {
    const std::atomic<std::size_t>* next = progress.load();
    const Check* const* checks = selected_checks.load();
    const std::size_t count = selected_count.load();
    if (next == nullptr || checks == nullptr) {
        return;
    }
    const std::size_t first = next->load();
    if (first >= count) {
        return;
    }
    writer.add("note: not run: ");
    for (std::size_t index = first; index < count; ++index) {
        writer.add(index == first ? "" : ", ");
        add_prepared(writer, index);
    }
    writer.add("\n");
}

/// Adds the signal's name (`SIGSEGV (segmentation fault)`, `SIGRTMIN+3 (real-time signal)`).
void add_signal(RawWriter& writer, int signal) noexcept {
    for (const HandledSignal& handled : handled_signals) {
        if (handled.number == signal) {
            writer.add(handled.text);
            return;
        }
    }
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
        if (signal == SIGRTMAX) {
            writer.add("SIGRTMAX");
        } else {
            writer.add("SIGRTMIN");
            if (signal > SIGRTMIN) {
                writer.add("+");
                writer.add_number(static_cast<unsigned>(signal - SIGRTMIN));
            }
        }
        writer.add(" (real-time signal)");
        return;
    }
    writer.add("signal ");
    writer.add_number(static_cast<unsigned>(signal));
}

/// Returns the signal's name for a note: `SIGUSR1`, `SIGRTMIN+3`.
std::string signal_name(int signal) {
    for (const HandledSignal& handled : handled_signals) {
        if (handled.number == signal) {
            return std::string(handled.text.substr(0, handled.text.find(' ')));
        }
    }
    if (signal == SIGRTMAX) {
        return "SIGRTMAX";
    }
    return signal == SIGRTMIN ? std::string("SIGRTMIN") : "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
}

/// How long, in milliseconds, a thread that would end the process waits for the one already ending it,
/// should that one's write be stuck.
constexpr int end_wait_ms = 5000;

/// Makes the calling thread the one that writes the line that ends the process, and returns. When another
/// thread is already ending it (two checks crashing at once), waits for that one's `_exit`, so that no
/// second `_exit` cuts its line short, and ends the process itself only if that never comes. The thread
/// that ends the process may claim again (a handler that interrupts its own end). Async-signal-safe.
void claim_the_end() noexcept {
    const pid_t self = ::gettid();
    pid_t ending = 0;
    if (ending_thread.compare_exchange_strong(ending, self) || ending == self) {
        return;
    }
    constexpr timespec slice{.tv_sec = 0, .tv_nsec = 1'000'000};
    for (int waited = 0; waited < end_wait_ms; ++waited) {
        ::nanosleep(&slice, nullptr);
    }
    ::_exit(exit_failure);
}

/// Writes the line naming what crashed (`signal`, or `what` when it is 0) and the checks not run, then ends
/// the process.
[[noreturn]] void die_naming(int signal, std::string_view what, std::string_view detail) noexcept {
    writers_in_flight.fetch_add(1);
    claim_the_end();
    // The results the output still holds are the earlier checks' and come before this line.
    write_held_output_in_handler();
    {
        RawWriter writer(error_descriptor.load());
        const auto add_what = [&] {
            if (signal != 0) {
                add_signal(writer, signal);
            } else {
                writer.add(what);
            }
        };
        writer.add("error: ");
        if (own_check != nullptr) {
            writer.add("check ");
            add_name(writer, own_check);
            writer.add(" crashed: ");
            add_what();
        } else {
            add_what();
            writer.add(" on a thread that runs no check,");
            add_whereabouts(writer);
        }
        writer.add("\n");
        if (!detail.empty()) {
            writer.add(detail);
            writer.add("\n");
        }
        add_not_run(writer);
    }
    ::_exit(exit_failure);
}

extern "C" void on_fatal_signal(int signal) {
    if (forked.load()) {
        // A check's child keeps the signal's usual ending.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    die_naming(signal, {}, {});
}

/// Ends the run at once, on a repeated SIGINT, with a line that says so.
[[noreturn]] void end_at_once() noexcept {
    writers_in_flight.fetch_add(1);
    claim_the_end();
    {
        RawWriter writer(error_descriptor.load());
        writer.add("error: the run was interrupted again and ends at once\n");
    }
    ::_exit(exit_failure);
}

extern "C" void on_interrupt(int signal) {
    if (forked.load()) {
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

extern "C" void on_child_signal(int /*signal*/) {
    const int saved_errno = errno;
    // A full pipe already holds a wake-up; the waiting loop then looks at every child anyway.
    if (const int descriptor = child_wake.load(); descriptor >= 0) {
        const char byte = 'c';
        static_cast<void>(::write(descriptor, &byte, 1));
    }
    errno = saved_errno;
}

extern "C" void on_broken_pipe(int /*signal*/) {}

[[noreturn]] void on_terminate() noexcept {
    if (forked.load()) {
        std::abort();
    }
    std::string detail;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const AssertionFailure& failure) {
            detail = failure.report();
        } catch (...) {
            // On one line and within the bound, like every text a check gave.
            detail = "threw " + current_exception_text();
        }
    }
    die_naming(0, "std::terminate", detail);
}

void on_exit_call() {
    // Counted before the phase is read, so that either this call sees the run ended or the supervisor sees
    // this call and waits for its line.
    writers_in_flight.fetch_add(1);
    const Phase now = phase.load();
    if (forked.load() || (now != Phase::Running && now != Phase::Finishing)) {
        writers_in_flight.fetch_sub(1);
        return;
    }
    claim_the_end();
    write_held_output_in_handler();
    RawWriter writer(error_descriptor.load());
    writer.add("error: ");
    if (own_check != nullptr) {
        writer.add("check ");
        add_name(writer, own_check);
        writer.add(" ended the process\n");
    } else if (now == Phase::Finishing) {
        writer.add("a thread ended the process after the last check finished\n");
    } else {
        writer.add("a thread ended the process while ");
        if (add_running(writer)) {
            writer.add(" ran\n");
        } else {
            writer.add("no check ran\n");
        }
    }
    writer.flush();
    ::_exit(exit_failure);
}

extern "C" void on_fork_child() {
    forked.store(true);
    // A process the check starts, and what it runs, takes the interrupts as it would outside the runner.
    ::pthread_sigmask(SIG_UNBLOCK, &added_interrupts, nullptr);
}

void register_once() {
    static const bool registered = [] {
        static_cast<void>(std::atexit(&on_exit_call));
        static_cast<void>(std::at_quick_exit(&on_exit_call));
        static_cast<void>(::pthread_atfork(nullptr, nullptr, &on_fork_child));
        static_cast<void>(strays());
        return true;
    }();
    static_cast<void>(registered);
}

/// Returns the runner's handling of a signal of `role`.
struct sigaction action_for(Role role) noexcept {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (role) {
    case Role::Crash:
        action.sa_handler = &on_fatal_signal;
        // A stack overflow still reaches the handler on the worker's alternate stack.
        action.sa_flags = SA_ONSTACK;
        break;
    case Role::Interrupt:
        action.sa_handler = &on_interrupt;
        action.sa_flags = SA_RESTART;
        break;
    case Role::BrokenPipe:
        action.sa_handler = &on_broken_pipe;
        action.sa_flags = SA_RESTART;
        break;
    }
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

/// Returns whether two masks block the same signals; the bytes past the system's signals may differ.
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
    /// One signal the runner installed its handler for, that handler and what was there before.
    struct Installed {
        int number = 0;
        struct sigaction ours {};
        struct sigaction previous {};
    };
    std::array<Installed, max_handled> installed{};
    std::size_t installed_count = 0;
    std::terminate_handler terminate = nullptr;
    std::string names;
    std::vector<std::size_t> name_ends;
    int interrupt_read = -1;
    int interrupt_write = -1;
    int child_read = -1;
    int child_write = -1;
    bool watching_children = false;
    struct sigaction child_previous {};
    sigset_t watcher_mask{};

    void install(int number, Role role) noexcept {
        Installed& entry = installed[installed_count++];
        entry.number = number;
        entry.ours = action_for(role);
        ::sigaction(number, &entry.ours, &entry.previous);
    }
};

namespace {

sigset_t interrupt_signals() noexcept {
    return taken_interrupts;
}

/// Counts the interrupts that wait, blocked, for the calling thread alone: one that a check raised at its
/// own thread (`raise`) reaches neither the check's handler nor the watch.
void take_own_interrupts() noexcept {
    const sigset_t interrupts_only = interrupt_signals();
    const timespec no_wait{};
    int taken = 0;
    while ((taken = ::sigtimedwait(&interrupts_only, nullptr, &no_wait)) > 0) {
        take_read_interrupt(taken);
    }
}

} // namespace

WorkerSlot& worker_slot(std::size_t index) noexcept {
    return slots[index];
}

std::size_t first_bound_slot() noexcept {
    return worker_slots_bound.load() > 0 ? 0 : slot_count - 1;
}

std::size_t next_bound_slot(std::size_t index) noexcept {
    if (index + 1 < worker_slots_bound.load()) {
        return index + 1;
    }
    return index < slot_count - 1 ? slot_count - 1 : slot_count;
}

void bind_worker(WorkerSlot* slot) noexcept {
    if (slot == nullptr && own_slot != nullptr && own_mask_known) {
        take_own_interrupts();
    }
    own_slot = slot;
    if (slot != nullptr) {
        if (const auto index = static_cast<std::size_t>(slot - slots.data()); index < slot_count - 1) {
            std::size_t bound = worker_slots_bound.load();
            while (bound <= index && !worker_slots_bound.compare_exchange_weak(bound, index + 1)) {
            }
        }
        sigemptyset(&own_mask);
        own_mask_known = runner_mask_known.load()
                             ? ::pthread_sigmask(SIG_SETMASK, &runner_mask, &own_mask) == 0
                             : ::pthread_sigmask(SIG_BLOCK, nullptr, &own_mask) == 0;
        if (own_mask_known && runner_mask_known.load()) {
            own_mask = runner_mask;
        }
    }
}

int open_interrupt_reader() noexcept {
    const sigset_t interrupts_only = interrupt_signals();
    return move_high(::signalfd(-1, &interrupts_only, SFD_CLOEXEC | SFD_NONBLOCK));
}

void take_read_interrupt(int signal) noexcept {
    on_interrupt(signal);
}

void take_interrupts_here() noexcept {
    const sigset_t interrupts_only = interrupt_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &interrupts_only, nullptr);
}

void take_interrupts_by_handler() noexcept {
    const struct sigaction ours = action_for(Role::Interrupt);
    for (const HandledSignal& handled : handled_signals) {
        if (handled.role == Role::Interrupt && sigismember(&taken_interrupts, handled.number) == 1) {
            ::sigaction(handled.number, &ours, nullptr);
        }
    }
    take_interrupts_here();
}

InterruptsElsewhere::InterruptsElsewhere() noexcept {
    const sigset_t interrupts_only = interrupt_signals();
    changed_ = ::pthread_sigmask(SIG_BLOCK, &interrupts_only, &previous_) == 0;
}

InterruptsElsewhere::~InterruptsElsewhere() {
    if (changed_) {
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
}

Supervisor::Supervisor(const Console& console, std::span<const Check* const> selected) : saved_(new Saved) {
    register_once();
    // The interrupts the runner takes: SIGHUP only from its default, so that `nohup` keeps it ignored.
    sigemptyset(&taken_interrupts);
    for (const HandledSignal& handled : handled_signals) {
        if (handled.role == Role::Interrupt && (handled.always || is_default(handled.number))) {
            sigaddset(&taken_interrupts, handled.number);
        }
    }
    sigemptyset(&runner_mask);
    runner_mask_known.store(::pthread_sigmask(SIG_BLOCK, nullptr, &runner_mask) == 0);
    sigemptyset(&added_interrupts);
    for (int number = 1; number <= SIGRTMAX; ++number) {
        if (sigismember(&taken_interrupts, number) == 1 && sigismember(&runner_mask, number) == 0) {
            sigaddset(&added_interrupts, number);
        }
    }
    // The workers, and so every thread a check starts, block the interrupts, and the watch reads them from
    // a signalfd: a check's own handler or ignoring disposition never takes one meant for the run, and a
    // sanitizer that holds a handled signal until the thread's next intercepted call never sits on one.
    sigorset(&runner_mask, &runner_mask, &taken_interrupts);
    // The names the handlers write, escaped now: a handler may neither allocate nor decode UTF-8.
    saved_->name_ends.reserve(selected.size());
    for (const Check* check : selected) {
        saved_->names += quoted(check->name);
        saved_->name_ends.push_back(saved_->names.size());
    }
    prepared_text.store(saved_->names.data());
    prepared_ends.store(saved_->name_ends.data());
    error_descriptor.store(console.err_descriptor());
    selected_checks.store(selected.data());
    selected_count.store(selected.size());
    progress.store(nullptr);
    interrupts.store(0);
    last_interrupt_signal.store(0);
    repeats_counted.store(false);
    reported_interrupts.store(0);
    ending_thread.store(0);
    writers_in_flight.store(0);
    {
        const std::scoped_lock lock(strays().mutex);
        phase.store(Phase::Running);
    }
    // Open before the handlers are, so that no interrupt finds nothing to wake.
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
        saved_->interrupt_read = move_high(ends[0]);
        saved_->interrupt_write = move_high(ends[1]);
    }
    interrupt_wake.store(saved_->interrupt_write);
    for (const HandledSignal& handled : handled_signals) {
        if (handled.always || is_default(handled.number)) {
            saved_->install(handled.number, handled.role);
        }
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        if (is_default(number)) {
            saved_->install(number, Role::Crash);
        }
    }
    saved_->terminate = std::set_terminate(&on_terminate);
}

Supervisor::~Supervisor() {
    stop_watching_children();
    std::set_terminate(saved_->terminate);
    for (std::size_t index = saved_->installed_count; index > 0; --index) {
        const Saved::Installed& entry = saved_->installed[index - 1];
        ::sigaction(entry.number, &entry.previous, nullptr);
    }
    interrupt_wake.store(-1);
    sigemptyset(&added_interrupts);
    for (const int descriptor : {saved_->interrupt_read, saved_->interrupt_write}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    std::vector<std::string> late;
    {
        const std::scoped_lock lock(strays().mutex);
        phase.store(Phase::Ended);
        late = std::exchange(strays().lines, {});
    }
    // A thread that ended the process as the run finished is writing its line and will end the process:
    // the runner's descriptors stay open for it (within reason, should its write be stuck).
    constexpr auto writer_grace = std::chrono::seconds(5);
    const auto give_up = std::chrono::steady_clock::now() + writer_grace;
    while (writers_in_flight.load() > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    progress.store(nullptr);
    selected_checks.store(nullptr);
    prepared_text.store(nullptr);
    prepared_ends.store(nullptr);
    delete saved_;
    // The runner's own copy closes with the run; what fails later can still reach the standard error.
    const int descriptor = error_descriptor.exchange(STDERR_FILENO);
    // An interrupt after the report said the run's result: the run was stopped all the same.
    if (interrupts.load() > reported_interrupts.load()) {
        late.emplace_back("error: the run was interrupted\n");
    }
    if (!late.empty()) {
        // The report is out and claims a result that these failures contradict.
        claim_the_end();
        RawWriter writer(descriptor);
        for (const std::string& line : late) {
            writer.add(line);
        }
        writer.flush();
        std::fflush(stdout);
        ::_exit(exit_failure);
    }
}

// The supervisor's state is the process's own, but it is reached through the one live supervisor, so that
// nothing can touch it outside a run.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
void Supervisor::track_progress(const std::atomic<std::size_t>* next) noexcept {
    progress.store(next);
}

void Supervisor::checks_finished() noexcept {
    const std::scoped_lock lock(strays().mutex);
    phase.store(Phase::Finishing);
}

bool Supervisor::interrupted() const noexcept {
    return interrupts.load() > 0;
}

bool Supervisor::take_interrupted() noexcept {
    const int count = interrupts.load();
    reported_interrupts.store(count);
    return count > 0;
}

int Supervisor::interrupt_descriptor() const noexcept {
    return saved_->interrupt_read;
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
    if (saved_->watching_children) {
        return saved_->child_read;
    }
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    saved_->child_read = move_high(ends[0]);
    saved_->child_write = move_high(ends[1]);
    child_wake.store(saved_->child_write);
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
    saved_->watching_children = true;
    return saved_->child_read;
}

void Supervisor::stop_watching_children() noexcept {
    if (!saved_->watching_children) {
        return;
    }
    saved_->watching_children = false;
    ::sigaction(SIGCHLD, &saved_->child_previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &saved_->watcher_mask, nullptr);
    child_wake.store(-1);
    for (int* descriptor : {&saved_->child_read, &saved_->child_write}) {
        if (*descriptor >= 0) {
            ::close(*descriptor);
            *descriptor = -1;
        }
    }
}

std::string Supervisor::restore_after_check(bool handling) const {
    std::string notes;
    if (own_mask_known) {
        // One call both puts the runner's mask back and tells whether the check had changed it.
        sigset_t before;
        sigemptyset(&before);
        if (::pthread_sigmask(SIG_SETMASK, &own_mask, &before) == 0 && !same_mask(before, own_mask)) {
            notes += "note: check changed its thread's signal mask; the runner put it back\n";
        }
    }
    std::string changed;
    for (std::size_t index = 0; handling && index < saved_->installed_count; ++index) {
        const Saved::Installed& entry = saved_->installed[index];
        struct sigaction now {};
        if (::sigaction(entry.number, nullptr, &now) != 0 || same_action(now, entry.ours)) {
            continue;
        }
        ::sigaction(entry.number, &entry.ours, nullptr);
        changed += (changed.empty() ? "" : ", ") + signal_name(entry.number);
    }
    if (!changed.empty()) {
        notes += "note: check changed the handling of " + changed + "; the runner put it back\n";
    }
    return notes;
}

bool Supervisor::handling_changed(int number) const noexcept {
    for (std::size_t index = 0; index < saved_->installed_count; ++index) {
        const Saved::Installed& entry = saved_->installed[index];
        if (entry.number == number) {
            struct sigaction now {};
            return ::sigaction(number, nullptr, &now) == 0 && !same_action(now, entry.ours);
        }
    }
    return false;
}
// NOLINTEND(readability-convert-member-functions-to-static)

AlternateStack::AlternateStack() noexcept : memory_(std::malloc(alternate_stack_size)) {
    if (memory_ == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = alternate_stack_size;
    if (::sigaltstack(&stack, &previous_) != 0) {
        std::free(memory_);
        memory_ = nullptr;
    }
}

AlternateStack::~AlternateStack() {
    if (memory_ == nullptr) {
        return;
    }
    if ((previous_.ss_flags & SS_DISABLE) != 0) {
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        ::sigaltstack(&disabled, nullptr);
    } else {
        ::sigaltstack(&previous_, nullptr);
    }
    std::free(memory_);
}

CheckScope::CheckScope(const Check& check, CheckRecord& record) noexcept
    : previous_record_(own_record), previous_check_(own_check) {
    own_record = &record;
    own_check = &check;
    if (own_slot != nullptr) {
        own_slot->started.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                std::memory_order_relaxed);
        own_slot->record.store(&record, std::memory_order_release);
        own_slot->check.store(&check, std::memory_order_release);
    }
}

CheckScope::~CheckScope() {
    if (own_slot != nullptr) {
        own_slot->check.store(previous_check_, std::memory_order_relaxed);
        // Either a thread handing over a failure sees the record gone, or this sees it at work and waits
        // for it under the lock it holds: the record is the check's alone afterwards.
        own_slot->record.store(previous_record_, std::memory_order_seq_cst);
        if (delivering.load(std::memory_order_seq_cst) != 0) {
            const std::scoped_lock lock(strays().mutex);
        }
    }
    own_record = previous_record_;
    own_check = previous_check_;
}

namespace {

/// Hands `failure`, noted on a thread that runs no check, to the record of every check running in a slot;
/// returns whether one was. Called with the lock of the stray failures held.
bool hand_to_running_checks(const AssertionFailure& failure) {
    struct Delivering {
        Delivering() noexcept { delivering.fetch_add(1, std::memory_order_seq_cst); }
        ~Delivering() { delivering.fetch_sub(1, std::memory_order_seq_cst); }
        Delivering(const Delivering&) = delete;
        Delivering& operator=(const Delivering&) = delete;
        Delivering(Delivering&&) = delete;
        Delivering& operator=(Delivering&&) = delete;
    };
    const Delivering at_work;
    std::vector<CheckRecord*> records;
    std::string names;
    for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
        if (CheckRecord* record = slots[index].record.load(std::memory_order_seq_cst)) {
            records.push_back(record);
            if (const Check* check = slots[index].check.load(std::memory_order_acquire)) {
                names += (names.empty() ? "" : ", ") + quoted(check->name);
            }
        }
    }
    if (records.empty()) {
        return false;
    }
    // The one check running is taken to have started the thread. Of several, any may have: each fails,
    // so that none that may be at fault passes.
    std::string report = failure.report();
    if (records.size() > 1) {
        report += "\n  note: failed on a thread that runs no check while checks " + names +
                  " ran: it counts as a failure of each, as the runner cannot tell which started the thread; "
                  "'--test-threads 1' or '--isolate' tells them apart";
    }
    for (CheckRecord* record : records) {
        if (record->elsewhere.size() < kept_failures) {
            record->elsewhere.emplace_back(report, failure.details());
        } else {
            ++record->unkept_elsewhere;
        }
    }
    return true;
}

} // namespace

void own_the_process() noexcept {
    register_once();
    bind_worker(&slots[slot_count - 1]);
}

void note_assertion_failure(const AssertionFailure& failure, bool fatal) {
    if (own_record != nullptr) {
        // A forked child keeps its own copy of the record, which decides its exit status.
        if (own_record->ended) {
            return;
        }
        own_record->ended = fatal;
        if (own_record->failures.size() < kept_failures) {
            own_record->failures.push_back(failure);
        } else {
            ++own_record->unkept_failures;
        }
        return;
    }
    if (forked.load(std::memory_order_relaxed)) {
        return;
    }
    {
        const std::scoped_lock lock(strays().mutex);
        if (hand_to_running_checks(failure)) {
            return;
        }
    }
    if (phase.load() == Phase::Idle) {
        return;
    }
    std::string line = "error: an assertion failed on a thread that runs no check";
    if (phase.load() == Phase::Finishing || phase.load() == Phase::Ended) {
        line += " after the last check finished";
    } else if (const std::string running = running_checks_text(); !running.empty()) {
        line += " while " + running + " ran";
    } else {
        line += " while no check ran";
    }
    line += ": " + failure.report() + "\n";
    StrayFailures& shared = strays();
    const std::scoped_lock lock(shared.mutex);
    if (phase.load() == Phase::Ended) {
        claim_the_end();
        RawWriter writer(error_descriptor.load());
        writer.add(line);
        writer.flush();
        ::_exit(exit_failure);
    }
    shared.lines.push_back(std::move(line));
}

CheckRecord* running_assertion_record() noexcept {
    return own_record;
}

void note_skip(std::string_view reason) {
    if (own_record != nullptr && !own_record->skip_reason) {
        own_record->skip_reason.emplace(reason);
    }
}

std::vector<std::string> take_stray_failures() {
    StrayFailures& shared = strays();
    const std::scoped_lock lock(shared.mutex);
    return std::exchange(shared.lines, {});
}

bool in_forked_child() noexcept {
    return forked.load(std::memory_order_relaxed);
}

std::string running_checks_text() {
    std::vector<const Check*> running;
    for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
        if (const Check* check = slots[index].check.load(std::memory_order_relaxed)) {
            running.push_back(check);
        }
    }
    if (running.empty()) {
        return {};
    }
    std::string text = running.size() == 1 ? "check " : "checks ";
    for (std::size_t index = 0; index < running.size(); ++index) {
        text += (index == 0 ? "" : ", ") + quoted(running[index]->name);
    }
    return text;
}

} // namespace harness::detail
