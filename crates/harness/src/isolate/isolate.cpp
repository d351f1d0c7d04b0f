// The parent's watch loop of an isolated run: it waits on the children's pipes, the SIGCHLD pipe and the
// interrupts at once, reaps each child, stops it at its deadline and kills what it left behind.
// A child is reaped only after its process group is killed, while its ID still names that group; what the
// checks' processes leave behind is found through `/proc` (its threads' `children` files).

#include "isolate/isolated_run.hpp"

#include "isolate/record.hpp"
#include "report/reporter.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <expected>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <ranges>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

/// What `/proc/PID/stat` tells of a process.
struct ProcessEntry {
    pid_t pid = -1;
    pid_t parent = -1;
    char state = '?';
    /// When it started, in clock ticks after the boot.
    std::uint64_t start = 0;
};

/// Returns the whole text of the file at `path`, or the error that kept it from being opened.
std::expected<std::string, int> read_text(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.open()) {
        return std::unexpected(errno);
    }
    return read_all(file.get());
}

/// Adds to `numbers` the whole numbers of `text` that spaces part.
void add_numbers(std::string_view text, std::vector<pid_t>& numbers) {
    for (const auto word : std::views::split(text, ' ')) {
        if (const auto number = whole_number<pid_t>(std::string_view(word.begin(), word.end()))) {
            numbers.push_back(*number);
        }
    }
}

/// Returns the numbers that name the entries of the folder at `path` (processes, threads).
std::vector<pid_t> numbered_entries(const std::string& path) {
    std::vector<pid_t> numbers;
    if (DIR* directory = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            if (const std::optional<pid_t> number = whole_number<pid_t>(entry->d_name)) {
                numbers.push_back(*number);
            }
        }
        ::closedir(directory);
    }
    return numbers;
}

/// Returns what `/proc` tells of process `pid`; none when it cannot be read.
std::optional<ProcessEntry> read_process(pid_t pid) {
    const auto text = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may hold anything, spaces and parentheses too: the fields follow the last ')'.
    const std::size_t close = text ? text->rfind(')') : std::string::npos;
    ProcessEntry entry{.pid = pid};
    // The state and parent, then 17 fields (group, session, terminal, ..., the interval timer), then the
    // start time.
    if (close == std::string::npos ||
        std::sscanf(text->c_str() + close + 1,
                    " %c %d %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %" SCNu64,
                    &entry.state, &entry.parent, &entry.start) != 3) {
        return std::nullopt;
    }
    return entry;
}

/// Returns the children of `parent` as `/proc` lists them; none when it cannot be read.
std::vector<ProcessEntry> children_of(pid_t parent) {
    // Each thread's `children` file names its children: a few reads, where a walk of `/proc` reads every
    // process of the machine. A thread that ended since the listing has no file any more; a kernel built
    // without those files (the main thread's is missing too), or any other failure, gets the walk.
    const std::string task = "/proc/" + std::to_string(parent) + "/task/";
    const std::vector<pid_t> threads = numbered_entries(task);
    std::vector<pid_t> candidates;
    bool listed = !threads.empty();
    for (const pid_t thread : threads) {
        const auto text = read_text(task + std::to_string(thread) + "/children");
        if (text) {
            add_numbers(*text, candidates);
        } else if (text.error() != ENOENT || thread == parent) {
            listed = false;
            break;
        }
    }
    if (!listed) {
        candidates = numbered_entries("/proc");
    }
    std::vector<ProcessEntry> children;
    for (const pid_t pid : candidates) {
        // Read again: a process named may have ended, or another have taken its number since.
        if (auto process = read_process(pid); process && process->parent == parent) {
            children.push_back(*process);
        }
    }
    return children;
}

/// Whether `/proc` shows the processes of this process's PID namespace, so that its process IDs are the
/// ones `kill` and `waitpid` take here.
bool proc_shows_own_namespace() {
    std::array<char, 32> link{};
    const ssize_t length = ::readlink("/proc/self", link.data(), link.size() - 1);
    return length > 0 &&
           std::string_view(link.data(), static_cast<std::size_t>(length)) == std::to_string(::getpid());
}

/// How long a child stopped with SIGTERM gets before SIGKILL: two seconds, or the timeout where that is
/// shorter (a tenth of a second at least), so that a run with short deadlines also ends soon after them.
std::chrono::milliseconds termination_grace(std::optional<std::chrono::milliseconds> timeout) {
    constexpr std::chrono::milliseconds longest = std::chrono::seconds(2);
    constexpr std::chrono::milliseconds shortest{100};
    return timeout ? std::clamp(*timeout, shortest, longest) : longest;
}

/// What the runner reads from a pipe at a time.
constexpr std::size_t read_chunk = 65'536;

/// How much the runner still reads from a dead child's output pipe, which a process outside the child's
/// group may keep writing to.
constexpr std::size_t max_drain_after_exit = std::size_t{1} << 20U;

/// Sends `number` to the process group of `child` and to the process itself, which may have left the
/// group. Only for a child not yet reaped, whose ID therefore still names it.
void signal_child(const Child& child, int number) {
    ::kill(-child.pid, number);
    ::kill(child.pid, number);
}

/// Reads what `descriptor` has now into `sink`, at most `budget` bytes; closes it at its end.
void read_available(Descriptor& descriptor, BoundedOutput& sink, std::size_t budget = SIZE_MAX) {
    std::array<char, read_chunk> buffer{};
    while (descriptor.open() && budget > 0) {
        const ssize_t got = ::read(descriptor.get(), buffer.data(), std::min(buffer.size(), budget));
        if (got > 0) {
            sink.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            budget -= static_cast<std::size_t>(got);
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else if (got == 0 || errno != EINTR) {
            descriptor.reset();
        }
    }
}

/// For the loop's lifetime: the supervisor's SIGCHLD pipe, and the runner as a child subreaper (unless it
/// was one already), so that what the checks' processes leave behind lands on it, to be killed and reaped.
struct WatchScope {
    explicit WatchScope(Supervisor& watcher) noexcept
        : supervisor(watcher), descriptor(watcher.watch_children()) {
        int previous = 0;
        subreaper = descriptor >= 0 && ::prctl(PR_GET_CHILD_SUBREAPER, &previous) == 0 && previous == 0 &&
                    ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    }
    ~WatchScope() {
        supervisor.stop_watching_children();
        if (subreaper) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    }
    WatchScope(const WatchScope&) = delete;
    WatchScope& operator=(const WatchScope&) = delete;
    WatchScope(WatchScope&&) = delete;
    WatchScope& operator=(WatchScope&&) = delete;

    Supervisor& supervisor;
    int descriptor;
    bool subreaper = false;
};

} // namespace

ModeOutcome IsolatedRun::run() {
    // The supervisor routes every signal: SIGCHLD to a pipe of its own for this loop, and the interrupts
    // to its count and pipe, with a repeated one counted as well, since the loop stops its children.
    const WatchScope watch(supervisor_);
    if (watch.descriptor < 0) {
        const std::string report = "could not watch its process: " + std::string(std::strerror(errno));
        while (next_ < checks_.size()) {
            observer_.check_started(*checks_[next_]);
            finish_unspawned(next_,
                             record_of(*checks_[next_], Verdict::Failed, FailureKind::Crashed, report));
        }
        return outcome();
    }
    supervisor_.count_repeated_interrupts();
    wake_ = watch.descriptor;
    interrupt_wake_ = supervisor_.interrupt_descriptor();
    // Processes the program started before the run are its own: never taken for orphans of a check.
    proc_usable_ = proc_shows_own_namespace();
    if (proc_usable_) {
        std::ranges::transform(children_of(self_), std::back_inserter(preexisting_), &ProcessEntry::pid);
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
        finish_reaped();
        if (child_ended_) {
            child_ended_ = false;
            sweep_orphans(false);
        }
    }
    // After the last check every process the checks left on the runner is killed and reaped, waited for
    // no longer than the grace period.
    const auto until = Clock::now() + termination_grace(options_.timeout);
    for (std::size_t left = sweep_orphans(true); left != 0; left = sweep_orphans(true)) {
        if (Clock::now() >= until) {
            notes_ += "note: " + counted(left, "process", "processes") +
                      " that the checks left behind could not be reaped\n";
            break;
        }
        wait_for_events(std::chrono::milliseconds(50));
    }
    return outcome();
}

void IsolatedRun::wait_for_events(std::optional<std::chrono::milliseconds> longest) {
    std::vector<pollfd> watched{pollfd{.fd = wake_, .events = POLLIN, .revents = 0},
                                pollfd{.fd = interrupt_wake_, .events = POLLIN, .revents = 0}};
    // The poll lasts until the nearest of the children's deadlines and notices. Once a child is being
    // stopped its kill is due; its deadline goes with the kill.
    std::optional<Clock::time_point> nearest;
    for (const Child& child : running_) {
        watched.push_back(pollfd{.fd = child.output.get(), .events = POLLIN, .revents = 0});
        watched.push_back(pollfd{.fd = child.record_pipe.get(), .events = POLLIN, .revents = 0});
        for (const auto& due : {child.kill_at ? child.kill_at : child.deadline, child.notice_at}) {
            if (due && (!nearest || *due < *nearest)) {
                nearest = due;
            }
        }
    }
    int wait_ms = longest ? static_cast<int>(longest->count()) : -1;
    if (nearest) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count();
        wait_ms = static_cast<int>(std::clamp<std::int64_t>(left, 0, longest ? longest->count() : INT_MAX));
    }
    if (::poll(watched.data(), watched.size(), wait_ms) < 0) {
        return;
    }
    // The SIGCHLD pipe says that a child ended; the interrupt pipe's news is in the supervisor's count.
    std::array<char, read_chunk> drained{};
    while (watched[0].revents != 0 && ::read(wake_, drained.data(), drained.size()) > 0) {
        child_ended_ = true;
    }
    while (watched[1].revents != 0 && ::read(interrupt_wake_, drained.data(), drained.size()) > 0) {
    }
    std::size_t position = 2;
    for (Child& child : running_) {
        if (watched[position++].revents != 0) {
            read_available(child.output, child.captured);
        }
        if (watched[position++].revents != 0) {
            read_available(child.record_pipe, child.record);
        }
    }
}

void IsolatedRun::handle_interrupts() {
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
        // The first interrupt passes the signal on, so that a check can end as it would alone; another
        // one ends the children at once. No child starts after the first, so each one has its number.
        if (first) {
            child.interrupted_by = number;
            child.kill_at = Clock::now() + termination_grace(options_.timeout);
        }
        signal_child(child, first ? number : SIGKILL);
    }
}

void IsolatedRun::reap() {
    for (Child& child : running_) {
        if (child.reaped) {
            continue;
        }
        siginfo_t info{};
        int waited = 0;
        do {
            waited = ::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (waited < 0 && errno == EINTR);
        // A child lost to someone else's wait (ECHILD) still ends; it has no status to judge.
        if (waited < 0 ? errno != ECHILD : info.si_pid != child.pid) {
            continue;
        }
        int status = -1;
        if (waited == 0) {
            // The ended child, not yet reaped, still holds its ID, so that the group it named is still
            // the check's: what is left of it (a grandchild holding the pipes) must not outlive it, nor
            // keep the run waiting for the pipes' ends.
            ::kill(-child.pid, SIGKILL);
            while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        child.reaped = true;
        child.wait_status = status;
    }
}

void IsolatedRun::handle_deadlines() {
    const auto now = Clock::now();
    for (Child& child : running_) {
        if (child.reaped) {
            continue;
        }
        if (child.notice_at && *child.notice_at <= now) {
            child.notice_at.reset();
            if (options_.console != nullptr && options_.slow) {
                options_.console->write_err("note: check " + quoted(checks_[child.index]->name) +
                                            " has been running for over " + limit_text(*options_.slow) +
                                            "\n");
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

/// Reports the reaped children and forgets them.
void IsolatedRun::finish_reaped() {
    for (auto child = running_.begin(); child != running_.end();) {
        if (!child->reaped) {
            ++child;
            continue;
        }
        child_ended_ = true;
        read_available(child->output, child->captured, max_drain_after_exit);
        read_available(child->record_pipe, child->record);
        results_[child->index] = judged(*child);
        if (!run_again(child->index)) {
            finish(child->index);
        }
        child = running_.erase(child);
    }
}

/// Kills and reaps the processes that the checks' processes left behind and that landed on the runner,
/// the subreaper (or PID 1): those older than every running check always, every one when `everything`.
/// A process that started after a running check did may be that check's, and is left to it until it
/// ends. Returns how many such processes are still there.
std::size_t IsolatedRun::sweep_orphans(bool everything) {
    if (!proc_usable_) {
        // Without a usable `/proc` the orphans cannot be named: those that ended are still reaped, and a
        // running child's end is noted rather than lost.
        int status = 0;
        pid_t ended = -1;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            const auto child = std::ranges::find(running_, ended, &Child::pid);
            if (child != running_.end() && !child->reaped) {
                child->reaped = true;
                child->wait_status = status;
                // Reaped already, the ID may be another's soon: the group goes now or not at all.
                ::kill(-ended, SIGKILL);
            }
        }
        return 0;
    }
    std::optional<std::uint64_t> oldest_running;
    for (const Child& child : running_) {
        const std::uint64_t start = read_process(child.pid).value_or(ProcessEntry{}).start;
        oldest_running = std::min(oldest_running.value_or(start), start);
    }
    std::size_t left = 0;
    for (const ProcessEntry& entry : children_of(self_)) {
        if (std::ranges::find(running_, entry.pid, &Child::pid) != running_.end() ||
            std::ranges::find(preexisting_, entry.pid) != preexisting_.end()) {
            continue;
        }
        if (entry.state != 'Z' && (everything || !oldest_running || entry.start < *oldest_running)) {
            ::kill(entry.pid, SIGKILL);
        }
        if (::waitpid(entry.pid, nullptr, WNOHANG) != entry.pid) {
            ++left;
        }
    }
    return left;
}

ModeOutcome run_isolated(std::span<const Check* const> checks, const IsolateOptions& options,
                         Supervisor& supervisor, RunObserver& observer) {
    return IsolatedRun(checks, options, supervisor, observer).run();
}

} // namespace harness::detail
