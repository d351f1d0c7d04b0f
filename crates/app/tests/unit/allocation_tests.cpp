#include "app/backend.hpp"
#include "app/command.hpp"
#include "app/dashboard.hpp"

#include "harness/harness.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

/// The allocation count of the calling thread. Counting per thread keeps allocations of the runner's
/// other threads, and of checks running beside this one, out of the count.
struct AllocationCounter {
    bool counting = false;
    std::size_t allocations = 0;
};

thread_local AllocationCounter counter;

void note_allocation() noexcept {
    if (counter.counting) {
        ++counter.allocations;
    }
}

void* allocate_raw(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t bytes = size == 0 ? 1 : size;
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(bytes);
    }
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}

void* allocate(std::size_t size, std::size_t alignment) {
    note_allocation();
    for (;;) {
        if (void* const block = allocate_raw(size, alignment)) {
            return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

std::size_t alignment_of(std::align_val_t alignment) {
    return static_cast<std::size_t>(alignment);
}

} // namespace

void* operator new(std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return allocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, alignment_of(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, alignment_of(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_nothrow(size, alignment_of(alignment));
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

namespace {

using app::Command;
using app::DashboardState;
using app::DispatchOutcome;

/// Returns the number of allocations the calling thread makes while `body` runs.
template <typename Body>
[[nodiscard]] std::size_t allocations_during(Body&& body) {
    struct Stop {
        ~Stop() { counter.counting = false; }
    };
    counter.allocations = 0;
    counter.counting = true;
    const Stop stop;
    std::forward<Body>(body)();
    return counter.allocations;
}

/// Keeps a block alive in the optimiser's eyes, so that an allocation cannot be elided.
void* volatile escaped = nullptr;

/// A recipient id far longer than any short-string buffer, so that copying it would allocate.
const std::string long_id = "recipient-whose-identifier-is-far-too-long-for-a-short-string-buffer";

struct AlignedBlock {
    alignas(64) std::array<unsigned char, 64> bytes;
};

void the_counter_counts_every_form_of_operator_new_and_the_first_edit_of_a_new_recipient() {
    harness::assert_eq(allocations_during([] { escaped = new int(1); }), std::size_t{1}, "operator new");
    delete static_cast<int*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new int[3]; }), std::size_t{1}, "operator new[]");
    delete[] static_cast<int*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new (std::nothrow) int(2); }), std::size_t{1},
                       "nothrow operator new");
    delete static_cast<int*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new (std::nothrow) int[3]; }), std::size_t{1},
                       "nothrow operator new[]");
    delete[] static_cast<int*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new AlignedBlock{}; }), std::size_t{1},
                       "aligned operator new");
    delete static_cast<AlignedBlock*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new AlignedBlock[2]; }), std::size_t{1},
                       "aligned operator new[]");
    delete[] static_cast<AlignedBlock*>(escaped);
    harness::assert_eq(allocations_during([] { escaped = new (std::nothrow) AlignedBlock{}; }),
                       std::size_t{1}, "aligned nothrow operator new");
    delete static_cast<AlignedBlock*>(escaped);

    DashboardState dashboard;
    const std::size_t first_edit = allocations_during([&] { dashboard.begin_note_edit(long_id); });
    harness::assert_true(first_edit > 0, "the first edit of a new recipient allocates its entry");
}

/// One member of `DashboardState` that must not allocate for a recipient that already has an edit.
struct EditOperation {
    std::string_view name;
    void (DashboardState::*apply)(std::string_view);
};

constexpr std::array edit_operations = {
    EditOperation{.name = "begin_note_edit", .apply = &DashboardState::begin_note_edit},
    EditOperation{.name = "mark_saving", .apply = &DashboardState::mark_saving},
    EditOperation{.name = "mark_save_complete", .apply = &DashboardState::mark_save_complete},
};

void edit_operations_and_lookups_allocate_nothing_for_a_recipient_that_already_has_an_edit() {
    DashboardState dashboard;
    for (const std::string_view id : {"r-1", "r-2", "another-recipient-with-a-long-identifier-of-its-own"}) {
        dashboard.begin_note_edit(id);
    }
    dashboard.begin_note_edit(long_id);
    const std::string_view id = long_id;

    for (int round = 0; round < 2; ++round) {
        for (const EditOperation& operation : edit_operations) {
            dashboard.edits.at(long_id).error_text =
                "an error text long enough to live on the heap, not inline";
            const std::size_t allocations = allocations_during([&] { (dashboard.*operation.apply)(id); });
            harness::assert_eq(allocations, std::size_t{0}, operation.name);
        }
    }

    const app::RecipientEdit* found = nullptr;
    harness::assert_eq(allocations_during([&] { found = dashboard.find_edit(id); }), std::size_t{0},
                       "find_edit of a recipient with an edit");
    harness::assert_true(found != nullptr, "the edit is found");
    const std::string missing = long_id + "-without-an-edit";
    harness::assert_eq(allocations_during([&] { found = dashboard.find_edit(missing); }), std::size_t{0},
                       "find_edit of a recipient without an edit");
    harness::assert_true(found == nullptr, "no edit is found");
}

/// A client that allocates nothing while it answers: its answers are made beforehand and handed over.
class HandOverClient final : public app::BackendClient {
public:
    /// Makes every following call succeed, handing `success_text` to the first `submit_entry`.
    void succeed(std::string success_text) const {
        error_.reset();
        success_text_ = std::move(success_text);
    }

    /// Makes the next call fail with `error`, handed over without a copy.
    void fail(std::string error) const { error_ = std::move(error); }

    /// Returns how many calls the client has answered.
    [[nodiscard]] std::size_t calls() const noexcept { return calls_; }

    [[nodiscard]] app::SubmitResult submit_entry(std::string_view, std::string_view,
                                                 std::optional<std::string_view>,
                                                 std::optional<std::string_view>) const override {
        if (app::CommandResult answered = answer(); !answered) {
            return std::unexpected(std::move(answered.error()));
        }
        return std::move(success_text_);
    }
    [[nodiscard]] app::CommandResult apply_value(std::string_view) const override { return answer(); }
    [[nodiscard]] app::CommandResult apply_pair(std::string_view, std::string_view) const override {
        return answer();
    }
    [[nodiscard]] app::CommandResult save_note(std::string_view, std::string_view) const override {
        return answer();
    }
    [[nodiscard]] std::optional<app::RecipientSummary>
    get_recipient_summary(std::string_view) const override {
        ++calls_;
        return std::nullopt;
    }

private:
    app::CommandResult answer() const {
        ++calls_;
        if (error_) {
            app::CommandResult failed = std::unexpected(std::move(*error_));
            error_.reset();
            return failed;
        }
        return {};
    }

    mutable std::optional<std::string> error_;
    mutable std::string success_text_;
    mutable std::size_t calls_ = 0;
};

/// One command of each variant whose every text is too long for a short-string buffer.
std::vector<Command> long_commands() {
    return {
        app::SubmitEntry{.recipient_id = long_id,
                         .first_text = "first text of the submitted entry, long enough for the heap",
                         .second_text = "second text of the submitted entry, long enough for the heap",
                         .first_optional = "first optional text of the entry, long enough for the heap",
                         .second_optional = "second optional text of the entry, long enough for the heap"},
        app::ApplyValue{.recipient_id = long_id, .value = "the applied value, long enough for the heap"},
        app::ApplyPair{.first_text = "first text of the applied pair, long enough for the heap",
                       .second_text = "second text of the applied pair, long enough for the heap"},
        app::SaveNote{.recipient_id = long_id,
                      .package_id = "package id long enough to live on the heap",
                      .note = "Important delivery note, long enough to live on the heap"},
    };
}

constexpr std::array<std::string_view, 4> variant_names = {"SubmitEntry", "ApplyValue", "ApplyPair",
                                                           "SaveNote"};

/// Dispatches each long command to `client` as armed by `arm`, and checks that dispatch allocates nothing
/// and yields `expected_error`.
template <typename Arm>
void check_dispatches(Arm arm, const std::optional<std::string>& expected_error, std::string_view context) {
    std::vector<Command> commands = long_commands();
    for (std::size_t variant = 0; variant < commands.size(); ++variant) {
        const std::string where = std::string(context) + ", " + std::string(variant_names[variant]);
        const HandOverClient client;
        arm(client);
        DispatchOutcome outcome;
        const std::size_t allocations =
            allocations_during([&] { outcome = app::dispatch(client, std::move(commands[variant])); });
        harness::assert_eq(allocations, std::size_t{0}, where + ": allocations");
        harness::assert_eq(client.calls(), std::size_t{1}, where + ": calls");
        harness::assert_eq(outcome.success, !expected_error.has_value(), where + ": success");
        harness::assert_eq(outcome.error, expected_error, where + ": error");
    }
}

void dispatch_allocates_nothing_on_success_for_every_variant() {
    check_dispatches(
        [](const HandOverClient& client) { client.succeed("a success text long enough for the heap"); },
        std::nullopt, "success");
}

void dispatch_hands_the_client_error_over_to_the_outcome_without_copying_it() {
    check_dispatches([](const HandOverClient& client) { client.fail("conflict"); }, "conflict",
                     "short error text");
    // Too long for a short-string buffer: a copy of it would allocate.
    const std::string long_error =
        "the backend reported a conflict on a note that is long enough for the heap";
    check_dispatches([&](const HandOverClient& client) { client.fail(long_error); }, long_error,
                     "long error text handed over without a copy");
}

constexpr harness::Check checks[] = {
    harness::check<&the_counter_counts_every_form_of_operator_new_and_the_first_edit_of_a_new_recipient>(
        "the_counter_counts_every_form_of_operator_new_and_the_first_edit_of_a_new_recipient"),
    harness::check<&edit_operations_and_lookups_allocate_nothing_for_a_recipient_that_already_has_an_edit>(
        "edit_operations_and_lookups_allocate_nothing_for_a_recipient_that_already_has_an_edit"),
    harness::check<&dispatch_allocates_nothing_on_success_for_every_variant>(
        "dispatch_allocates_nothing_on_success_for_every_variant"),
    harness::check<&dispatch_hands_the_client_error_over_to_the_outcome_without_copying_it>(
        "dispatch_hands_the_client_error_over_to_the_outcome_without_copying_it"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
