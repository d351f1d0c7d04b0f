// The check each thread runs, in a slot the handlers and the watchdog read without a lock, and its record;
// a failure on a thread that runs no check goes to the records of the checks running then, or to the run.
#include "in_process/check_record.hpp"

#include "in_process/process_end.hpp"
#include "text/escape.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <utility>

namespace harness::detail {

namespace {

std::array<WorkerSlot, slot_count> slots;
/// One past the highest worker slot (the calling thread's aside) that a thread was ever bound to.
std::atomic<std::size_t> worker_slots_bound{0};
thread_local WorkerSlot* own_slot = nullptr;
thread_local const Check* own_check = nullptr;
thread_local CheckRecord* own_record = nullptr;
std::atomic<RunPhase> phase{RunPhase::Idle};
std::atomic<bool> forked{false};
/// How many threads that run no check are handing a failure to the running checks' records; with the
/// sequentially consistent store of a slot's record, it lets a check's scope end without a lock.
std::atomic<int> delivering{0};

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
        keep_failure(record->elsewhere, record->unkept_elsewhere,
                     AssertionFailure(report, failure.details()));
    }
    return true;
}

} // namespace

void note_assertion_failure(const AssertionFailure& failure, bool fatal) {
    if (own_record != nullptr) {
        // A forked child keeps its own copy of the record, which decides its exit status.
        if (own_record->ended) {
            return;
        }
        own_record->ended = fatal;
        keep_failure(own_record->failures, own_record->unkept_failures, failure);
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
    if (phase.load() == RunPhase::Idle) {
        return;
    }
    std::string line = "error: an assertion failed on a thread that runs no check" + whereabouts() + ": " +
                       failure.report() + "\n";
    StrayFailures& shared = strays();
    const std::scoped_lock lock(shared.mutex);
    if (phase.load() == RunPhase::Ended) {
        end_with_line(line);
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

void note_run_failure(std::string line) {
    const std::scoped_lock lock(strays().mutex);
    strays().lines.push_back(std::move(line));
}

std::vector<std::string> take_stray_failures() {
    StrayFailures& shared = strays();
    const std::scoped_lock lock(shared.mutex);
    return std::exchange(shared.lines, {});
}

bool in_forked_child() noexcept {
    return forked.load(std::memory_order_relaxed);
}

RunPhase run_phase() noexcept {
    return phase.load();
}

void set_run_phase(RunPhase next) {
    const std::scoped_lock lock(strays().mutex);
    phase.store(next);
}

WorkerSlot* bind_slot(WorkerSlot* slot) noexcept {
    WorkerSlot* const previous = std::exchange(own_slot, slot);
    if (slot != nullptr) {
        if (const auto index = static_cast<std::size_t>(slot - slots.data()); index < slot_count - 1) {
            std::size_t bound = worker_slots_bound.load();
            while (bound <= index && !worker_slots_bound.compare_exchange_weak(bound, index + 1)) {
            }
        }
    }
    return previous;
}

const Check* running_check() noexcept {
    return own_check;
}

void mark_forked() noexcept {
    forked.store(true);
}

} // namespace harness::detail
