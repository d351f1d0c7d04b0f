// Microbenchmarks of the app layer's operations; each reports its heap allocations per operation beside its
// time, counted by the replaced global operator new below.
#include "mock_client.hpp"

#include "app/app.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Counts since the program began and from any thread, so a reader takes the difference of two
// loads instead of resetting it.
std::atomic<std::size_t> allocations{0};

// Keeps the contract of the standard operator new: it never returns null, but retries after each
// call of the new-handler and throws std::bad_alloc once none is installed.
void* allocate(std::size_t size) {
    // Relaxed order is enough, as no other memory access depends on the count. It stands before
    // the loop, so a request that needs several tries counts once.
    allocations.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        // malloc(0) may return null, which would look like exhausted memory here, so an empty
        // request asks for one byte.
        if (void* const block = std::malloc(size == 0 ? 1 : size)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        // The handler may free memory, install another handler or throw; if it returns, the loop
        // tries again.
        handler();
    }
}

} // namespace

// Covers the plain forms of new; the aligned forms are not replaced, so over-aligned requests stay
// outside the count.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// Blocks come from malloc in allocate, so all four replaced forms of delete must release them with
// free. The sized forms exist for the same pairing and ignore the size.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}

namespace {

/// Counts the allocations of a benchmark's timed loop and reports them per iteration.
class AllocationCount {
public:
    // Takes the starting count, so the object belongs after the setup and directly before the
    // loop; allocations made earlier are left out.
    explicit AllocationCount(benchmark::State& state) : state_(state), start_(allocations.load()) {}
    // A copy would report a second time from its own destructor.
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    ~AllocationCount() {
        // Runs when the benchmark function returns, after its loop. kAvgIterations divides by the
        // iterations: 2000 allocations in 1000 iterations show as 2. The right-hand side is
        // evaluated first, so an allocation for the counter's own entry is not included.
        state_.counters["allocs/op"] = benchmark::Counter(static_cast<double>(allocations.load() - start_),
                                                          benchmark::Counter::kAvgIterations);
    }

private:
    // Must outlive this object, whose destructor writes to it.
    benchmark::State& state_;
    std::size_t start_;
};

/// A backend client whose operations succeed at once and do nothing.
class NullClient final : public app::BackendClient {
public:
    [[nodiscard]] app::SubmitResult
    submit_entry(std::string_view /*first_text*/, std::string_view /*second_text*/,
                 std::optional<std::string_view> /*first_optional*/,
                 std::optional<std::string_view> /*second_optional*/) const override {
        // Becomes the success value of SubmitResult; with text on both sides, an error would have
        // to be wrapped in std::unexpected.
        return std::string();
    }
    // A value-initialized CommandResult holds no error and so means success.
    [[nodiscard]] app::CommandResult apply_value(std::string_view /*value*/) const override { return {}; }
    [[nodiscard]] app::CommandResult apply_pair(std::string_view /*first_text*/,
                                                std::string_view /*second_text*/) const override {
        return {};
    }
    [[nodiscard]] app::CommandResult save_note(std::string_view /*package_id*/,
                                               std::string_view /*note*/) const override {
        return {};
    }
    [[nodiscard]] std::optional<app::RecipientSummary>
    get_recipient_summary(std::string_view /*recipient_id*/) const override {
        return std::nullopt;
    }
};

using EditOperation = void (app::DashboardState::*)(std::string_view);

// An edit of a recipient that already has one: the common case, which should not allocate.
void edit_existing(benchmark::State& state, EditOperation operation) {
    app::DashboardState dashboard;
    // Adds the entry before the count starts, so that the loop meets only an existing one.
    dashboard.begin_note_edit("r-1");
    const AllocationCount count(state);
    for (auto _ : state) {
        (dashboard.*operation)("r-1");
        // Makes the compiler treat memory as read here, so the edit's writes cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
}

// An edit of a recipient without one: it adds an entry. The ids are built beforehand, and the dashboard
// starts afresh (untimed) once every id has an entry.
void edit_new(benchmark::State& state, EditOperation operation) {
    // Bounds the dashboard's growth: the entries run from 0 up to 4096, and the time per operation
    // averages over the sizes passed through.
    constexpr std::size_t id_count = 4096;
    std::vector<std::string> ids;
    ids.reserve(id_count);
    for (std::size_t index = 0; index < id_count; ++index) {
        ids.push_back("r-" + std::to_string(index));
    }
    // The optional allows emplace to destroy the full dashboard and build an empty one in its
    // place.
    std::optional<app::DashboardState> dashboard(std::in_place);
    std::size_t next = 0;
    const AllocationCount count(state);
    for (auto _ : state) {
        // First true at iteration 4097, when next has used ids 0 to 4095. PauseTiming stops the
        // clock but not the allocation count, so an allocation made by emplace would still be
        // reported.
        if (next == id_count) {
            state.PauseTiming();
            dashboard.emplace();
            next = 0;
            state.ResumeTiming();
        }
        ((*dashboard).*operation)(ids[next]);
        ++next;
        benchmark::ClobberMemory();
    }
}

void find_edit_existing(benchmark::State& state) {
    app::DashboardState dashboard;
    dashboard.begin_note_edit("r-1");
    const AllocationCount count(state);
    for (auto _ : state) {
        // Keeps the result, and with it the lookup, from being optimized away.
        benchmark::DoNotOptimize(dashboard.find_edit("r-1"));
    }
}

void find_edit_new(benchmark::State& state) {
    app::DashboardState dashboard;
    dashboard.begin_note_edit("r-1");
    const AllocationCount count(state);
    for (auto _ : state) {
        // Only "r-1" has an entry, so this measures a lookup that finds nothing.
        benchmark::DoNotOptimize(dashboard.find_edit("r-2"));
    }
}

// Each iteration builds the command from the scenario's texts, as a caller does, and hands it over.
template <class MakeCommand>
void dispatch_command(benchmark::State& state, MakeCommand make_command) {
    // The client does no work of its own, which leaves the building of the command and the
    // dispatch as what is measured.
    const NullClient client;
    const AllocationCount count(state);
    for (auto _ : state) {
        app::DispatchOutcome outcome = app::dispatch(client, make_command());
        benchmark::DoNotOptimize(outcome);
    }
}

// Like the three makers after it, returns a fresh command on each call, because dispatch_command
// hands one over per iteration.
app::Command submit_entry() {
    return app::SubmitEntry{.recipient_id = "r-1",
                            .first_text = "Hoodie",
                            .second_text = "Poster",
                            .first_optional = "2026-02-15",
                            .second_optional = std::nullopt};
}

app::Command apply_value() {
    return app::ApplyValue{.recipient_id = "r-1", .value = "In Transit"};
}

app::Command apply_pair() {
    return app::ApplyPair{.first_text = "Hoodie", .second_text = "Poster"};
}

app::Command save_note() {
    return app::SaveNote{.recipient_id = "r-1", .package_id = "pkg-1", .note = "Important delivery note"};
}

// Fills every field, so that a successful lookup has all of them to copy.
app::RecipientSummary scenario_summary() {
    return {.recipient_id = "r-1",
            .items_in_possession = {"Hoodie", "Poster"},
            .last_shipment_date = "2026-02-15",
            .last_shipment_products = {"Hoodie"},
            .last_status_update = "In Transit"};
}

// Measures a hit or a miss depending on the id: the client is given a summary for "r-1" alone.
void summary_lookup(benchmark::State& state, std::string_view recipient_id) {
    const app_tests::MockClient client(scenario_summary());
    const AllocationCount count(state);
    for (auto _ : state) {
        // Lives for one iteration, so destroying the returned copy is timed along with making it.
        std::optional<app::RecipientSummary> summary = client.get_recipient_summary(recipient_id);
        benchmark::DoNotOptimize(summary);
    }
}

// The second argument labels the case, giving names such as edit_existing/begin_note_edit, and the
// third is passed on to the function.
BENCHMARK_CAPTURE(edit_existing, begin_note_edit, &app::DashboardState::begin_note_edit);
BENCHMARK_CAPTURE(edit_existing, mark_saving, &app::DashboardState::mark_saving);
BENCHMARK_CAPTURE(edit_existing, mark_save_complete, &app::DashboardState::mark_save_complete);
BENCHMARK_CAPTURE(edit_new, begin_note_edit, &app::DashboardState::begin_note_edit);
BENCHMARK_CAPTURE(edit_new, mark_saving, &app::DashboardState::mark_saving);
BENCHMARK_CAPTURE(edit_new, mark_save_complete, &app::DashboardState::mark_save_complete);
BENCHMARK(find_edit_existing);
BENCHMARK(find_edit_new);
BENCHMARK_CAPTURE(dispatch_command, submit_entry, &submit_entry);
BENCHMARK_CAPTURE(dispatch_command, apply_value, &apply_value);
BENCHMARK_CAPTURE(dispatch_command, apply_pair, &apply_pair);
BENCHMARK_CAPTURE(dispatch_command, save_note, &save_note);
BENCHMARK_CAPTURE(summary_lookup, known_recipient, std::string_view("r-1"));
BENCHMARK_CAPTURE(summary_lookup, unknown_recipient, std::string_view("unknown-id"));

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
