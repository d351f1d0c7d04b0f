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
#include <expected>
#include <fcntl.h>
#include <list>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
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

/// The descriptor number the record pipe gets in each child.
constexpr int child_record_descriptor = 3;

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
    std::string report;
    std::optional<AssertionDetails> assertion{};
};

/// The size of an operand in a record: one more than its length, 0 for an absent one.
std::string operand_size(const std::optional<std::string>& operand) {
    return std::to_string(operand ? operand->size() + 1 : 0);
}

std::string encode(const CheckResult& result) {
    std::string text(record_tag);
    text += std::to_string(static_cast<int>(result.verdict)) + " " +
            std::to_string(static_cast<int>(result.failure_kind)) + " " +
            std::to_string(result.duration.count()) + " " + std::to_string(result.report.size()) + "\n";
    text += result.report;
    if (const auto& details = result.assertion) {
        text += "\n" + std::to_string(details->line) + " " + std::to_string(details->column) + " " +
                std::to_string(details->message.size()) + " " + std::to_string(details->file.size()) + " " +
                operand_size(details->left) + " " + operand_size(details->right) + "\n";
        text += details->message + details->file + details->left.value_or("") + details->right.value_or("");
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

/// Parses the assertion details after a record's report; all of `text` must be them.
std::optional<AssertionDetails> decode_details(std::string_view text) {
    const auto line = read_number<std::uint32_t>(text, ' ');
    const auto column = read_number<std::uint32_t>(text, ' ');
    const auto message_size = read_number<std::size_t>(text, ' ');
    const auto file_size = read_number<std::size_t>(text, ' ');
    const auto left_size = read_number<std::size_t>(text, ' ');
    const auto right_size = read_number<std::size_t>(text, '\n');
    if (!line || !column || !message_size || !file_size || !left_size || !right_size) {
        return std::nullopt;
    }
    AssertionDetails details{.line = *line, .column = *column};
    auto message = take(text, *message_size);
    auto file = take(text, *file_size);
    auto left = take(text, *left_size == 0 ? 0 : *left_size - 1);
    auto right = take(text, *right_size == 0 ? 0 : *right_size - 1);
    if (!message || !file || !left || !right || !text.empty()) {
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
    return details;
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
    const auto size = read_number<std::size_t>(text, '\n');
    if (!verdict || !kind || !duration || !size || *size > text.size() ||
        *verdict > static_cast<int>(Verdict::Ignored) || *verdict < 0 ||
        *kind > static_cast<int>(FailureKind::Interrupted) || *kind < 0) {
        return std::nullopt;
    }
    Record record{.verdict = static_cast<Verdict>(*verdict),
                  .failure_kind = static_cast<FailureKind>(*kind),
                  .duration = std::chrono::nanoseconds(*duration),
                  .report = std::string(text.substr(0, *size))};
    text.remove_prefix(*size);
    if (!text.empty()) {
        if (!text.starts_with('\n')) {
            return std::nullopt;
        }
        record.assertion = decode_details(text.substr(1));
        if (!record.assertion) {
            return std::nullopt;
        }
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
    if (number == SIGINT || number == SIGTERM) {
        interrupt_signal = number;
        interrupt_count = interrupt_count + 1;
    }
    if (wake_descriptor >= 0) {
        const char byte = 0;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const ssize_t ignored = ::write(wake_descriptor, &byte, 1);
    }
    errno = saved_errno;
}

constexpr std::array handled_signals{SIGCHLD, SIGINT, SIGTERM};

/// Routes SIGCHLD, SIGINT and SIGTERM to the self-pipe for its lifetime and restores what was there.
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
    std::optional<Clock::time_point> deadline;
    std::optional<Clock::time_point> kill_at;
    bool timed_out = false;
    int interrupted_by = 0;
    bool reaped = false;
    int wait_status = 0;
};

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

class IsolatedRun {
public:
    IsolatedRun(std::span<const Check* const> checks, const IsolateOptions& options, RunObserver& observer)
        : checks_(checks), options_(options), observer_(observer), results_(checks.size()),
          program_(program_path()) {}

    std::vector<CheckResult> run() {
        auto wake = make_pipe();
        if (!wake) {
            fail_unstarted("could not watch its process: " + wake.error());
            return std::move(results_);
        }
        const int write_flags = ::fcntl(wake->write.get(), F_GETFL);
        ::fcntl(wake->write.get(), F_SETFL, write_flags | O_NONBLOCK);
        const SignalRoute route(wake->write.get());
        wake_ = wake->read.get();
        while (true) {
            start_children();
            if (running_.empty()) {
                break;
            }
            wait_for_events();
            handle_interrupts();
            reap();
            handle_deadlines();
            finish_reaped();
        }
        fail_unstarted("not run: the run was interrupted");
        return std::move(results_);
    }

private:
    bool interrupted() const noexcept { return seen_interrupts_ > 0; }

    void start_children() {
        while (next_ < checks_.size() && running_.size() < std::max(options_.parallel, 1U) &&
               !interrupted()) {
            const std::size_t index = next_++;
            const Check& check = *checks_[index];
            observer_.check_started(check);
            if (check.ignored && !options_.run_ignored) {
                results_[index] = record_of(check, Verdict::Ignored);
                observer_.check_finished(results_[index]);
                continue;
            }
            if (auto started = spawn(index); !started) {
                results_[index] = record_of(check, Verdict::Failed, FailureKind::Crashed,
                                            "could not start its process: " + started.error());
                observer_.check_finished(results_[index]);
            }
        }
    }

    std::expected<void, std::string> spawn(std::size_t index) {
        if (program_.empty()) {
            return std::unexpected(std::string("the executable's path is unknown"));
        }
        auto record = make_pipe();
        if (!record) {
            return std::unexpected(record.error());
        }
        // The record's end must not already sit where the child wants it: duplicating a descriptor onto
        // itself would leave it closed on exec.
        if (record->write.get() == child_record_descriptor) {
            record->write =
                Descriptor(::fcntl(record->write.get(), F_DUPFD_CLOEXEC, child_record_descriptor + 1));
            if (!record->write.open()) {
                return std::unexpected("fcntl: " + std::string(std::strerror(errno)));
            }
        }
        std::optional<Pipe> output;
        if (options_.capture) {
            auto made = make_pipe();
            if (!made) {
                return std::unexpected(made.error());
            }
            output = std::move(*made);
        }

        const std::string record_number = std::to_string(child_record_descriptor);
        std::array<std::string, 4> argument_texts{std::string(options_.program_name), std::string(child_flag),
                                                  record_number, std::string(checks_[index]->name)};
        std::array<char*, argument_texts.size() + 1> argv{};
        for (std::size_t position = 0; position < argument_texts.size(); ++position) {
            argv.at(position) = argument_texts.at(position).data();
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
            return std::unexpected("posix_spawn: " + std::string(std::strerror(spawned)));
        }
        Child& child = running_.emplace_back(Child{.index = index,
                                                   .pid = pid,
                                                   .output = output ? std::move(output->read) : Descriptor(),
                                                   .record_pipe = std::move(record->read),
                                                   .captured = BoundedOutput(options_.capture_limit),
                                                   .record = {},
                                                   .started = Clock::now(),
                                                   .deadline = {},
                                                   .kill_at = {}});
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
            std::array<char, read_chunk> drained{};
            while (::read(wake_, drained.data(), drained.size()) > 0) {
            }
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
        for (Child& child : running_) {
            if (child.reaped) {
                continue;
            }
            if (child.interrupted_by == 0) {
                child.interrupted_by = number;
            }
            // The first interrupt passes the signal on, so that a check can end as it would alone; another
            // one ends the children at once.
            ::kill(-child.pid, first ? number : SIGKILL);
            if (first) {
                child.kill_at = Clock::now() + termination_grace;
            }
        }
    }

    void reap() {
        for (Child& child : running_) {
            if (child.reaped) {
                continue;
            }
            pid_t ended = -1;
            do {
                ended = ::waitpid(child.pid, &child.wait_status, WNOHANG);
            } while (ended < 0 && errno == EINTR);
            // A child lost to someone else's wait still ends; it has no status to judge.
            if (ended == child.pid || (ended < 0 && errno == ECHILD)) {
                child.reaped = true;
                if (ended < 0) {
                    child.wait_status = -1;
                }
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
                ::kill(-child.pid, SIGKILL);
                child.kill_at.reset();
                child.deadline.reset();
            } else if (!child.timed_out && child.interrupted_by == 0 && child.deadline &&
                       *child.deadline <= now) {
                child.timed_out = true;
                ::kill(-child.pid, SIGTERM);
                child.kill_at = now + termination_grace;
            }
        }
    }

    void finish_reaped() {
        for (auto child = running_.begin(); child != running_.end();) {
            if (!child->reaped) {
                ++child;
                continue;
            }
            // What is left of the child's process group (a grandchild holding the pipes) must not outlive
            // it, nor keep the run waiting for the pipes' ends.
            ::kill(-child->pid, SIGKILL);
            read_available(
                child->output, [&](std::string_view text) { child->captured.append(text); },
                max_drain_after_exit);
            read_record(*child);
            CheckResult& result = results_[child->index];
            result = judged(*child);
            observer_.check_finished(result);
            child = running_.erase(child);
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
        if (record && status == child_finished_status) {
            result.verdict = record->verdict;
            result.failure_kind = record->failure_kind;
            result.duration = record->duration;
            result.report = record->report;
            result.assertion = record->assertion;
            return result;
        }
        if (child.interrupted_by != 0) {
            result.failure_kind = FailureKind::Interrupted;
            result.report = "interrupted: the run received " + std::string(signal_name(child.interrupted_by));
        } else if (child.timed_out) {
            result.failure_kind = FailureKind::TimedOut;
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
            result.report = "timed out after " + std::to_string(options_.timeout->count()) + " s";
        } else if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
            result.report = "crashed: " + signal_text(WTERMSIG(child.wait_status));
        } else if (!exited) {
            result.report = "ended without a status the runner could read";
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
            observer_.check_started(check);
            results_[next_] = record_of(check, Verdict::Failed, FailureKind::Interrupted, report);
            observer_.check_finished(results_[next_]);
        }
    }

    std::span<const Check* const> checks_;
    const IsolateOptions& options_;
    RunObserver& observer_;
    std::vector<CheckResult> results_;
    std::string program_;
    std::list<Child> running_;
    std::size_t next_ = 0;
    int wake_ = -1;
    int seen_interrupts_ = 0;
};

} // namespace

std::optional<ChildRequest> child_request(std::span<const char* const> arguments) {
    if (arguments.size() != 3 || arguments[0] == nullptr || arguments[0] != child_flag ||
        arguments[1] == nullptr || arguments[2] == nullptr) {
        return std::nullopt;
    }
    const std::string_view number = arguments[1];
    int descriptor = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), descriptor);
    if (error != std::errc{} || end != number.data() + number.size() || descriptor < 0) {
        return std::nullopt;
    }
    return ChildRequest{.record_descriptor = descriptor, .check_name = arguments[2]};
}

int run_child(const ChildRequest& request, std::span<const Check> table) {
    // Keeps the record's end from leaking into processes the check starts.
    ::fcntl(request.record_descriptor, F_SETFD, FD_CLOEXEC);
    const auto check = std::ranges::find(table, request.check_name, &Check::name);
    if (check == table.end()) {
        write_all(STDERR_FILENO, "error: no check named " + quoted(request.check_name) + "\n");
        return exit_failure;
    }
    const CheckResult result = execute(*check, {.run_ignored = true, .capture = false});
    write_all(request.record_descriptor, encode(result));
    ::close(request.record_descriptor);
    return child_finished_status;
}

std::vector<CheckResult> run_isolated(std::span<const Check* const> checks, const IsolateOptions& options,
                                      RunObserver& observer) {
    return IsolatedRun(checks, options, observer).run();
}

} // namespace harness::detail
