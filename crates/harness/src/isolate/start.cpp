// Starting the children of an isolated run: each check's process through `posix_spawn`, told its check's
// place in the table, with pipes for its output and its record; the queue of retries comes first.

#include "isolate/isolated_run.hpp"

#include "in_process/serial.hpp"
#include "isolate/record.hpp"
#include "report/attempts.hpp"
#include "system/descriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

std::string program_path() {
    std::array<char, PATH_MAX> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

/// The failure of `call` with `error`: a shortage when the runner is only short of descriptors, processes
/// or memory for now.
std::unexpected<SpawnFailure> spawn_failure(std::string_view call, int error) {
    return std::unexpected(
        SpawnFailure{.text = std::string(call) + ": " + std::strerror(error),
                     .shortage = error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM});
}

/// Returns a pipe whose ends are closed on exec, the reading end non-blocking.
std::expected<Pipe, SpawnFailure> make_spawn_pipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return spawn_failure("pipe2", errno);
    }
    Pipe pipe{.read = Descriptor(ends[0]), .write = Descriptor(ends[1])};
    if (::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) {
        return spawn_failure("fcntl", errno);
    }
    return pipe;
}

/// Returns whether the check at `index` may start beside the running children, by their serial marks.
bool may_start_beside_children(std::size_t index, std::span<const Check* const> checks,
                               const std::list<Child>& running) {
    std::vector<const Check*> beside;
    for (const Child& child : running) {
        beside.push_back(checks[child.index]);
    }
    return may_start_beside(*checks[index], beside);
}

} // namespace

IsolatedRun::IsolatedRun(std::span<const Check* const> checks, const IsolateOptions& options,
                         Supervisor& supervisor, RunObserver& observer)
    : checks_(checks), options_(options), supervisor_(supervisor), observer_(observer),
      results_(checks.size()), program_(program_path()), self_(::getpid()), earlier_attempts_(checks.size()) {
    for (std::size_t position = 0; position < options.table.size(); ++position) {
        positions_.emplace(options.table[position], position);
    }
}

/// Hands the records over once the run is done; the checks without one were kept from starting.
ModeOutcome IsolatedRun::outcome() {
    std::vector<const Check*> not_run = take_not_run(results_, checks_);
    return {.results = std::move(results_),
            .notes = std::move(notes_),
            .runner_error = std::nullopt,
            .interrupted = interrupt_by_ != 0,
            .not_run = std::move(not_run)};
}

/// Under `--retries`: queues the check at `index` to run again when its last attempt failed in a way
/// that is retried and attempts are left, keeping that attempt; otherwise gives its record the failed
/// attempts before it. Returns whether it runs again.
bool IsolatedRun::run_again(std::size_t index) {
    std::vector<CheckResult>& earlier = earlier_attempts_[index];
    if (earlier.size() < options_.retries && retryable(results_[index], true) && !interrupted()) {
        earlier.push_back(std::move(results_[index]));
        retry_queue_.push_back(index);
        return true;
    }
    attach_attempts(results_[index], std::move(earlier));
    return false;
}

/// Starts children while fewer than `parallel` run: the queued attempts of failed checks first (an
/// interrupted run ends them with the attempt that failed last), then the checks not run yet.
void IsolatedRun::start_children() {
    const std::size_t parallel = std::max(options_.parallel, 1U);
    while (!retry_queue_.empty() && (interrupted() || running_.size() < parallel)) {
        const std::size_t index = retry_queue_.front();
        std::vector<CheckResult>& earlier = earlier_attempts_[index];
        if (interrupted()) {
            results_[index] = std::move(earlier.back());
            earlier.pop_back();
        } else {
            // It waits for a running check that its serial mark excludes, or that holds what it lacks, to end.
            if (!may_start_beside_children(index, checks_, running_)) {
                return;
            }
            auto started = spawn(index);
            if (started) {
                retry_queue_.pop_front();
                continue;
            }
            if (started.error().shortage && !running_.empty()) {
                return;
            }
            results_[index] = unstartable(index, started.error());
        }
        retry_queue_.pop_front();
        attach_attempts(results_[index], std::move(earlier));
        finish(index);
    }
    if (!retry_queue_.empty()) {
        return;
    }
    // The failure limit keeps further checks from starting; one named already still runs.
    while (next_ < checks_.size() && running_.size() < parallel && !interrupted() &&
           (announced_ || options_.failure_limit == nullptr || !options_.failure_limit->reached())) {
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
        if (!may_start_beside_children(index, checks_, running_)) {
            // Named, it waits for a running check that its serial mark excludes to end.
            return;
        }
        auto started = spawn(index);
        if (started) {
            announced_ = false;
            ++next_;
        } else if (started.error().shortage && !running_.empty()) {
            // The runner's own shortage: the check waits for a running one to end and free what it holds.
            return;
        } else {
            finish_unspawned(index, unstartable(index, started.error()));
        }
    }
    if (interrupted() && announced_ && next_ < checks_.size()) {
        // Named already while it waited for descriptors: it ends with the others.
        finish_unspawned(next_,
                         record_of(*checks_[next_], Verdict::Failed, FailureKind::Interrupted,
                                   interruption_report(interrupt_by_) + " before its process started"));
    }
}

CheckResult IsolatedRun::unstartable(std::size_t index, const SpawnFailure& failure) const {
    return record_of(*checks_[index], Verdict::Failed, FailureKind::Crashed,
                     "could not start its process: " + failure.text);
}

void IsolatedRun::finish_unspawned(std::size_t index, CheckResult result) {
    announced_ = false;
    results_[index] = std::move(result);
    finish(index);
    ++next_;
}

std::expected<void, SpawnFailure> IsolatedRun::spawn(std::size_t index) {
    if (program_.empty()) {
        return std::unexpected(SpawnFailure{.text = "the executable's path is unknown"});
    }
    const auto position = positions_.find(checks_[index]);
    if (position == positions_.end()) {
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
    std::vector<std::string> argument_texts{std::string(options_.program_name), std::string(child_flag),
                                            std::to_string(self_), std::to_string(position->second),
                                            std::to_string(options_.table.size())};
    argument_texts.insert(argument_texts.end(), options_.program_arguments.begin(),
                          options_.program_arguments.end());
    std::vector<char*> argv(argument_texts.size() + 1);
    std::ranges::transform(argument_texts, argv.begin(), [](std::string& text) { return text.data(); });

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
    const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return spawn_failure("posix_spawn", spawned);
    }
    std::size_t slot = 0;
    while (std::ranges::any_of(running_, [&](const Child& other) { return other.slot == slot; })) {
        ++slot;
    }
    const Clock::time_point now = Clock::now();
    running_.push_back(
        Child{.index = index,
              .slot = slot,
              .pid = pid,
              .output = output ? std::move(output->read) : Descriptor(),
              .record_pipe = std::move(record->read),
              .captured = BoundedOutput(options_.capture_limit),
              .started = now,
              .deadline = options_.timeout ? std::optional(now + *options_.timeout) : std::nullopt,
              .notice_at = options_.slow ? std::optional(now + *options_.slow) : std::nullopt});
    return {};
}

} // namespace harness::detail
