#include "isolate/isolate.hpp"

#include "harness/run.hpp"
#include "in_process/supervision.hpp"
#include "isolate/processes.hpp"
#include "isolate/record.hpp"
#include "report/attempts.hpp"
#include "report/reporter.hpp"
#include "system/descriptor.hpp"
#include "system/signal_names.hpp"
#include "text/escape.hpp"
#include "text/output_bound.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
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
#include <unordered_map>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// How long a child stopped with SIGTERM gets before SIGKILL: two seconds, or the timeout where that is
/// shorter (a tenth of a second at least), so that a run with short deadlines also ends soon after them.
std::chrono::milliseconds termination_grace(std::optional<std::chrono::milliseconds> timeout) {
    constexpr std::chrono::milliseconds longest = std::chrono::seconds(2);
    constexpr std::chrono::milliseconds shortest{100};
    return timeout ? std::clamp(*timeout, shortest, longest) : longest;
}

/// What the runner reads from a pipe at a time.
constexpr std::size_t read_chunk = 65'536;

/// A result record larger than this is no record: what is beyond it is dropped.
constexpr std::size_t max_record_size = std::size_t{64} << 20U;

/// How much the runner still reads from a dead child's output pipe, which a process outside the child's
/// group may keep writing to.
constexpr std::size_t max_drain_after_exit = std::size_t{1} << 20U;

struct Pipe {
    Descriptor read;
    Descriptor write;
};

using Clock = std::chrono::steady_clock;

CheckResult record_of(const Check& check, Verdict verdict, FailureKind kind = FailureKind::Failure,
                      std::string report = {}) {
    CheckResult result;
    result.check = &check;
    result.verdict = verdict;
    result.failure_kind = kind;
    result.set_report(std::move(report));
    return result;
}

/// One running child and what the runner has gathered from it.
struct Child {
    std::size_t index = 0;
    /// The lowest number no other running child had when this one started: its track in `--trace`.
    std::size_t slot = 0;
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
    /// When the runner names the check as slow (`--slow`); reset once it did.
    std::optional<Clock::time_point> notice_at = std::nullopt;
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
    return std::unexpected(SpawnFailure{.text = std::string(call) + ": " + std::strerror(error),
                                        .shortage = is_shortage(error)});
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

/// The supervisor's SIGCHLD pipe for the lifetime of the scope.
struct ChildWatch {
    explicit ChildWatch(Supervisor& watcher) noexcept
        : supervisor(watcher), descriptor(watcher.watch_children()) {}
    ~ChildWatch() { supervisor.stop_watching_children(); }
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;
    ChildWatch(ChildWatch&&) = delete;
    ChildWatch& operator=(ChildWatch&&) = delete;

    Supervisor& supervisor;
    int descriptor;
};

class IsolatedRun {
public:
    IsolatedRun(std::span<const Check* const> checks, const IsolateOptions& options, Supervisor& supervisor,
                RunObserver& observer)
        : checks_(checks), options_(options), supervisor_(supervisor), observer_(observer),
          results_(checks.size()), started_(checks.size(), false), program_(program_path()),
          self_(::getpid()), proc_usable_(proc_shows_own_namespace()) {
        if (options.retries > 0) {
            earlier_attempts_.resize(checks.size());
        }
    }

    IsolatedOutcome run() {
        // The supervisor routes every signal: SIGCHLD to a pipe of its own for this loop, and the interrupts
        // to its count and pipe, with a repeated one counted as well, since the loop stops its children.
        const ChildWatch watch(supervisor_);
        if (watch.descriptor < 0) {
            fail_unstarted("could not watch its process: " + std::string(std::strerror(errno)));
            return outcome();
        }
        supervisor_.count_repeated_interrupts();
        const SubreaperScope subreaper;
        wake_ = watch.descriptor;
        interrupt_wake_ = supervisor_.interrupt_descriptor();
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

    /// Whether the failure limit keeps further checks from starting; one named already still runs.
    bool limit_reached() const noexcept {
        return options_.failure_limit != nullptr && options_.failure_limit->reached();
    }

    void count_failure(const CheckResult& result) const noexcept {
        if (options_.failure_limit != nullptr) {
            options_.failure_limit->count(result);
        }
    }

    /// Hands the records over once the run is done: those of the started checks close up in place, as a
    /// second list of every record would double the run's peak.
    IsolatedOutcome outcome() {
        IsolatedOutcome outcome{
            .results = {}, .not_run = {}, .interrupted_by = interrupt_by_, .notes = notes_};
        std::size_t kept = 0;
        for (std::size_t index = 0; index < checks_.size(); ++index) {
            if (started_[index]) {
                if (kept != index) {
                    results_[kept] = std::move(results_[index]);
                }
                ++kept;
            } else {
                outcome.not_run.push_back(checks_[index]);
            }
        }
        results_.erase(results_.begin() + static_cast<std::ptrdiff_t>(kept), results_.end());
        outcome.results = std::move(results_);
        return outcome;
    }

    /// Under `--retries`: queues the check at `index` to run again when its last attempt failed in a way
    /// that is retried and attempts are left, keeping that attempt; otherwise gives its record the failed
    /// attempts before it. Returns whether it runs again.
    bool run_again(std::size_t index) {
        if (options_.retries == 0) {
            return false;
        }
        std::vector<CheckResult>& earlier = earlier_attempts_[index];
        if (earlier.size() < options_.retries && retryable(results_[index], true) && !interrupted()) {
            earlier.push_back(std::move(results_[index]));
            retry_queue_.push_back(index);
            return true;
        }
        attach_attempts(results_[index], std::move(earlier));
        return false;
    }

    /// Ends the check at `index`, queued to run again, with `last` as its record.
    void finish_retry(std::size_t index, CheckResult last) {
        std::vector<CheckResult>& earlier = earlier_attempts_[index];
        attach_attempts(last, std::move(earlier));
        results_[index] = std::move(last);
        count_failure(results_[index]);
        observer_.check_finished(results_[index]);
    }

    /// Starts the queued attempts of failed checks, before any check that has not run yet; an interrupted
    /// run ends them with the attempt that failed last.
    bool start_retries() {
        while (!retry_queue_.empty()) {
            const std::size_t index = retry_queue_.front();
            if (interrupted()) {
                retry_queue_.pop_front();
                std::vector<CheckResult>& earlier = earlier_attempts_[index];
                CheckResult last = std::move(earlier.back());
                earlier.pop_back();
                finish_retry(index, std::move(last));
                continue;
            }
            if (running_.size() >= std::max(options_.parallel, 1U)) {
                return false;
            }
            auto started = spawn(index);
            if (!started && started.error().shortage && !running_.empty()) {
                return false;
            }
            retry_queue_.pop_front();
            if (!started) {
                finish_retry(index, record_of(*checks_[index], Verdict::Failed, FailureKind::Crashed,
                                              "could not start its process: " + started.error().text));
            }
        }
        return true;
    }

    void start_children() {
        if (!start_retries()) {
            return;
        }
        while (next_ < checks_.size() && running_.size() < std::max(options_.parallel, 1U) &&
               !interrupted() && (announced_ || !limit_reached())) {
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
        count_failure(results_[index]);
        observer_.check_finished(results_[index]);
        ++next_;
    }

    /// Returns the position of the check at `index` in the table the child runs.
    std::optional<std::size_t> table_index(std::size_t index) {
        if (positions_.empty()) {
            for (std::size_t position = 0; position < options_.table.size(); ++position) {
                positions_.emplace(options_.table[position], position);
            }
        }
        const auto found = positions_.find(checks_[index]);
        return found == positions_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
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
        std::size_t slot = 0;
        while (std::ranges::any_of(running_, [&](const Child& other) { return other.slot == slot; })) {
            ++slot;
        }
        Child& child = running_.emplace_back(Child{.index = index,
                                                   .slot = slot,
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
        if (options_.slow) {
            child.notice_at = child.started + *options_.slow;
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
            if (child.notice_at && (!due || *child.notice_at < *due)) {
                due = child.notice_at;
            }
            if (due && (!nearest || *due < *nearest)) {
                nearest = due;
            }
        }
        return nearest;
    }

    /// Empties the SIGCHLD pipe, noting that a child ended, and the interrupt pipe, whose news the count
    /// carries.
    void drain_wake() {
        std::array<char, read_chunk> drained{};
        while (::read(wake_, drained.data(), drained.size()) > 0) {
            child_ended_ = true;
        }
        while (interrupt_wake_ >= 0 && ::read(interrupt_wake_, drained.data(), drained.size()) > 0) {
        }
    }

    void wait_for_events() {
        std::vector<pollfd> watched{pollfd{.fd = wake_, .events = POLLIN, .revents = 0},
                                    pollfd{.fd = interrupt_wake_, .events = POLLIN, .revents = 0}};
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
        if (watched[0].revents != 0 || watched[1].revents != 0) {
            drain_wake();
        }
        std::size_t position = 2;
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
        const int count = supervisor_.interrupt_count();
        if (count == seen_interrupts_) {
            return;
        }
        const bool first = seen_interrupts_ == 0;
        seen_interrupts_ = count;
        const int number = supervisor_.last_interrupt();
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
                child.kill_at = Clock::now() + termination_grace(options_.timeout);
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
            if (child.notice_at && *child.notice_at <= now) {
                child.notice_at.reset();
                if (options_.console != nullptr && options_.slow) {
                    options_.console->write_err("note: check " + quoted(checks_[child.index]->name) +
                                                " has been running for over " +
                                                limit_text(*options_.slow) + "\n");
                }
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
                child.kill_at = now + termination_grace(options_.timeout);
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
            if (run_again(child->index)) {
                child = running_.erase(child);
                continue;
            }
            count_failure(result);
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
        const auto until = Clock::now() + termination_grace(options_.timeout);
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
            std::array<pollfd, 2> watched{pollfd{.fd = wake_, .events = POLLIN, .revents = 0},
                                          pollfd{.fd = interrupt_wake_, .events = POLLIN, .revents = 0}};
            if (::poll(watched.data(), watched.size(), static_cast<int>(slice.count())) > 0) {
                drain_wake();
            }
        }
    }

    CheckResult judged(const Child& child) const {
        const Check& check = *checks_[child.index];
        CheckResult result = record_of(check, Verdict::Failed, FailureKind::Crashed);
        result.set_output(child.captured.text());
        result.duration = Clock::now() - child.started;
        result.started = child.started;
        result.track = child.slot;
        const std::optional<Record> record = decode(child.record);
        const bool exited = child.wait_status >= 0 && WIFEXITED(child.wait_status);
        const int status = exited ? WEXITSTATUS(child.wait_status) : -1;
        std::string report;
        // An interruption and a deadline outrank what the check reports after them.
        if (child.interrupted_by != 0) {
            result.failure_kind = FailureKind::Interrupted;
            report = "interrupted: the run received " + std::string(signal_name(child.interrupted_by));
        } else if (child.timed_out) {
            result.failure_kind = FailureKind::TimedOut;
            // NOLINTNEXTLINE(bugprone-unchecked-optional-access): a child times out only under a timeout
            report = "timed out after " + limit_text(*options_.timeout);
        } else if (record && status == child_finished_status) {
            result.verdict = record->verdict;
            result.failure_kind = record->failure_kind;
            result.duration = record->duration;
            result.set_report(record->report);
            if (result.verdict == Verdict::Passed && !options_.keep_passing_output) {
                forget_output(result);
            }
            if (record->skip_reason || !record->failures.empty()) {
                ResultDetails& details = result.details.made();
                details.skip_reason = record->skip_reason;
                details.failures = record->failures;
                if (!details.failures.empty()) {
                    details.assertion = details.failures.front().details();
                }
            }
            return result;
        } else if (child.wait_status >= 0 && WIFSIGNALED(child.wait_status)) {
            report = "crashed: " + signal_text(WTERMSIG(child.wait_status));
        } else if (!exited) {
            report = "ended without a status the runner could read";
        } else if (status == child_lost_record_status && child.record.empty()) {
            report = "the check closed or replaced the runner's record descriptor";
        } else if (status == child_finished_status && !child.record.empty()) {
            report = "its result record was malformed: something else wrote to the runner's record "
                     "descriptor";
        } else if (record) {
            report = "exited with status " + std::to_string(status) + " after reporting its result";
            if (!record->report.empty()) {
                report += "\n" + record->report;
            }
        } else if (status == 0) {
            report = "ended without a result";
        } else {
            report = "exited with status " + std::to_string(status) + " before finishing";
        }
        if (check.expected_failure.outcome != ExpectedOutcome::Pass) {
            report += "\nnote: only a failure the check reports itself counts as the failure it expects";
        }
        result.set_report(std::move(report));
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
    /// Each check's position in the table, found when the first child starts.
    std::unordered_map<const Check*, std::size_t> positions_;
    Supervisor& supervisor_;
    RunObserver& observer_;
    std::vector<CheckResult> results_;
    /// Which checks were started or passed over; the others were kept from starting by an interruption.
    std::vector<bool> started_;
    std::string program_;
    pid_t self_;
    bool proc_usable_;
    std::vector<pid_t> preexisting_;
    std::list<Child> running_;
    /// Under `--retries`, each check's failed attempts so far, and the checks waiting to run again.
    std::vector<std::vector<CheckResult>> earlier_attempts_;
    std::deque<std::size_t> retry_queue_;
    std::size_t next_ = 0;
    /// Whether the check at `next_` was named to the observer already, while it waits for descriptors.
    bool announced_ = false;
    int wake_ = -1;
    int interrupt_wake_ = -1;
    int seen_interrupts_ = 0;
    int interrupt_by_ = 0;
    bool child_ended_ = false;
    std::string notes_;
};

} // namespace

IsolatedOutcome run_isolated(std::span<const Check* const> checks, const IsolateOptions& options,
                             Supervisor& supervisor, RunObserver& observer) {
    return IsolatedRun(checks, options, supervisor, observer).run();
}

} // namespace harness::detail
