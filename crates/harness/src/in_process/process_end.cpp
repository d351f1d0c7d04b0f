// The serialised end of the process: one thread writes the line naming the running checks (a signal
// handler may, so every name is escaped beforehand) and ends the process; a second waits for the first.
#include "in_process/process_end.hpp"

#include "harness/failure.hpp"
#include "harness/run.hpp"
#include "in_process/check_record.hpp"
#include "report/console.hpp"
#include "system/descriptor.hpp"
#include "system/signal_names.hpp"
#include "text/escape.hpp"
#include "text/exception.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

std::atomic<int> error_descriptor{STDERR_FILENO};
/// The thread (its system ID) that writes the line that ends the process; 0 while none does.
std::atomic<pid_t> ending_thread{0};
/// Handlers past their look at the phase, which write through the runner's descriptors and then end the
/// process: the supervisor waits for them before the run's descriptors close under them.
std::atomic<int> writers_in_flight{0};
std::atomic<const std::atomic<std::size_t>*> progress{nullptr};

/// The selected checks and their names, each quoted and escaped as in the reports, back to back: name `i`
/// ends at `ends[i]` and starts where name `i - 1` ends.
struct Selection {
    std::span<const Check* const> checks;
    std::string names;
    std::vector<std::size_t> ends;
};
/// The run's selection from `prepare_the_end` to `forget_the_end`, null outside a run.
std::atomic<const Selection*> prepared{nullptr};

/// Gathers the end line and writes it with `write` alone, so that a signal handler may use it; with `into`,
/// it appends to that instead.
struct RawWriter {
    int descriptor = writable_descriptor(error_descriptor.load());
    std::array<char, 1024> buffer{};
    std::size_t used = 0;
    std::string* into = nullptr;
    /// The column the next character goes to.
    std::size_t column = 0;

    /// Adds each of `parts`, texts and numbers, in order.
    template <class... Parts>
    void add(const Parts&... parts) noexcept {
        (add_part(parts), ...);
    }

    void add_part(std::string_view text) noexcept {
        for (const char character : text) {
            if (used == buffer.size()) {
                flush();
            }
            buffer[used++] = character;
            column = character == '\n' ? 0 : column + 1;
        }
    }

    void add_part(std::size_t number) noexcept {
        std::array<char, 20> digits{};
        const char* end = std::to_chars(digits.begin(), digits.end(), number).ptr;
        add_part(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }

    void flush() noexcept {
        if (into != nullptr) {
            into->append(buffer.data(), used);
        } else {
            static_cast<void>(write_all(descriptor, std::string_view(buffer.data(), used)));
        }
        used = 0;
    }
};

/// Returns the quoted name of the selected check at `index`, as prepared when the supervisor was created.
std::string_view prepared_name(std::size_t index) noexcept {
    const Selection* selection = prepared.load();
    if (selection == nullptr || index >= selection->ends.size()) {
        return "(a check outside the selection)";
    }
    const std::size_t start = index == 0 ? 0 : selection->ends[index - 1];
    return std::string_view(selection->names).substr(start, selection->ends[index] - start);
}

/// Returns the prepared quoted name of `check`, found among the selected checks: a search in the table,
/// which costs nothing while the run goes well and reads memory alone.
std::string_view name_of(const Check* check) noexcept {
    const Selection* selection = prepared.load();
    if (selection == nullptr) {
        return prepared_name(0);
    }
    const auto found = std::ranges::find(selection->checks, check);
    return prepared_name(static_cast<std::size_t>(found - selection->checks.begin()));
}

/// The widest a list of names grows before it wraps, and the most lines it takes.
constexpr std::size_t list_width = 100;
constexpr std::size_t list_lines = 20;

/// Adds `count` names (`name(i)` for each `i`), separated by commas and wrapped at `list_width` columns
/// onto lines indented by two spaces; past `list_lines` lines, how many more there are.
template <class Name>
void add_list(RawWriter& writer, std::size_t count, const Name& name) noexcept {
    std::size_t lines = 1;
    for (std::size_t index = 0; index < count; ++index) {
        const auto named = name(index);
        const std::string_view next = named;
        if (index > 0) {
            writer.add(",");
            if (writer.column + 1 + next.size() <= list_width) {
                writer.add(" ");
            } else if (++lines <= list_lines) {
                writer.add("\n  ");
            } else {
                writer.add("\n  and ", count - index, " more");
                return;
            }
        }
        writer.add(next);
    }
}

/// The checks running now, but for `except`, taken at once from the slots.
struct Running {
    std::array<const Check*, slot_count> checks{};
    std::size_t count = 0;

    explicit Running(const Check* except) noexcept {
        for (std::size_t index = first_bound_slot(); index < slot_count; index = next_bound_slot(index)) {
            const Check* check = worker_slot(index).check.load(std::memory_order_relaxed);
            if (check != nullptr && check != except) {
                checks[count++] = check;
            }
        }
    }

    void add_to(RawWriter& writer) const noexcept {
        add_list(writer, count, [this](std::size_t index) { return name_of(checks[index]); });
    }
};

/// Adds where the run stands for a thread that runs no check: ` while check 'a' ran`, ...
void add_whereabouts(RawWriter& writer) noexcept {
    if (run_phase() == RunPhase::Finishing || run_phase() == RunPhase::Ended) {
        writer.add(" after the last check finished");
        return;
    }
    const Running running(nullptr);
    if (running.count == 0) {
        writer.add(" while no check ran");
        return;
    }
    writer.add(running.count == 1 ? " while check " : " while checks ");
    running.add_to(writer);
    writer.add(" ran");
}

/// Adds a line naming the checks that run on other threads beside the calling thread's, which end with the
/// process, if any do.
void add_beside(RawWriter& writer) noexcept {
    const Running running(running_check());
    if (running.count > 0) {
        writer.add("note: still running on other threads: ");
        running.add_to(writer);
        writer.add("\n");
    }
}

/// Adds a line listing the selected checks that were never handed out, if there are any.
void add_not_run(RawWriter& writer) noexcept {
    const std::atomic<std::size_t>* next = progress.load();
    const Selection* selection = prepared.load();
    const std::size_t first = next != nullptr ? next->load() : 0;
    const std::size_t count = selection != nullptr ? selection->checks.size() : 0;
    if (next == nullptr || first >= count) {
        return;
    }
    writer.add("note: not run: ");
    add_list(writer, count - first, [first](std::size_t index) { return prepared_name(first + index); });
    writer.add("\n");
}

/// Ends the process with the line `add_line` gathers, after what the output still holds when `held` is
/// set (the earlier checks' results, which come before the line).
template <class AddLine>
[[noreturn]] void end_with(bool held, const AddLine& add_line) noexcept {
    claim_the_end();
    if (held) {
        write_held_output_in_handler();
    }
    RawWriter writer;
    add_line(writer);
    writer.flush();
    ::_exit(exit_failure);
}

/// Writes the line naming what crashed (`signal`, or `what` when it is 0) and the checks not run, then ends
/// the process.
[[noreturn]] void die_naming(int signal, std::string_view what, std::string_view detail) noexcept {
    writers_in_flight.fetch_add(1);
    // The signal's name: `SIGSEGV (segmentation fault)`, `SIGRTMIN+3 (real-time signal)`.
    SignalTextBuffer buffer{};
    if (signal != 0) {
        what = describe_signal(signal, buffer);
    }
    end_with(true, [&](RawWriter& writer) {
        writer.add("error: ");
        if (running_check() != nullptr) {
            writer.add("check ", name_of(running_check()), " crashed: ", what);
        } else {
            writer.add(what, " on a thread that runs no check,");
            add_whereabouts(writer);
        }
        writer.add("\n");
        if (!detail.empty()) {
            writer.add(detail, "\n");
        }
        add_beside(writer);
        add_not_run(writer);
    });
}

extern "C" void on_fatal_signal(int signal) {
    if (in_forked_child()) {
        // A check's child keeps the signal's usual ending.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    die_naming(signal, {}, {});
}

} // namespace

std::string whereabouts() {
    std::string text;
    RawWriter writer{.into = &text};
    add_whereabouts(writer);
    writer.flush();
    return text;
}

std::string listed_line(std::string_view head, std::span<const Check* const> checks) {
    std::string text;
    RawWriter writer{.into = &text};
    writer.add(head);
    add_list(writer, checks.size(), [checks](std::size_t index) { return quoted(checks[index]->name); });
    writer.add("\n");
    writer.flush();
    return text;
}

void prepare_the_end(int descriptor, std::span<const Check* const> selected) {
    // Never destroyed, since a leftover thread may crash while the process's statics are torn down.
    static auto* const selection = new Selection;
    // Escaped now: a handler may neither allocate nor decode UTF-8.
    selection->checks = selected;
    selection->names.clear();
    selection->ends.clear();
    selection->ends.reserve(selected.size());
    for (const Check* check : selected) {
        selection->names += quoted(check->name);
        selection->ends.push_back(selection->names.size());
    }
    prepared.store(selection);
    error_descriptor.store(descriptor);
    progress.store(nullptr);
    ending_thread.store(0);
    writers_in_flight.store(0);
}

void track_end_progress(const std::atomic<std::size_t>* next) noexcept {
    progress.store(next);
}

int forget_the_end() noexcept {
    // A thread that ended the process as the run finished is writing its line and will end the process:
    // the runner's descriptors stay open for it (within reason, should its write be stuck).
    constexpr auto writer_grace = std::chrono::seconds(5);
    const auto give_up = std::chrono::steady_clock::now() + writer_grace;
    while (writers_in_flight.load() > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    progress.store(nullptr);
    prepared.store(nullptr);
    // The runner's own copy closes with the run; what fails later can still reach the standard error.
    return error_descriptor.exchange(STDERR_FILENO);
}

void end_with_line(std::string_view line) noexcept {
    end_with(false, [line](RawWriter& writer) { writer.add(line); });
}

void claim_the_end() noexcept {
    const pid_t self = ::gettid();
    pid_t ending = 0;
    if (ending_thread.compare_exchange_strong(ending, self) || ending == self) {
        return;
    }
    // Five seconds at most, should that one's write be stuck; a handler that cuts the sleep short resumes it.
    timespec left{.tv_sec = 5, .tv_nsec = 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    ::_exit(exit_failure);
}

[[noreturn]] void end_at_once() noexcept {
    writers_in_flight.fetch_add(1);
    end_with(false, [](RawWriter& writer) {
        writer.add("error: the run was interrupted again and ends at once\n");
    });
}

sighandler_t crash_handler() noexcept {
    return &on_fatal_signal;
}

[[noreturn]] void end_on_terminate() noexcept {
    if (in_forked_child()) {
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

void end_on_exit() {
    // Counted before the phase is read, so that either this call sees the run ended or the supervisor sees
    // this call and waits for its line.
    writers_in_flight.fetch_add(1);
    const RunPhase now = run_phase();
    if (in_forked_child() || (now != RunPhase::Running && now != RunPhase::Finishing)) {
        writers_in_flight.fetch_sub(1);
        return;
    }
    end_with(true, [](RawWriter& writer) {
        writer.add("error: ");
        if (running_check() != nullptr) {
            writer.add("check ", name_of(running_check()), " ended the process\n");
            add_beside(writer);
        } else {
            writer.add("a thread ended the process");
            add_whereabouts(writer);
            writer.add("\n");
        }
    });
}

} // namespace harness::detail
