// Worker threads that take the checks in order and publish their starts and ends on lists of their own, which
// whichever thread is free reports: a queue under one lock cost 1.5-1.8x on 100,000 trivial checks.
#include "in_process/pool.hpp"

#include "in_process/execute.hpp"
#include "in_process/serial.hpp"
#include "in_process/supervision.hpp"
#include "system/descriptor.hpp"
#include "text/exception.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace harness::detail {

namespace {

constexpr std::size_t calling_thread_slot = slot_count - 1;

/// An alternate signal stack for the calling thread while it exists, so that a stack overflow still
/// reaches the crash handler; the thread's previous one (a sanitizer's, say) is put back afterwards.
class AlternateStack {
public:
    AlternateStack() noexcept : memory_(std::malloc(size)) {
        stack_t stack{};
        stack.ss_sp = memory_;
        stack.ss_size = size;
        if (memory_ != nullptr && ::sigaltstack(&stack, &previous_) != 0) {
            std::free(memory_);
            memory_ = nullptr;
        }
    }

    ~AlternateStack() {
        if (memory_ != nullptr) {
            // A previous stack that was disabled comes back with `SS_DISABLE` alone, which disables this one.
            ::sigaltstack(&previous_, nullptr);
            std::free(memory_);
        }
    }

    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;
    AlternateStack(AlternateStack&&) = delete;
    AlternateStack& operator=(AlternateStack&&) = delete;

private:
    static constexpr std::size_t size = std::size_t{64} * 1024;
    void* memory_;
    stack_t previous_{};
};

/// How long a run goes on with one worker before the others start: thread starts cost tens of
/// microseconds each, which a run of short checks that ends sooner would pay for nothing.
constexpr std::chrono::milliseconds growth_delay{1};
/// The longest the calling thread waits for the first worker to take a check before it starts the others.
constexpr std::chrono::milliseconds growth_limit{10};

/// Returns the start of the file at `path` (a few KiB), or an empty text when it cannot be read; without a
/// stream, whose setting up cost a run of two checks about 5% of its time.
std::string file_start(const std::string& path) {
    std::array<char, 4096> buffer{};
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const ssize_t length = file.open() ? ::read(file.get(), buffer.data(), buffer.size()) : -1;
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

/// Returns the CPU time a cgroup's `cpu.max` (`QUOTA PERIOD`, or `max PERIOD`) allows, in whole CPUs rounded
/// up, or `UINT_MAX` when it sets no limit (`max` reads as no number) or cannot be read.
unsigned cpus_of_limit(const std::string& path) {
    const std::string text = file_start(path);
    long long quota = 0;
    long long period = 0;
    const char* end = text.data() + text.size();
    const auto [after_quota, quota_error] = std::from_chars(text.data(), end, quota);
    if (quota_error != std::errc{} || after_quota == end ||
        std::from_chars(after_quota + 1, end, period).ec != std::errc{} || quota <= 0 || period <= 0) {
        return UINT_MAX;
    }
    return static_cast<unsigned>(
        std::min<long long>((quota / period) + (quota % period != 0 ? 1 : 0), UINT_MAX));
}

/// Returns the fewest CPUs the cgroup limits of the process and of every cgroup above it allow (cgroup v2),
/// or `UINT_MAX` when none sets a limit.
unsigned cgroup_cpus() {
    // The line `0::PATH` of cgroup v2.
    const std::string membership = "\n" + file_start("/proc/self/cgroup");
    const std::size_t line = membership.find("\n0::");
    std::string own = line == std::string::npos
                          ? std::string()
                          : membership.substr(line + 4, membership.find('\n', line + 4) - line - 4);
    // Inside a cgroup namespace the root shown is the process's own cgroup.
    unsigned fewest = cpus_of_limit("/sys/fs/cgroup/cpu.max");
    while (!own.empty() && own != "/") {
        fewest = std::min(fewest, cpus_of_limit("/sys/fs/cgroup" + own + "/cpu.max"));
        own.resize(own.rfind('/'));
    }
    return fewest;
}

/// Returns how many CPUs the process may use: those of its affinity mask, within its cgroup's CPU limit
/// where one can be read.
unsigned available_cpus() {
    unsigned cpus = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        cpus = static_cast<unsigned>(CPU_COUNT(&mask));
    }
    if (cpus == 0) {
        cpus = std::thread::hardware_concurrency();
    }
    try {
        return std::min(cpus, cgroup_cpus());
    } catch (const std::exception&) {
        return cpus; // The affinity mask alone decides.
    }
}

} // namespace

unsigned thread_count(std::optional<unsigned> requested, std::size_t checks) noexcept {
    unsigned wanted = requested.value_or(1);
    if (!requested && checks > 1) {
        // Read only where it can matter: one check needs one thread whatever the machine has.
        wanted = available_cpus();
    }
    return static_cast<unsigned>(std::clamp<std::size_t>(wanted, 1, std::max<std::size_t>(checks, 1)));
}

Pool::Pool(std::span<const Check* const> checks, Executor executor, RunObserver& observer,
           const Console* console, FailureLimit* limit)
    : checks_(checks), executor_(std::move(executor)), observer_(observer), console_(*console),
      limit_(*limit), results_(checks.size()), events_(checks.size() * 2),
      published_(std::min(checks.size(), calling_thread_slot) + 1), told_(checks.size(), 0),
      serial_(any_serial(checks)) {}

bool Pool::start_worker(WorkerSlot* slot, std::string& why) {
    try {
        const std::scoped_lock lock(workers_mutex_);
        workers_.emplace_back(&Pool::work, this, slot);
        ++live_workers_;
        return true;
    } catch (const std::system_error& error) {
        why = error.what();
        return false;
    }
}

void Pool::publish(std::size_t track, Event& newest, Event& oldest) noexcept {
    std::atomic<Event*>& published = track_list(track);
    Event* head = published.load(std::memory_order_relaxed);
    do {
        oldest.next = head;
    } while (!published.compare_exchange_weak(head, &newest, std::memory_order_seq_cst,
                                              std::memory_order_relaxed));
}

std::atomic<Pool::Event*>& Pool::track_list(std::size_t track) noexcept {
    // No run has more workers than checks: the calling thread's slot takes the list after theirs.
    return published_[std::min(track, published_.size() - 1)].events;
}

bool Pool::anything_published() noexcept {
    const std::size_t tracks = std::min(tracks_in_use_.load(), published_.size());
    const auto published = [](const Track& track) { return track.events.load() != nullptr; };
    return published(published_.back()) ||
           std::ranges::any_of(std::span(published_).first(tracks), published);
}

void Pool::deliver() {
    // A thread that finds another reporting leaves its events to it: that one looks for more after it
    // stops reporting, and either it sees them or this thread's exchange saw it stopped.
    // Looking before taking keeps the flag's cache line shared while another thread reports.
    while (!reporting_.load() && !reporting_.exchange(true)) {
        try {
            report_published();
        } catch (...) {
            reporting_.store(false);
            throw;
        }
        reporting_.store(false);
        if (!anything_published()) {
            return;
        }
    }
}

void Pool::report_published() {
    // Each track's events, published newest first, reversed so that each check's start comes before its
    // end, and the tracks one after the other.
    Event* ordered = nullptr;
    const auto take = [&ordered, this](std::size_t track) {
        // Each event taken newest first goes before those of the tracks taken already: oldest first.
        for (Event* event = track_list(track).exchange(nullptr, std::memory_order_acquire);
             event != nullptr;) {
            Event* next = event->next;
            event->next = ordered;
            ordered = event;
            event = next;
        }
    };
    take(calling_thread_slot);
    for (std::size_t track = tracks_in_use_.load(); track-- > 0;) {
        take(track);
    }
    if (ordered == nullptr) {
        return;
    }
    console_.hold();
    // Let go of even when a report fails, so that the output is left to the next one.
    const auto release = [](const Console* console) noexcept { console->release(); };
    const std::unique_ptr<const Console, decltype(release)> held(&console_, release);
    for (; ordered != nullptr; ordered = ordered->next) {
        // The events of the check at `index` are `2 * index`, its start, and `2 * index + 1`, its end.
        const auto place = static_cast<std::size_t>(ordered - events_.data());
        const std::size_t index = place / 2;
        told_[index] = static_cast<char>(1 + (place % 2));
        if (place % 2 == 1) {
            observer_.check_finished(results_[index]);
        } else {
            observer_.check_started(*checks_[index]);
        }
    }
}

void Pool::take_reporting() noexcept {
    while (reporting_.exchange(true)) {
        std::this_thread::yield();
    }
}

void Pool::work(WorkerSlot* slot) {
    bind_worker(slot);
    const AlternateStack stack;
    try {
        const auto track = static_cast<std::size_t>(slot - &worker_slot(0));
        // The end of the check before, published with the start of the next: one exchange on the track's
        // list per check.
        Event* previous_end = nullptr;
        std::size_t index = take();
        if (index == 0) {
            first_taken_.store(std::chrono::steady_clock::now().time_since_epoch().count());
        }
        while (index < checks_.size() && !stopped_.load(std::memory_order_relaxed) && !limit_.reached()) {
            const Check& check = *checks_[index];
            // Reported before the check runs, with the end of the one before, in one write.
            Event& start = events_[2 * index];
            start.next = previous_end;
            publish(track, start, previous_end != nullptr ? *previous_end : start);
            previous_end = nullptr;
            deliver();
            if (stopped_.load()) {
                break;
            }
            CheckResult result;
            const auto began = std::chrono::steady_clock::now();
            try {
                result = executor_(check);
            } catch (...) {
                // Only the unwinding of `pthread_exit` (or a foreign exception) has no C++ type.
                if (abi::__cxa_current_exception_type() == nullptr) {
                    thread_exited(index, slot, began);
                }
                throw;
            }
            result.track = track;
            for (CheckResult& attempt : result.failed_attempts()) {
                attempt.track = track;
            }
            results_[index] = std::move(result);
            limit_.count(results_[index]);
            previous_end = &events_[(2 * index) + 1];
            taken_ended(index);
            index = take();
        }
        if (index < checks_.size()) {
            taken_ended(index);
        }
        if (previous_end != nullptr) {
            publish(track, *previous_end, *previous_end);
        }
        deliver();
    } catch (...) {
        if (abi::__cxa_current_exception_type() == nullptr) {
            throw;
        }
        const std::string message = "threw " + current_exception_text();
        const std::scoped_lock lock(workers_mutex_);
        if (!runner_error_) {
            runner_error_ = message;
        }
        stopped_.store(true);
        may_take_.notify_all();
    }
    {
        // Taken so that the calling thread, deciding whether to start more workers, cannot miss it.
        const std::scoped_lock lock(workers_mutex_);
    }
    workers_done_.notify_all();
    worker_ended();
    bind_worker(nullptr);
}

std::size_t Pool::take() {
    if (!serial_) {
        return next_.fetch_add(1);
    }
    // In order: a check that must wait for those running holds back the checks after it.
    std::unique_lock lock(workers_mutex_);
    may_take_.wait(lock, [this] {
        const std::size_t next = next_.load();
        return next >= checks_.size() || stopped_.load() || limit_.reached() ||
               may_start_beside(*checks_[next], running_);
    });
    const std::size_t index = next_.fetch_add(1);
    if (index < checks_.size()) {
        running_.push_back(checks_[index]);
    }
    return index;
}

void Pool::taken_ended(std::size_t index) {
    if (!serial_) {
        return;
    }
    {
        const std::scoped_lock lock(workers_mutex_);
        std::erase(running_, checks_[index]);
    }
    may_take_.notify_all();
}

void Pool::worker_ended() {
    bool last = false;
    {
        const std::scoped_lock lock(workers_mutex_);
        if (live_workers_ > 0) {
            --live_workers_;
            last = live_workers_ == 0;
        }
    }
    if (last && workers_finished_) {
        workers_finished_();
    }
}

void Pool::thread_exited(std::size_t index, WorkerSlot* slot, std::chrono::steady_clock::time_point began) {
    CheckResult& result = results_[index];
    result.check = checks_[index];
    result.verdict = Verdict::Failed;
    result.failure_kind = FailureKind::Crashed;
    result.set_report(std::string(thread_exit_report) + "; the runner replaced the thread");
    result.started = began;
    result.track = static_cast<std::size_t>(slot - &worker_slot(0));
    limit_.count(result);
    publish(result.track, events_[(2 * index) + 1], events_[(2 * index) + 1]);
    taken_ended(index);
    deliver();
    std::string why;
    if (!start_worker(slot, why)) {
        const std::scoped_lock lock(workers_mutex_);
        replacement_notes_ += "note: a worker thread could not be replaced: " + why + "\n";
    }
    // This thread ends unwinding, past the end of `work`.
    worker_ended();
}

std::vector<CheckResult> Pool::run(unsigned threads, std::string& notes, const std::function<void()>& wait,
                                   std::function<void()> workers_finished) {
    workers_finished_ = std::move(workers_finished);
    unsigned started = 0;
    bool refused = false;
    std::string why;
    const auto start_up_to = [&](unsigned count) {
        for (; started < count && started < calling_thread_slot; ++started) {
            // Before the thread starts, so that whoever reports looks at its track.
            tracks_in_use_.store(started + 1);
            if (!start_worker(&worker_slot(started), why)) {
                refused = true;
                break;
            }
        }
    };
    start_up_to(1);
    if (started == 1 && threads > 1) {
        // More workers pay for their start only in a run that lasts: a short one ends on the first.
        // Counted from the first check's start, not the worker's: on a loaded machine a worker may wait
        // for a CPU longer than a run of quick checks lasts. The wait is bounded, as no one keeps the watch.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point latest = Clock::now() + growth_limit;
        const auto over_or_stopped = [&] { return next_.load() >= checks_.size() || stopped_.load(); };
        std::unique_lock lock(workers_mutex_);
        bool over = false;
        for (;;) {
            const Clock::rep taken = first_taken_.load();
            const Clock::time_point until =
                std::min(latest, (taken == 0 ? Clock::now() : Clock::time_point(Clock::duration(taken))) +
                                     growth_delay);
            over = workers_done_.wait_until(lock, until, over_or_stopped);
            // A check taken during this wait has its own millisecond, counted in the next.
            if (over || (taken != 0 && Clock::now() >= until) || Clock::now() >= latest) {
                break;
            }
        }
        lock.unlock();
        if (!over) {
            start_up_to(threads);
        }
    }
    if (refused) {
        notes += "note: only " + std::to_string(started) + " of " + std::to_string(threads) +
                 " worker threads could be started (" + why + ")";
        notes += started == 0 ? "; the checks run on the calling thread\n" : "; the run goes on with them\n";
    }
    if (started == 0 && workers_finished_) {
        workers_finished_();
    }
    if (wait) {
        wait();
    }
    // A worker that replaced itself added its successor meanwhile.
    std::unique_lock lock(workers_mutex_);
    while (!workers_.empty()) {
        std::thread worker = std::move(workers_.front());
        workers_.pop_front();
        lock.unlock();
        worker.join();
        lock.lock();
    }
    lock.unlock();
    // Checks that no worker took (none started, or the last could not be replaced) run here.
    if (!stopped_.load() && next_.load() < checks_.size()) {
        work(&worker_slot(calling_thread_slot));
    }
    take_reporting();
    report_published();
    finished_ = true;
    reporting_.store(false);
    notes += replacement_notes_;
    return std::move(results_);
}

std::optional<StoppedRun>
Pool::stop(const std::function<std::pair<FailureKind, std::string>(const Check&)>& report_of) {
    // Kept until the process ends, so that no worker reports after the partial report.
    take_reporting();
    if (finished_) {
        reporting_.store(false);
        return std::nullopt;
    }
    stopped_.store(true);
    report_published();
    StoppedRun stopped;
    for (std::size_t index = 0; index < checks_.size(); ++index) {
        const Check* check = checks_[index];
        if (told_[index] == 2) {
            stopped.results.push_back(results_[index]);
        } else if (told_[index] == 1) {
            auto [kind, report] = report_of(*check);
            CheckResult result;
            result.check = check;
            result.verdict = Verdict::Failed;
            result.failure_kind = kind;
            result.set_report(std::move(report));
            observer_.check_finished(result);
            stopped.results.push_back(std::move(result));
        } else {
            stopped.not_run.push_back(check);
        }
    }
    return stopped;
}

} // namespace harness::detail
