#include "isolate.hpp"

#include "escape.hpp"
#include "execute.hpp"
#include "harness/run.hpp"
#include "output_bound.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <list>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// The first argument of the hidden command line that makes the executable a child of an isolated run.
constexpr std::string_view child_flag = "--isolated-child";

/// The status a child exits with after it wrote its result record; any other status is a failure.
constexpr int child_finished_status = 99;

/// The status a child exits with when the check closed or replaced its record descriptor.
constexpr int child_lost_record_status = 98;

/// The descriptor number the record pipe arrives on in each child, which moves it at once to the floor
/// below or above it.
constexpr int child_record_descriptor = 3;

/// Where a child keeps its record descriptor: far above the numbers a check's own files get.
constexpr int record_descriptor_floor = 1000;

/// The tag that opens a result record.
constexpr std::string_view record_tag = "harness-result 2\n";

/// How long a child stopped with SIGTERM gets before SIGKILL.
constexpr std::chrono::seconds termination_grace{2};

/// What the runner reads from a pipe at a time.
constexpr std::size_t read_chunk = 65'536;

/// A result record larger than this is no record: what is beyond it is dropped.
constexpr std::size_t max_record_size = std::size_t{64} << 20U;

/// How much the runner still reads from a dead child's output pipe, which a process outside the child's
/// group may keep writing to.
constexpr std::size_t max_drain_after_exit = std::size_t{1} << 20U;

struct SignalName {
    int number;
    std::string_view name;
    std::string_view description;
};

constexpr std::array signal_names{
    SignalName{.number = SIGSEGV, .name = "SIGSEGV", .description = "segmentation fault"},
    SignalName{.number = SIGABRT, .name = "SIGABRT", .description = "aborted"},
    SignalName{.number = SIGBUS, .name = "SIGBUS", .description = "bus error"},
    SignalName{.number = SIGFPE, .name = "SIGFPE", .description = "floating-point exception"},
    SignalName{.number = SIGILL, .name = "SIGILL", .description = "illegal instruction"},
    SignalName{.number = SIGTRAP, .name = "SIGTRAP", .description = "trace trap"},
    SignalName{.number = SIGSYS, .name = "SIGSYS", .description = "bad system call"},
    SignalName{.number = SIGKILL, .name = "SIGKILL", .description = "killed"},
    SignalName{.number = SIGTERM, .name = "SIGTERM", .description = "terminated"},
    SignalName{.number = SIGINT, .name = "SIGINT", .description = "interrupted"},
    SignalName{.number = SIGQUIT, .name = "SIGQUIT", .description = "quit"},
    SignalName{.number = SIGHUP, .name = "SIGHUP", .description = "hangup"},
    SignalName{.number = SIGPIPE, .name = "SIGPIPE", .description = "broken pipe"},
    SignalName{.number = SIGALRM, .name = "SIGALRM", .description = "alarm clock"},
    SignalName{.number = SIGUSR1, .name = "SIGUSR1", .description = "user signal 1"},
    SignalName{.number = SIGUSR2, .name = "SIGUSR2", .description = "user signal 2"},
    SignalName{.number = SIGXCPU, .name = "SIGXCPU", .description = "cpu time limit exceeded"},
    SignalName{.number = SIGXFSZ, .name = "SIGXFSZ", .description = "file size limit exceeded"},
};

/// Returns `SIGSEGV (segmentation fault)`, or `signal N` for a signal without a name here.
std::string signal_text(int number) {
    const auto* found = std::ranges::find(signal_names, number, &SignalName::number);
    if (found == signal_names.end()) {
        return "signal " + std::to_string(number);
    }
    return std::string(found->name) + " (" + std::string(found->description) + ")";
}

std::string_view signal_name(int number) {
    const auto* found = std::ranges::find(signal_names, number, &SignalName::number);
    return found == signal_names.end() ? std::string_view("a signal") : found->name;
}

void write_all(int descriptor, std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

/// The part of a result record that the runner takes from the child.
struct Record {
    Verdict verdict = Verdict::Failed;
    FailureKind failure_kind = FailureKind::Failure;
    std::chrono::nanoseconds duration{};
    /// The check's report, or for a check that skipped itself the reason it gave.
    std::string report;
    std::vector<AssertionFailure> failures{};
    std::optional<std::string> skip_reason{};
};

/// The size of an operand in a record: one more than its length, 0 for an absent one.
std::string operand_size(const std::optional<std::string>& operand) {
    return std::to_string(operand ? operand->size() + 1 : 0);
}

// A record: the header line, the report (or a skip's reason), then one block per failed assertion, each a
// line of numbers and the texts they measure.
std::string encode(const CheckResult& result) {
    const bool skipped = result.verdict == Verdict::Ignored && result.skip_reason;
    const std::string& report = skipped ? *result.skip_reason : result.report;
    std::string text(record_tag);
    text += std::to_string(static_cast<int>(result.verdict)) + " " +
            std::to_string(static_cast<int>(result.failure_kind)) + " " +
            std::to_string(result.duration.count()) + " " + std::to_string(report.size()) + " " +
            (skipped ? "1" : "0") + "\n";
    text += report;
    for (const AssertionFailure& failure : result.failures) {
        const AssertionDetails& details = failure.details();
        text += "\n" + std::to_string(details.line) + " " + std::to_string(details.column) + " " +
                std::to_string(details.message.size()) + " " + std::to_string(details.file.size()) + " " +
                operand_size(details.left) + " " + operand_size(details.right) + " " +
                std::to_string(failure.report().size()) + "\n";
        text += details.message + details.file + details.left.value_or("") + details.right.value_or("") +
                failure.report();
    }
    return text;
}

template <typename Number>
std::optional<Number> read_number(std::string_view& text, char end) {
    Number number{};
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || stop == text.data() + text.size() || *stop != end) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
    return number;
}

/// Takes `size` bytes off the front of `text`, if it holds that many.
std::optional<std::string> take(std::string_view& text, std::size_t size) {
    if (size > text.size()) {
        return std::nullopt;
    }
    std::string taken(text.substr(0, size));
    text.remove_prefix(size);
    return taken;
}

/// Parses one failed assertion's block off the front of `text`.
std::optional<AssertionFailure> decode_failure(std::string_view& text) {
    const auto line = read_number<std::uint32_t>(text, ' ');
    const auto column = read_number<std::uint32_t>(text, ' ');
    const auto message_size = read_number<std::size_t>(text, ' ');
    const auto file_size = read_number<std::size_t>(text, ' ');
    const auto left_size = read_number<std::size_t>(text, ' ');
    const auto right_size = read_number<std::size_t>(text, ' ');
    const auto report_size = read_number<std::size_t>(text, '\n');
    if (!line || !column || !message_size || !file_size || !left_size || !right_size || !report_size) {
        return std::nullopt;
    }
    AssertionDetails details{.line = *line, .column = *column};
    auto message = take(text, *message_size);
    auto file = take(text, *file_size);
    auto left = take(text, *left_size == 0 ? 0 : *left_size - 1);
    auto right = take(text, *right_size == 0 ? 0 : *right_size - 1);
    auto report = take(text, *report_size);
    if (!message || !file || !left || !right || !report) {
        return std::nullopt;
    }
    details.message = std::move(*message);
    details.file = std::move(*file);
    if (*left_size != 0) {
        details.left = std::move(*left);
    }
    if (*right_size != 0) {
        details.right = std::move(*right);
    }
    return AssertionFailure(std::move(*report), std::move(details));
}

/// Parses a whole result record; a record cut short or with anything after it is none.
std::optional<Record> decode(std::string_view text) {
    if (!text.starts_with(record_tag)) {
        return std::nullopt;
    }
    text.remove_prefix(record_tag.size());
    const auto verdict = read_number<int>(text, ' ');
    const auto kind = read_number<int>(text, ' ');
    const auto duration = read_number<std::int64_t>(text, ' ');
    const auto size = read_number<std::size_t>(text, ' ');
    const auto skipped = read_number<int>(text, '\n');
    if (!verdict || !kind || !duration || !size || !skipped || *size > text.size() ||
        *verdict > static_cast<int>(Verdict::Ignored) || *verdict < 0 ||
        *kind > static_cast<int>(FailureKind::Interrupted) || *kind < 0 || (*skipped != 0 && *skipped != 1)) {
        return std::nullopt;
    }
    Record record{.verdict = static_cast<Verdict>(*verdict),
                  .failure_kind = static_cast<FailureKind>(*kind),
                  .duration = std::chrono::nanoseconds(*duration),
                  .report = std::string(text.substr(0, *size))};
    text.remove_prefix(*size);
    if (*skipped == 1) {
        if (record.verdict != Verdict::Ignored) {
            return std::nullopt;
        }
        record.skip_reason = std::exchange(record.report, {});
    }
    while (!text.empty()) {
        if (!text.starts_with('\n')) {
            return std::nullopt;
        }
        text.remove_prefix(1);
        std::optional<AssertionFailure> failure = decode_failure(text);
        if (!failure) {
            return std::nullopt;
        }
        record.failures.push_back(std::move(*failure));
    }
    return record;
}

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

    void reset() noexcept {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

/// Returns a pipe whose ends are closed on exec, the reading end non-blocking.
std::expected<Pipe, std::string> make_pipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::unexpected("pipe2: " + std::string(std::strerror(errno)));
    }
    Pipe pipe{.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
    const int flags = ::fcntl(pipe.read.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return std::unexpected("fcntl: " + std::string(std::strerror(errno)));
    }
    return pipe;
}

/// The self-pipe that the runner's signal handlers write to, and what they saw.
int wake_descriptor = -1;
volatile std::sig_atomic_t interrupt_signal = 0;
volatile std::sig_atomic_t interrupt_count = 0;

extern "C" void on_signal(int number) {
    const int saved_errno = errno;
    if (number == SIGINT || number == SIGTERM || number == SIGHUP) {
        interrupt_signal = number;
        interrupt_count = interrupt_count + 1;
    }
    if (wake_descriptor >= 0) {
        // The byte names the signal, so that the loop knows a process ended. A full pipe already holds a
        // wake-up, and the loop then looks for ended processes anyway.
        const char byte = static_cast<char>(number);
        [[maybe_unused]] const ssize_t ignored = ::write(wake_descriptor, &byte, 1);
    }
    errno = saved_errno;
}

constexpr std::array handled_signals{SIGCHLD, SIGINT, SIGTERM, SIGHUP};

/// Routes SIGCHLD, SIGINT, SIGTERM and SIGHUP to the self-pipe for its lifetime and restores what was there.
class SignalRoute {
public:
    explicit SignalRoute(int wake) {
        wake_descriptor = wake;
        interrupt_signal = 0;
        interrupt_count = 0;
        struct sigaction action {};
        action.sa_handler = &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        for (std::size_t index = 0; index < handled_signals.size(); ++index) {
            ::sigaction(handled_signals[index], &action, &saved_[index]);
        }
        sigset_t unblocked;
        sigemptyset(&unblocked);
        for (const int number : handled_signals) {
            sigaddset(&unblocked, number);
        }
        ::pthread_sigmask(SIG_UNBLOCK, &unblocked, &saved_mask_);
    }
    ~SignalRoute() {
        for (std::size_t index = 0; index < handled_signals.size(); ++index) {
            ::sigaction(handled_signals[index], &saved_[index], nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        wake_descriptor = -1;
    }
    SignalRoute(const SignalRoute&) = delete;
    SignalRoute& operator=(const SignalRoute&) = delete;
    SignalRoute(SignalRoute&&) = delete;
    SignalRoute& operator=(SignalRoute&&) = delete;

private:
    std::array<struct sigaction, handled_signals.size()> saved_{};
    sigset_t saved_mask_{};
};

/// Makes the runner a child subreaper for its lifetime, so that what the checks' processes leave behind
/// when they end lands on the runner, which kills and reaps it; puts back what was set before.
class SubreaperScope {
public:
    SubreaperScope() noexcept {
        int previous = 0;
        if (::prctl(PR_GET_CHILD_SUBREAPER, &previous) == 0 && previous == 0) {
            set_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
        }
    }
    ~SubreaperScope() {
        if (set_) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    }
    SubreaperScope(const SubreaperScope&) = delete;
    SubreaperScope& operator=(const SubreaperScope&) = delete;
    SubreaperScope(SubreaperScope&&) = delete;
    SubreaperScope& operator=(SubreaperScope&&) = delete;

private:
    bool set_ = false;
};

/// What `/proc/PID/stat` tells of a process.
struct ProcessEntry {
    pid_t pid = -1;
    pid_t parent = -1;
    char state = '?';
    /// When it started, in clock ticks after the boot.
    std::uint64_t start = 0;
};

std::optional<ProcessEntry> read_process(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.open()) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    ssize_t got = -1;
    do {
        got = ::read(file.get(), buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return std::nullopt;
    }
    std::string_view text(buffer.data(), static_cast<std::size_t>(got));
    // The name in parentheses may hold anything, spaces and parentheses too: the fields follow the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size()) {
        return std::nullopt;
    }
    text.remove_prefix(close + 2);
    ProcessEntry entry{.pid = pid};
    entry.state = text.front();
    // After the state: parent, group, session, terminal, its group, flags, four fault counts, four times,
    // priority, nice, threads, the interval timer, then the start time.
    constexpr std::size_t start_field = 19;
    for (std::size_t field = 0; field <= start_field; ++field) {
        const std::size_t space = text.find(' ');
        const std::string_view value = text.substr(0, space);
        if (field == 1) {
            std::from_chars(value.data(), value.data() + value.size(), entry.parent);
        } else if (field == start_field) {
            if (std::from_chars(value.data(), value.data() + value.size(), entry.start).ec != std::errc{}) {
                return std::nullopt;
            }
        }
        if (space == std::string_view::npos) {
            return field == start_field ? std::optional(entry) : std::nullopt;
        }
        text.remove_prefix(space + 1);
    }
    return entry;
}

/// Returns the children of `parent` as `/proc` lists them; none when it cannot be read.
std::vector<ProcessEntry> children_of(pid_t parent) {
    std::vector<ProcessEntry> children;
    DIR* directory = ::opendir("/proc");
    if (directory == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(directory)) {
        pid_t pid = 0;
        const std::string_view name = entry->d_name;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size()) {
            continue;
        }
        if (auto process = read_process(pid); process && process->parent == parent) {
            children.push_back(*process);
        }
    }
    ::closedir(directory);
    return children;
}

/// Whether `/proc` shows the processes of this process's PID namespace, so that its process IDs are the
/// ones `kill` and `waitpid` take here.
bool proc_shows_own_namespace() {
    std::array<char, 32> link{};
    const ssize_t length = ::readlink("/proc/self", link.data(), link.size() - 1);
    return length > 0 && std::string_view(link.data(), static_cast<std::size_t>(length)) ==
                             std::to_string(::getpid());
}

using Clock = std::chrono::steady_clock;

CheckResult record_of(const Check& check, Verdict verdict, FailureKind kind = FailureKind::Failure,
                      std::string report = {}) {
    CheckResult result;
    result.check = &check;
    result.verdict = verdict;
    result.failure_kind = kind;
    result.report = std::move(report);
    return result;
}

/// One running child and what the runner has gathered from it.
struct Child {
    std::size_t index = 0;
    pid_t pid = -1;
    Descriptor output;
    Descriptor record_pipe;
    BoundedOutput captured;
    std::string record;
    Clock::time_point started;
    /// When the process started, in the clock of `/proc`; absent when it could not be read.
    std::optional<std::uint64_t> start_ticks;
    std::optional<Clock::time_point> deadline;
    std::optional<Clock::time_point> kill_at;
    bool timed_out = false;
    int interrupted_by = 0;
    bool reaped = false;
    int wait_status = 0;
};

/// Sends `number` to the process group of `child` and to the process itself, which may have left the
/// group. Only for a child not yet reaped, whose ID therefore still names it.
void signal_child(const Child& child, int number) {
    ::kill(-child.pid, number);
    ::kill(child.pid, number);
}

std::string program_path() {
    std::array<char, PATH_MAX> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

/// Reads what `descriptor` has now into `sink`, at most `budget` bytes; closes it at its end.
template <typename Sink>
void read_available(Descriptor& descriptor, Sink&& sink, std::size_t budget = SIZE_MAX) {
    std::array<char, read_chunk> buffer{};
    while (descriptor.open() && budget > 0) {
        const ssize_t got = ::read(descriptor.get(), buffer.data(), std::min(buffer.size(), budget));
        if (got > 0) {
            sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            budget -= static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        descriptor.reset();
    }
}

/// Whether a failed `pipe2` or `posix_spawn` says only that the runner is short of descriptors, processes
/// or memory for now.
bool is_shortage(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

/// Why a child could not be started.
struct SpawnFailure {
    std::string text;
    bool shortage = false;
};

std::unexpected<SpawnFailure> spawn_failure(std::string_view call, int error) {
    return std::unexpected(
        SpawnFailure{.text = std::string(call) + ": " + std::strerror(error), .shortage = is_shortage(error)});
}

/// Returns a pipe whose ends are closed on exec, the reading end non-blocking.
std::expected<Pipe, SpawnFailure> make_spawn_pipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return spawn_failure("pipe2", errno);
    }
    Pipe pipe{.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
    const int flags = ::fcntl(pipe.read.get(), F_GETFL);
    if (flags < 0 || ::fcntl(pipe.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return spawn_failure("fcntl", errno);
    }
    return pipe;
}

class IsolatedRun {
public:
    IsolatedRun(std::span<const Check* const> checks, const IsolateOptions& options, RunObserver& observer)
        : checks_(checks), options_(options), observer_(observer), results_(checks.size()),
          started_(checks.size(), false), program_(program_path()), self_(::getpid()),
          proc_usable_(proc_shows_own_namespace()) {}

    IsolatedOutcome run() {
        auto wake = make_pipe();
        if (!wake) {
            fail_unstarted("could not watch its process: " + wake.error());
            return outcome();
        }
        const int write_flags = ::fcntl(wake->write.get(), F_GETFL);
        ::fcntl(wake->write.get(), F_SETFL, write_flags | O_NONBLOCK);
        const SignalRoute route(wake->write.get());
        const SubreaperScope subreaper;
        wake_ = wake->read.get();
        // Processes the program started before the run are its own: never taken for orphans of a check.
        if (proc_usable_) {
            for (const ProcessEntry& entry : children_of(self_)) {
                preexisting_.push_back(entry.pid);
            }
        }
        while (true) {
            start_children();
            if (running_.empty()) {
                break;
            }
            wait_for_events();
            handle_interrupts();
            reap();
            handle_deadlines();
            const bool finished = finish_reaped();
            if (finished || child_ended_) {
                child_ended_ = false;
                sweep_orphans(false);
            }
        }
        sweep_at_the_end();
        return outcome();
    }

private:
    bool interrupted() const noexcept { return seen_interrupts_ > 0; }

    IsolatedOutcome outcome() {
        IsolatedOutcome outcome{.results = {}, .not_run = {}, .interrupted_by = interrupt_by_, .notes = notes_};
        for (std::size_t index = 0; index < checks_.size(); ++index) {
            if (started_[index]) {
                outcome.results.push_back(std::move(results_[index]));
            } else {
                outcome.not_run.push_back(checks_[index]);
            }
        }
        return outcome;
    }

    void start_children() {
        while (next_ < checks_.size() && running_.size() < std::max(options_.parallel, 1U) &&
               !interrupted()) {
            const std::size_t index = next_;
            const Check& check = *checks_[index];
            if (!announced_) {
                // Named before its process starts, so that a sequential run without capture shows the
                // check's first line after its name.
                observer_.check_started(check);
                announced_ = true;
            }
            if (check.ignored && !options_.run_ignored) {
                finish_unspawned(index, record_of(check, Verdict::Ignored));
                continue;
            }
            auto started = spawn(index);
            if (!started && started.error().shortage && !running_.empty()) {
                // The runner's own shortage: the check waits for a running one to end and free what it holds.
                return;
            }
            if (!started) {
                finish_unspawned(index, record_of(check, Verdict::Failed, FailureKind::Crashed,
                                                  "could not start its process: " + started.error().text));
                continue;
            }
            started_[index] = true;
            announced_ = false;
            ++next_;
        }
        if (interrupted() && announced_ && next_ < checks_.size()) {
            // Named already while it waited for descriptors: it ends with the others.
            finish_unspawned(next_, record_of(*checks_[next_], Verdict::Failed, FailureKind::Interrupted,
                                              "interrupted: the run received " +
                                                  std::string(signal_name(interrupt_by_)) +
                                                  " before its process started"));
        }
    }

    void finish_unspawned(std::size_t index, CheckResult result) {
        started_[index] = true;
        announced_ = false;
        results_[index] = std::move(result);
        observer_.check_finished(results_[index]);
        ++next_;
    }

    /// Returns the position of the check at `index` in the table the child runs.
    std::optional<std::size_t> table_index(std::size_t index) const {
        const Check* check = checks_[index];
        const std::span<const Check> table = options_.table;
        if (table.empty() || check < table.data() || check >= table.data() + table.size()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(check - table.data());
    }

    std::expected<void, SpawnFailure> spawn(std::size_t index) {
        if (program_.empty()) {
            return std::unexpected(SpawnFailure{.text = "the executable's path is unknown"});
        }
        const std::optional<std::size_t> position = table_index(index);
        if (!position) {
            return std::unexpected(SpawnFailure{.text = "the check is not in the executable's table"});
        }
        auto record = make_spawn_pipe();
        if (!record) {
            return std::unexpected(record.error());
        }
        // The record's end must not already sit where the child wants it: duplicating a descriptor onto
        // itself would leave it closed on exec.
        if (record->write.get() == child_record_descriptor) {
            record->write =
                Descriptor(::fcntl(record->write.get(), F_DUPFD_CLOEXEC, child_record_descriptor + 1));
            if (!record->write.open()) {
                return spawn_failure("fcntl", errno);
            }
        }
        std::optional<Pipe> output;
        if (options_.capture) {
            auto made = make_spawn_pipe();
            if (!made) {
                return std::unexpected(made.error());
            }
            output = std::move(*made);
        }

        // The child is told the check's place in the table, never its name: a name may be longer than an
        // argument can be, or hold a NUL.
        std::array<std::string, 6> argument_texts{std::string(options_.program_name),
                                                  std::string(child_flag),
                                                  std::to_string(child_record_descriptor),
                                                  std::to_string(self_),
                                                  std::to_string(*position),
                                                  std::to_string(options_.table.size())};
        std::array<char*, argument_texts.size() + 1> argv{};
        for (std::size_t slot = 0; slot < argument_texts.size(); ++slot) {
            argv.at(slot) = argument_texts.at(slot).data();
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (output) {
            posix_spawn_file_actions_adddup2(&actions, output->write.get(), STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, output->write.get(), STDERR_FILENO);
        }
        posix_spawn_file_actions_adddup2(&actions, record->write.get(), child_record_descriptor);

        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);

        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            return spawn_failure("posix_spawn", spawned);
        }
        Child& child = running_.emplace_back(Child{.index = index,
                                                   .pid = pid,
                                                   .output = output ? std::move(output->read) : Descriptor(),
                                                   .record_pipe = std::move(record->read),
                                                   .captured = BoundedOutput(options_.capture_limit),
                                                   .record = {},
                                                   .started = Clock::now(),
                                                   .start_ticks = {},
                                                   .deadline = {},
                                                   .kill_at = {}});
        if (proc_usable_) {
            if (const auto entry = read_process(pid)) {
                child.start_ticks = entry->start;
            }
        }
        if (options_.timeout) {
            child.deadline = child.started + *options_.timeout;
        }
        return {};
    }

    std::optional<Clock::time_point> next_deadline() const {
        std::optional<Clock::time_point> nearest;
        for (const Child& child : running_) {
            std::optional<Clock::time_point> due = child.kill_at;
            if (!due && !child.timed_out) {
                due = child.deadline;
            }
            if (due && (!nearest || *due < *nearest)) {
                nearest = due;
            }
        }
        return nearest;
    }

    /// Empties the self-pipe, noting whether a SIGCHLD came.
    void drain_wake() {
        std::array<char, read_chunk> drained{};
        ssize_t got = 0;
        while ((got = ::read(wake_, drained.data(), drained.size())) > 0) {
            const auto bytes = std::span(drained.data(), static_cast<std::size_t>(got));
            // A full pipe may have dropped the SIGCHLD's byte: look for ended processes then too.
            if (std::ranges::find(bytes, static_cast<char>(SIGCHLD)) != bytes.end() ||
                static_cast<std::size_t>(got) == drained.size()) {
                child_ended_ = true;
            }
        }
    }

    void wait_for_events() {
        std::vector<pollfd> watched{pollfd{.fd = wake_, .events = POLLIN, .revents = 0}};
        for (const Child& child : running_) {
            watched.push_back(pollfd{.fd = child.output.get(), .events = POLLIN, .revents = 0});
            watched.push_back(pollfd{.fd = child.record_pipe.get(), .events = POLLIN, .revents = 0});
        }
        int wait_ms = -1;
        if (const auto due = next_deadline()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
        }
        if (::poll(watched.data(), watched.size(), wait_ms) < 0) {
            return;
        }
        if (watched.front().revents != 0) {
            drain_wake();
        }
        std::size_t position = 1;
        for (Child& child : running_) {
            if (watched[position++].revents != 0) {
                read_available(child.output, [&](std::string_view text) { child.captured.append(text); });
            }
            if (watched[position++].revents != 0) {
                read_record(child);
            }
        }
    }

    static void read_record(Child& child) {
        read_available(child.record_pipe, [&](std::string_view text) {
            if (child.record.size() <= max_record_size) {
                child.record.append(text);
            }
        });
    }

    void handle_interrupts() {
        const int count = interrupt_count;
        if (count == seen_interrupts_) {
            return;
        }
        const bool first = seen_interrupts_ == 0;
        seen_interrupts_ = count;
        const int number = interrupt_signal;
        if (interrupt_by_ == 0) {
            interrupt_by_ = number;
        }
        for (Child& child : running_) {
            if (child.reaped) {
                continue;
            }
            if (child.interrupted_by == 0) {
                child.interrupted_by = number;
            }
            // The first interrupt passes the signal on, so that a check can end as it would alone; another
            // one ends the children at once.
            signal_child(child, first ? number : SIGKILL);
            if (first) {
                child.kill_at = Clock::now() + termination_grace;
            }
        }
    }

    /// Notes `status` as the end of the running child `pid`; returns whether one was running.
    bool note_ended(pid_t pid, int status) {
        for (Child& child : running_) {
            if (!child.reaped && child.pid == pid) {
                child.reaped = true;
                child.wait_status = status;
                // Reaped already, the ID may be another's soon: the group goes now or not at all.
                ::kill(-pid, SIGKILL);
                return true;
            }
        }
        return false;
    }

    void reap() {
        for (Child& child : running_) {
            if (child.reaped) {
                continue;
            }
            siginfo_t info{};
            int waited = -1;
            do {
                waited = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
            } while (waited < 0 && errno == EINTR);
            if (waited < 0) {
                // A child lost to someone else's wait still ends; it has no status to judge.
                if (errno == ECHILD) {
                    child.reaped = true;
                    child.wait_status = -1;
                }
                continue;
            }
            if (info.si_pid != child.pid) {
                continue;
            }
            // The ended child, not yet reaped, still holds its ID, so that the group it named is still
            // the check's: what is left of it (a grandchild holding the pipes) must not outlive it, nor
            // keep the run waiting for the pipes' ends.
            ::kill(-child.pid, SIGKILL);
            pid_t ended = -1;
            do {
                ended = ::waitpid(child.pid, &child.wait_status, 0);
            } while (ended < 0 && errno == EINTR);
            child.reaped = true;
            if (ended != child.pid) {
                child.wait_status = -1;
            }
        }
    }

    void handle_deadlines() {
        const auto now = Clock::now();
        for (Child& child : running_) {
            if (child.reaped) {
                continue;
            }
            if (child.kill_at && *child.kill_at <= now) {
                signal_child(child, SIGKILL);
                child.kill_at.reset();
                child.deadline.reset();
            } else if (!child.timed_out && child.interrupted_by == 0 && child.deadline &&
                       *child.deadline <= now) {
                // From here on the check has timed out, whatever it reports later.
                child.timed_out = true;
                signal_child(child, SIGTERM);
                child.kill_at = now + termination_grace;
            }
        }
    }

    /// Reports the reaped children and forgets them; returns whether there was one.
    bool finish_reaped() {
        bool any = false;
        for (auto child = running_.begin(); child != running_.end();) {
            if (!child->reaped) {
                ++child;
                continue;
            }
            any = true;
            read_available(
                child->output, [&](std::string_view text) { child->captured.append(text); },
                max_drain_after_exit);
            read_record(*child);
            CheckResult& result = results_[child->index];
            result = judged(*child);
            observer_.check_finished(result);
            child = running_.erase(child);
        }
        return any;
    }

    /// Kills and reaps the processes that the checks' processes left behind and that landed on the runner,
    /// the subreaper (or PID 1): those older than every running check always, every one when `everything`.
    /// A process that started after a running check did may be that check's, and is left to it until it
    /// ends. Returns how many such processes are still there.
    std::size_t sweep_orphans(bool everything) {
        if (!proc_usable_) {
            // Without a usable `/proc` the orphans cannot be named: those that ended are still reaped, and a
            // running child's end is noted rather than lost.
            int status = 0;
            pid_t ended = -1;
            while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
                note_ended(ended, status);
            }
            return 0;
        }
        std::optional<std::uint64_t> oldest_running;
        for (const Child& child : running_) {
            const std::uint64_t start = child.start_ticks.value_or(0);
            oldest_running = std::min(oldest_running.value_or(start), start);
        }
        std::size_t left = 0;
        for (const ProcessEntry& entry : children_of(self_)) {
            const bool ours =
                std::ranges::any_of(running_, [&](const Child& child) { return child.pid == entry.pid; });
            if (ours || std::ranges::find(preexisting_, entry.pid) != preexisting_.end()) {
                continue;
            }
            if (entry.state != 'Z' && (everything || !oldest_running || entry.start < *oldest_running)) {
                ::kill(entry.pid, SIGKILL);
            }
            int status = 0;
            if (::waitpid(entry.pid, &status, WNOHANG) != entry.pid) {
                ++left;
            }
        }
        return left;
    }

    /// After the last check: kills and reaps every process the checks left on the runner, waiting for them
    /// no longer than the grace period.
    void sweep_at_the_end() {
        const auto until = Clock::now() + termination_grace;
        while (true) {
            const std::size_t left = sweep_orphans(true);
            if (left == 0) {
                return;
            }
            const auto now = Clock::now();
            if (now >= until) {
                notes_ += "note: " + std::to_string(left) + " process" + (left == 1 ? "" : "es") +
                          " that the checks left behind could not be reaped\n";
                return;
            }
            constexpr std::chrono::milliseconds slice{50};
            pollfd watched{.fd = wake_, .events = POLLIN, .revents = 0};
            if (::poll(&watched, 1, static_cast<int>(slice.count())) > 0) {
                drain_wake();
            }
        }
    }

    CheckResult judged(const Child& child) const {
        const Check& check = *checks_[child.index];
        CheckResult result = record_of(check, Verdict::Failed, FailureKind::Crashed);
        result.output = child.captured.text();
        result.duration = Clock::now() - child.started;
        const std::optional<Record> record = decode(child.record);
        const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
        const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
        // An interruption and a deadline outrank what the check reports after them.
        if (child.interrupted_by != 0) {
            result.failure_kind = FailureKind::Interrupted;
            result.report = "interrupted: the run received " + std::string(signal_name(child.interrupted_by));
        } else if (child.timed_out) {
            result.failure_kind = FailureKind::TimedOut;
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
            result.report = "timed out after " + std::to_string(options_.timeout->count()) + " s";
        } else if (record && status == child_finished_status) {
            result.verdict = record->verdict;
            result.failure_kind = record->failure_kind;
            result.duration = record->duration;
            result.report = record->report;
            result.skip_reason = record->skip_reason;
            result.failures = record->failures;
            if (!result.failures.empty()) {
                result.assertion = result.failures.front().details();
            }
            return result;
        } else if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
            result.report = "crashed: " + signal_text(WTERMSIG(child.wait_status));
        } else if (!exited) {
            result.report = "ended without a status the runner could read";
        } else if (status == child_lost_record_status && child.record.empty()) {
            result.report = "the check closed or replaced the runner's record descriptor";
        } else if (status == child_finished_status && !child.record.empty()) {
            result.report = "its result record was malformed: something else wrote to the runner's record "
                            "descriptor";
        } else if (record) {
            result.report = "exited with status " + std::to_string(status) + " after reporting its result";
            if (!record->report.empty()) {
                result.report += "\n" + record->report;
            }
        } else if (status == 0) {
            result.report = "ended without a result";
        } else {
            result.report = "exited with status " + std::to_string(status) + " before finishing";
        }
        if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
            result.report +=
                "\nnote: only a failure the check reports itself counts as the failure it expects";
        }
        return result;
    }

    void fail_unstarted(const std::string& report) {
        for (; next_ < checks_.size(); ++next_) {
            const Check& check = *checks_[next_];
            if (!announced_) {
                observer_.check_started(check);
            }
            announced_ = false;
            started_[next_] = true;
            results_[next_] = record_of(check, Verdict::Failed, FailureKind::Crashed, report);
            observer_.check_finished(results_[next_]);
        }
    }

    std::span<const Check* const> checks_;
    const IsolateOptions& options_;
    RunObserver& observer_;
    std::vector<CheckResult> results_;
    /// Which checks were started or passed over; the others were kept from starting by an interruption.
    std::vector<bool> started_;
    std::string program_;
    pid_t self_;
    bool proc_usable_;
    std::vector<pid_t> preexisting_;
    std::list<Child> running_;
    std::size_t next_ = 0;
    /// Whether the check at `next_` was named to the observer already, while it waits for descriptors.
    bool announced_ = false;
    int wake_ = -1;
    int seen_interrupts_ = 0;
    int interrupt_by_ = 0;
    bool child_ended_ = false;
    std::string notes_;
};

/// Moves the record descriptor far from the low numbers a check opens and closes: to 1000 or above within
/// the descriptor limit, else as high as the limit lets; returns it, closed on exec.
int move_record_descriptor(int descriptor) {
    rlimit limit{};
    int ceiling = record_descriptor_floor + 1;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        ceiling = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
    }
    for (int floor = std::min(record_descriptor_floor, ceiling - 1); floor > descriptor; --floor) {
        const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, floor);
        if (moved >= 0) {
            ::close(descriptor);
            return moved;
        }
        if (errno != EMFILE && errno != EINVAL) {
            break;
        }
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return descriptor;
}

/// Whether the check failed in the process that ran it, before its expectation was judged: what a process
/// the check forked reports with its status when it returns into the runner.
bool failed_before_judging(const Check& check, const CheckResult& result) {
    switch (check.expected_failure.outcome) {
    case ExpectedOutcome::Pass:
        return result.verdict == Verdict::Failed;
    case ExpectedOutcome::AnyFailure:
        return result.verdict == Verdict::Passed;
    case ExpectedOutcome::FailureMessage:
        // The one report of an expectation the check did not fail at all.
        return result.verdict == Verdict::Passed ||
               result.report != "note: check was expected to fail with a report containing " +
                                    quoted(check.expected_failure.message);
    }
    return true;
}

bool same_file(const struct stat& left, const struct stat& right) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

template <typename Number>
std::optional<Number> whole_number(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view view = text;
    Number number{};
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), number);
    if (error != std::errc{} || end != view.data() + view.size() || view.empty()) {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<ChildRequest> child_request(std::span<const char* const> arguments) {
    constexpr std::size_t count = 5;
    if (arguments.size() != count || arguments[0] == nullptr || arguments[0] != child_flag) {
        return std::nullopt;
    }
    const auto descriptor = whole_number<int>(arguments[1]);
    const auto runner = whole_number<pid_t>(arguments[2]);
    const auto index = whole_number<std::size_t>(arguments[3]);
    const auto size = whole_number<std::size_t>(arguments[4]);
    if (!descriptor || !runner || !index || !size || *descriptor < 0 || *runner <= 0) {
        return std::nullopt;
    }
    return ChildRequest{
        .record_descriptor = *descriptor, .runner = *runner, .index = *index, .table_size = *size};
}

int run_child(const ChildRequest& request, std::span<const Check> table) {
    // The child dies with the runner (with the thread that started it, the runner's main thread); a runner
    // gone before this line leaves another parent, and the check must not run unwatched.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != request.runner) {
        write_all(STDERR_FILENO, "error: the runner " + std::to_string(request.runner) +
                                     " ended before the check started\n");
        return exit_failure;
    }
    if (request.table_size != table.size() || request.index >= table.size()) {
        write_all(STDERR_FILENO, "error: the runner asked for check " + std::to_string(request.index) +
                                     " of " + std::to_string(request.table_size) + ", but the table has " +
                                     std::to_string(table.size()) + "\n");
        return exit_failure;
    }
    const int record = move_record_descriptor(request.record_descriptor);
    struct stat given {};
    if (::fstat(record, &given) != 0 || !S_ISFIFO(given.st_mode)) {
        write_all(STDERR_FILENO, "error: the record descriptor " + std::to_string(record) +
                                     " is not the runner's pipe\n");
        return exit_failure;
    }
    const pid_t own = ::getpid();
    const Check& check = table[request.index];
    const CheckResult result = execute(check, {.run_ignored = true, .capture = false});
    if (::getpid() != own) {
        // A process the check forked came back: as in one process, it ends at once with the check's
        // outcome in it as its status, and neither reports nor writes a record.
        ::_exit(failed_before_judging(check, result) ? exit_failure : exit_success);
    }
    struct stat now {};
    if (::fstat(record, &now) != 0 || !same_file(now, given)) {
        write_all(STDERR_FILENO, "error: the check closed or replaced the runner's record descriptor\n");
        return child_lost_record_status;
    }
    write_all(record, encode(result));
    ::close(record);
    return child_finished_status;
}

IsolatedOutcome run_isolated(std::span<const Check* const> checks, const IsolateOptions& options,
                             RunObserver& observer) {
    return IsolatedRun(checks, options, observer).run();
}

} // namespace harness::detail
