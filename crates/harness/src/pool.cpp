/*
 * Runs checks on worker threads that draw the next index from a shared counter and store each
 * record under that index, so records come back in the order of the checks whatever order they
 * finish in. One mutex guards the records, the started flags and the calls to the observer;
 * another guards the list of threads. The run joins threads until that list is empty, since a
 * worker whose thread is ended by a check adds its own replacement. Stopping early takes the
 * reporting lock and keeps it, which freezes the records for a partial report.
 */
#include "pool.hpp"

#include "supervision.hpp"

#include <algorithm>
#include <cxxabi.h>
#include <exception>
#include <system_error>
#include <utility>

namespace harness::detail {

namespace {

/// The slot of the calling thread when no worker could be started.
constexpr std::size_t calling_thread_slot = slot_count - 1;

// Rethrows to find the type, so it must be called from within a handler; with no exception in
// flight, the throw would end the process.
std::string message_of_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        const char* what = error.what();
        return what == nullptr ? std::string("an exception without a description") : std::string(what);
    } catch (...) {
        return "an exception of an unknown type";
    }
}

} // namespace

unsigned thread_count(std::optional<unsigned> requested, std::size_t checks) noexcept {
    // The detected concurrency may be 0 when it is unknown, which the lower bound raises to 1. A
    // request for 8 threads with 3 checks gives 3, and no checks at all still gives 1.
    const unsigned wanted = requested ? *requested : std::thread::hardware_concurrency();
    const std::size_t capped = std::min<std::size_t>(wanted, checks);
    return static_cast<unsigned>(std::max<std::size_t>(capped, 1));
}

// Both vectors get their full size here, so workers write to existing elements and nothing is
// reallocated during the run.
Pool::Pool(std::span<const Check* const> checks, Executor executor, RunObserver& observer)
    : checks_(checks), executor_(std::move(executor)), observer_(observer), results_(checks.size()),
      started_(checks.size(), 0) {}

Pool::~Pool() = default;

bool Pool::start_worker(WorkerSlot* slot, std::string* why) {
    try {
        const std::scoped_lock lock(workers_mutex_);
        workers_.emplace_back(&Pool::work, this, slot);
        return true;
    } catch (const std::system_error& error) {
        if (why != nullptr) {
            *why = error.what();
        }
        return false;
    }
}

void Pool::work(WorkerSlot* slot) {
    bind_worker(slot);
    const AlternateStack stack;
    try {
        while (!stopped_.load(std::memory_order_relaxed)) {
            // Hands each index to one worker only. Workers that find nothing left still advance
            // the counter, so it can pass the number of checks.
            const std::size_t index = next_.fetch_add(1);
            if (index >= checks_.size()) {
                break;
            }
            const Check& check = *checks_[index];
            {
                const std::scoped_lock lock(report_mutex_);
                // Tested again under the lock because stop sets the flag while holding it: a
                // worker that waited here must not announce a check after the partial report. The
                // lock is released before the check runs, so checks can overlap.
                if (stopped_.load()) {
                    break;
                }
                started_[index] = 1;
                observer_.check_started(check);
            }
            CheckResult result;
            try {
                result = executor_(check);
            } catch (...) {
                // Only the unwinding of `pthread_exit` (or a foreign exception) has no C++ type.
                if (abi::__cxa_current_exception_type() == nullptr) {
                    thread_exited(index, slot);
                }
                // A typed exception goes to the outer handler, which ends the run; an untyped
                // unwinding passes through that handler to the end of the thread.
                throw;
            }
            // The record is stored and reported under one lock, so stop finds either a finished
            // check or one that is merely started.
            const std::scoped_lock lock(report_mutex_);
            results_[index] = std::move(result);
            observer_.check_finished(results_[index]);
        }
    } catch (...) {
        if (abi::__cxa_current_exception_type() == nullptr) {
            throw;
        }
        const std::string message = message_of_current_exception();
        const std::scoped_lock lock(report_mutex_);
        // Keeps the first error only. The flag set below lets the other workers finish their
        // current check and take no more.
        if (!runner_error_) {
            runner_error_ = message;
        }
        stopped_.store(true);
    }
    bind_worker(nullptr);
}

void Pool::thread_exited(std::size_t index, WorkerSlot* slot) {
    {
        const std::scoped_lock lock(report_mutex_);
        CheckResult& result = results_[index];
        result.check = checks_[index];
        result.verdict = Verdict::Failed;
        result.failure_kind = FailureKind::Crashed;
        result.report = "check ended its thread (pthread_exit); the runner replaced the thread";
        observer_.check_finished(result);
    }
    std::string why;
    // Adds the replacement to the list before this thread ends. The run is still to join this
    // thread, so it cannot find the list empty too early. The reporting lock is already released,
    // and the new worker can take it.
    if (!start_worker(slot, &why)) {
        const std::scoped_lock lock(report_mutex_);
        replacement_notes_ += "note: a worker thread could not be replaced: " + why + "\n";
    }
}

std::vector<CheckResult> Pool::run(unsigned threads, std::string& notes) {
    unsigned started = 0;
    std::string why;
    // Workers use the slots from 0 up; the last slot is kept for the calling thread.
    for (; started < threads && started < calling_thread_slot; ++started) {
        if (!start_worker(&worker_slot(started), &why)) {
            break;
        }
    }
    if (started < threads) {
        notes += "note: only " + std::to_string(started) + " of " + std::to_string(threads) +
                 " worker threads could be started (" + why + ")";
        notes += started == 0 ? "; the checks run on the calling thread\n" : "; the run goes on with them\n";
    }
    for (;;) {
        std::thread worker;
        {
            const std::scoped_lock lock(workers_mutex_);
            if (workers_.empty()) {
                break;
            }
            // Moves the thread out so that the join happens without the lock: an ending worker
            // needs that lock to add its replacement, and holding it here would block both.
            worker = std::move(workers_.front());
            workers_.pop_front();
        }
        worker.join();
    }
    // Checks that no worker took (none started, or the last could not be replaced) run here.
    if (!stopped_.load() && next_.load() < checks_.size()) {
        work(&worker_slot(calling_thread_slot));
    }
    const std::scoped_lock lock(report_mutex_);
    notes += replacement_notes_;
    // Set under the lock together with moving the records out, so that stop, which reads them,
    // returns early from then on.
    finished_ = true;
    return std::move(results_);
}

std::optional<std::string> Pool::runner_error() const {
    return runner_error_;
}

std::optional<StoppedRun>
Pool::stop(const std::function<std::pair<FailureKind, std::string>(const Check&)>& report_of) {
    // Held until the process ends, so that no worker reports after the partial report.
    report_mutex_.lock();
    if (finished_) {
        report_mutex_.unlock();
        return std::nullopt;
    }
    stopped_.store(true);
    StoppedRun stopped;
    for (std::size_t index = 0; index < checks_.size(); ++index) {
        const Check* check = checks_[index];
        // Sorts the checks into three groups in their own order: finished, cut off while running,
        // and never started. With 5 checks, of which 2 finished and 1 is running, results gets 3
        // records and not_run gets 2 checks.
        if (results_[index].check != nullptr) {
            stopped.results.push_back(results_[index]);
        } else if (started_[index] != 0) {
            // Called with the reporting lock held, so the callback must not wait for a worker that
            // needs to report.
            auto [kind, report] = report_of(*check);
            CheckResult result{.check = check,
                               .verdict = Verdict::Failed,
                               .failure_kind = kind,
                               .output = {},
                               .report = std::move(report),
                               .duration = {}};
            observer_.check_finished(result);
            stopped.results.push_back(std::move(result));
        } else {
            stopped.not_run.push_back(check);
        }
    }
    return stopped;
}

} // namespace harness::detail
