/*
 * Turns an unexpected end of a test run into an error line and a failing exit status. Signal, exit
 * and terminate handlers take no context, so what they report lives in file-wide atomics and
 * thread-locals, filled by Supervisor, bind_worker and CheckScope. A worker thread binds its slot
 * before it opens a CheckScope, which also routes failed assertions to the check's record.
 * Failures on other threads gather in a locked list that take_stray_failures empties, with the
 * Supervisor's destructor collecting what is left.
 */
#include "supervision.hpp"

#include "descriptor.hpp"
#include "escape.hpp"
#include "harness/failure.hpp"
#include "harness/run.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace harness::detail {

namespace {

// Idle lasts until the first Supervisor is built; the constructor sets Running, checks_finished
// sets Finishing and the destructor sets Ended. A further Supervisor starts again at Running.
enum class Phase : std::uint8_t {
    Idle,
    Running,
    Finishing,
    Ended,
};

// Static storage keeps the slots at a fixed address, so a handler can scan them at any moment
// without a lock.
std::array<WorkerSlot, slot_count> slots;
thread_local WorkerSlot* own_slot = nullptr;
thread_local const Check* own_check = nullptr;
// Points to the record passed to the innermost CheckScope on this thread; null means a failed
// assertion here belongs to the run.
thread_local std::optional<AssertionFailure>* own_record = nullptr;

std::atomic<Phase> phase{Phase::Idle};
std::atomic<int> error_descriptor{STDERR_FILENO};
std::atomic<int> interrupt_descriptor{-1};
std::atomic<int> interrupts{0};
// Set in a child by the fork hook and not cleared again, so the handlers there leave the runner's
// reporting alone.
std::atomic<bool> forked{false};
std::atomic<bool> dying{false};
// Borrowed from track_progress; while it is null, add_not_run prints nothing and does not touch
// the borrowed array in selected_checks.
std::atomic<const std::atomic<std::size_t>*> progress{nullptr};
std::atomic<const Check* const*> selected_checks{nullptr};
std::atomic<std::size_t> selected_count{0};

/// The failures noted on threads without a check; it is never destroyed, since a leftover thread may
/// fail while the process's statics are torn down.
struct StrayFailures {
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The function-local static makes creation thread-safe; register_once calls this early so that the
// list exists before a run starts.
StrayFailures& strays() {
    static auto* const shared = new StrayFailures;
    return *shared;
}

constexpr std::array fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::array interrupt_signals{SIGINT, SIGTERM};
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

    // Text gathers in the fixed buffer and is written when that is full, on flush or on
    // destruction, so no memory is allocated.
    void add(std::string_view text) noexcept {
        for (const char character : text) {
            put(character);
        }
    }

    /// Adds `text` in single quotes, its control bytes, DEL, quotes and backslashes as `\xHH`.
    void add_quoted(std::string_view text) noexcept {
        constexpr std::string_view digits = "0123456789abcdef";
        constexpr unsigned char first_printable = 0x20;
        constexpr unsigned char del = 0x7f;
        constexpr unsigned nibble = 4;
        put('\'');
        for (const char character : text) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte < first_printable || byte == del || character == '\'' || character == '\\') {
                put('\\');
                put('x');
                // The high half of the byte comes first: a newline, 0x0a, becomes \x0a and a
                // single quote, 0x27, becomes \x27. Bytes from 0x80 up pass unchanged, so UTF-8
                // names stay readable.
                put(digits[byte >> nibble]);
                put(digits[byte & 0xfU]);
            } else {
                put(character);
            }
        }
        put('\'');
    }

    void flush() noexcept {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t written = ::write(descriptor_, buffer_.data() + done, used_ - done);
            // A signal may interrupt the write before a byte went out, so it is tried again; a
            // short write continues from done.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // On other errors the rest is dropped, since a handler has nowhere to report them and
            // must not loop.
            if (written <= 0) {
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        // Emptied even after a failed write, because put stores at used_ right after flushing a
        // full buffer.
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

/// Adds the running checks (`check 'a'`, `checks 'a', 'b'`) and returns whether any runs.
bool add_running(RawWriter& writer) noexcept {
    // Counting first settles "check" or "checks" without building a list, which would need memory
    // that a signal handler must not allocate.
    std::size_t count = 0;
    for (const WorkerSlot& slot : slots) {
        if (slot.check.load(std::memory_order_relaxed) != nullptr) {
            ++count;
        }
    }
    if (count == 0) {
        return false;
    }
    writer.add(count == 1 ? "check " : "checks ");
    const char* separator = "";
    for (const WorkerSlot& slot : slots) {
        if (const Check* check = slot.check.load(std::memory_order_relaxed)) {
            writer.add(separator);
            writer.add_quoted(check->name);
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
    // The counter is the index of the next check to hand out: with 5 selected and a value of 3,
    // the checks at 3 and 4 are listed. At or past the count, nothing is left to list.
    const std::size_t first = next->load();
    if (first >= count) {
        return;
    }
    writer.add("note: not run: ");
    for (std::size_t index = first; index < count; ++index) {
        writer.add(index == first ? "" : ", ");
        writer.add_quoted(checks[index]->name);
    }
    writer.add("\n");
}

// Returns only string literals, so a handler may call it.
std::string_view signal_text(int signal) noexcept {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic exception)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    default:
        return "a fatal signal";
    }
}

/// Writes the line naming what crashed with `what` and the checks not run, then ends the process.
[[noreturn]] void die_naming(std::string_view what, std::string_view detail) noexcept {
    // Only the first caller gets past this. A later entry, from another thread or from a different
    // fatal signal raised during the report, exits without a second report.
    if (dying.exchange(true)) {
        ::_exit(exit_failure);
    }
    {
        // The writer sits in an inner block so that its destructor flushes before _exit, which
        // runs no destructors.
        RawWriter writer(error_descriptor.load());
        writer.add("error: ");
        // The crashing thread's own check is named as the culprit; on a thread without one, the
        // running checks are given only as context.
        if (own_check != nullptr) {
            writer.add("check ");
            writer.add_quoted(own_check->name);
            writer.add(" crashed: ");
            writer.add(what);
        } else {
            writer.add(what);
            writer.add(" on a thread that runs no check,");
            add_whereabouts(writer);
        }
        writer.add("\n");
        // Signals pass no detail; std::terminate passes the exception's text when there was one.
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
        // The signal is blocked while its handler runs, so the raised one takes its default action
        // once this handler returns.
        std::raise(signal);
        return;
    }
    die_naming(signal_text(signal), {});
}

extern "C" void on_interrupt(int signal) {
    if (forked.load()) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    // The write below may change errno, which the interrupted code may be about to read.
    const int saved_errno = errno;
    // Both signals add to the count, but only SIGINT can end the run here: SIGTERM then SIGINT
    // ends it at once, while SIGINT then SIGTERM just writes a second byte.
    if (interrupts.fetch_add(1) > 0 && signal == SIGINT) {
        // A second interrupt asks for an end at once.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    if (const int descriptor = interrupt_descriptor.load(); descriptor >= 0) {
        // The byte tells the reader of the descriptor which signal came: 'i' for SIGINT, 't' for
        // SIGTERM.
        const char byte = signal == SIGINT ? 'i' : 't';
        static_cast<void>(::write(descriptor, &byte, 1));
    }
    errno = saved_errno;
}

// A caught signal returns to its default action on exec, whereas an ignored one would stay ignored
// in a program that a check starts.
extern "C" void on_broken_pipe(int /*signal*/) {}

[[noreturn]] void on_terminate() noexcept {
    if (forked.load()) {
        // Raises SIGABRT, which on_fatal_signal in a forked child hands back to its default
        // action, so the child ends as an ordinary abort.
        std::abort();
    }
    std::string detail;
    // There may be no exception, as when a joinable std::thread is destroyed; detail then stays
    // empty and its line is left out.
    if (const std::exception_ptr current = std::current_exception()) {
        // Throwing the exception again is the way to learn its type; an AssertionFailure is tried
        // first so that its full report is used.
        try {
            std::rethrow_exception(current);
        } catch (const AssertionFailure& failure) {
            detail = failure.report();
        } catch (const std::exception& error) {
            const char* what = error.what();
            detail = std::string("uncaught exception: ") + (what == nullptr ? "(no description)" : what);
        } catch (...) {
            detail = "uncaught exception of an unknown type";
        }
    }
    die_naming("std::terminate", detail);
}

void on_exit_call() {
    const Phase now = phase.load();
    // The hook stays registered for the life of the process, so an exit before or after a run, or
    // in a forked child, must pass through untouched.
    if (forked.load() || (now != Phase::Running && now != Phase::Finishing)) {
        return;
    }
    RawWriter writer(error_descriptor.load());
    writer.add("error: ");
    if (own_check != nullptr) {
        writer.add("check ");
        writer.add_quoted(own_check->name);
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
    // _exit skips the writer's destructor, so the line must be flushed here. _exit also replaces
    // the status given to exit, so a check that calls exit(0) cannot make the run look passed.
    writer.flush();
    ::_exit(exit_failure);
}

extern "C" void on_fork_child() {
    forked.store(true);
}

void register_once() {
    // Exit and fork hooks cannot be taken back, so the static's initializer adds them once per
    // process, however many supervisors follow.
    static const bool registered = [] {
        static_cast<void>(std::atexit(&on_exit_call));
        static_cast<void>(std::at_quick_exit(&on_exit_call));
        static_cast<void>(::pthread_atfork(nullptr, nullptr, &on_fork_child));
        static_cast<void>(strays());
        return true;
    }();
    static_cast<void>(registered);
}

void install(int signal, void (*handler)(int), bool on_alternate_stack, struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Fatal handlers use the thread's alternate stack, if it has one, because the normal stack may
    // be exhausted. For the others, SA_RESTART lets interrupted system calls that support it
    // resume instead of failing with EINTR.
    action.sa_flags = on_alternate_stack ? SA_ONSTACK : SA_RESTART;
    ::sigaction(signal, &action, &saved);
}

} // namespace

// Holds the signal actions and terminate handler found at construction, so that the destructor can
// put them back.
struct Supervisor::Saved {
    std::array<struct sigaction, fatal_signals.size()> fatal{};
    std::array<struct sigaction, interrupt_signals.size()> interrupt{};
    struct sigaction broken_pipe {};
    std::terminate_handler terminate = nullptr;
};

// The index is not checked; the caller keeps it below slot_count.
WorkerSlot& worker_slot(std::size_t index) noexcept {
    return slots[index];
}

void bind_worker(WorkerSlot* slot) noexcept {
    own_slot = slot;
}

Supervisor::Supervisor(const Console& console, std::span<const Check* const> selected) : saved_(new Saved) {
    // The state is filled before the handlers are installed, since a signal may arrive as soon as
    // they are. The selected array is borrowed and must stay in place while the handlers can list
    // it.
    register_once();
    error_descriptor.store(console.err_descriptor());
    selected_checks.store(selected.data());
    selected_count.store(selected.size());
    progress.store(nullptr);
    interrupts.store(0);
    dying.store(false);
    {
        const std::scoped_lock lock(strays().mutex);
        phase.store(Phase::Running);
    }
    for (std::size_t index = 0; index < fatal_signals.size(); ++index) {
        install(fatal_signals[index], &on_fatal_signal, true, saved_->fatal[index]);
    }
    for (std::size_t index = 0; index < interrupt_signals.size(); ++index) {
        install(interrupt_signals[index], &on_interrupt, false, saved_->interrupt[index]);
    }
    install(SIGPIPE, &on_broken_pipe, false, saved_->broken_pipe);
    saved_->terminate = std::set_terminate(&on_terminate);
}

Supervisor::~Supervisor() {
    std::set_terminate(saved_->terminate);
    ::sigaction(SIGPIPE, &saved_->broken_pipe, nullptr);
    for (std::size_t index = 0; index < interrupt_signals.size(); ++index) {
        ::sigaction(interrupt_signals[index], &saved_->interrupt[index], nullptr);
    }
    for (std::size_t index = 0; index < fatal_signals.size(); ++index) {
        ::sigaction(fatal_signals[index], &saved_->fatal[index], nullptr);
    }
    delete saved_;
    std::vector<std::string> late;
    {
        const std::scoped_lock lock(strays().mutex);
        // The phase change and the taking of the lines share one lock: a concurrent failure either
        // lands in late or sees Ended and ends the process itself.
        phase.store(Phase::Ended);
        late = std::exchange(strays().lines, {});
    }
    progress.store(nullptr);
    interrupt_descriptor.store(-1);
    // The runner's own copy closes with the run; what fails later can still reach the standard error.
    const int descriptor = error_descriptor.exchange(STDERR_FILENO);
    if (!late.empty()) {
        // The report is out and claims a result that these failures contradict.
        RawWriter writer(descriptor);
        for (const std::string& line : late) {
            writer.add(line);
        }
        writer.flush();
        // _exit does not flush stdio, so buffered report output would be lost without this.
        std::fflush(stdout);
        ::_exit(exit_failure);
    }
}

// The supervisor's state is the process's own, but it is reached through the one live supervisor, so that
// nothing can touch it outside a run.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
void Supervisor::track_progress(const std::atomic<std::size_t>* next) noexcept {
    // The counter must stay alive until the destructor resets this pointer or another call
    // replaces it.
    progress.store(next);
}

void Supervisor::checks_finished() noexcept {
    const std::scoped_lock lock(strays().mutex);
    phase.store(Phase::Finishing);
}

bool Supervisor::interrupted() const noexcept {
    return interrupts.load() > 0;
}

void Supervisor::set_interrupt_descriptor(int descriptor) noexcept {
    interrupt_descriptor.store(descriptor);
}
// NOLINTEND(readability-convert-member-functions-to-static)

AlternateStack::AlternateStack() noexcept : memory_(std::malloc(alternate_stack_size)) {
    // Without memory the thread keeps the stack setup it had, and the destructor does nothing.
    if (memory_ == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = alternate_stack_size;
    if (::sigaltstack(&stack, &previous_) != 0) {
        std::free(memory_);
        // Null marks that nothing was installed, so the destructor neither restores a stack nor
        // frees the memory twice.
        memory_ = nullptr;
    }
}

AlternateStack::~AlternateStack() {
    if (memory_ == nullptr) {
        return;
    }
    // If the thread had no alternate stack before, ours is switched off rather than replaced.
    // Either way it is detached before the memory is freed, and this must happen on the thread
    // that built the object, as the setting is per thread.
    if ((previous_.ss_flags & SS_DISABLE) != 0) {
        stack_t disabled{};
        disabled.ss_flags = SS_DISABLE;
        ::sigaltstack(&disabled, nullptr);
    } else {
        ::sigaltstack(&previous_, nullptr);
    }
    std::free(memory_);
}

CheckScope::CheckScope(const Check& check, std::optional<AssertionFailure>& first_failure) noexcept
    : previous_record_(own_record), previous_check_(own_check) {
    // The earlier values were saved above, so scopes may nest: the inner check receives failures
    // until its scope ends, then the outer one does again.
    own_record = &first_failure;
    own_check = &check;
    if (own_slot != nullptr) {
        // Stored before the check, whose release store publishes it: a reader that loads the check
        // with acquire and sees this one also sees its start time.
        own_slot->started.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                std::memory_order_relaxed);
        own_slot->check.store(&check, std::memory_order_release);
    }
}

CheckScope::~CheckScope() {
    if (own_slot != nullptr) {
        // Outside a nested scope this stores null, which marks the slot as running nothing.
        own_slot->check.store(previous_check_, std::memory_order_relaxed);
    }
    own_record = previous_record_;
    own_check = previous_check_;
}

void note_assertion_failure(const AssertionFailure& failure) {
    // A forked child has only a copy of the records and the list, so noting the failure there
    // would not reach the runner.
    if (forked.load(std::memory_order_relaxed)) {
        return;
    }
    if (own_record != nullptr) {
        // Later failures of the same check are dropped, so the record keeps the first one.
        if (!own_record->has_value()) {
            own_record->emplace(failure);
        }
        return;
    }
    // No supervisor has existed yet, so there is no run to count the failure against.
    if (phase.load() == Phase::Idle) {
        return;
    }
    std::string line = "error: an assertion failed on a thread that runs no check";
    // Read without the lock, the phase here only chooses the wording; the check under the lock
    // below decides what happens to the line.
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
    // The destructor has already collected the list, so a line added now would go unseen; it is
    // written directly and the process fails.
    if (phase.load() == Phase::Ended) {
        RawWriter writer(error_descriptor.load());
        writer.add(line);
        writer.flush();
        ::_exit(exit_failure);
    }
    shared.lines.push_back(std::move(line));
}

std::optional<AssertionFailure>* running_assertion_record() noexcept {
    return own_record;
}

std::vector<std::string> take_stray_failures() {
    StrayFailures& shared = strays();
    const std::scoped_lock lock(shared.mutex);
    // Lines noted after this call remain for the destructor, which writes them and exits with
    // exit_failure.
    return std::exchange(shared.lines, {});
}

bool in_forked_child() noexcept {
    return forked.load(std::memory_order_relaxed);
}

// Gives the same wording as add_running but builds strings, so it must not be called from a signal
// handler.
std::string running_checks_text() {
    std::vector<const Check*> running;
    for (const WorkerSlot& slot : slots) {
        if (const Check* check = slot.check.load(std::memory_order_relaxed)) {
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
