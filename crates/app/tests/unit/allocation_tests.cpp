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

/// A recipient id far longer than any short-string buffer, so that copying it would allocate.
const std::string long_id = "recipient-whose-identifier-is-far-too-long-for-a-short-string-buffer";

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
    const std::string_view id = long_id;
    // The first edit of a new recipient must allocate its entry: a count of zero here would mean the
    // counter sees nothing, and every zero below would prove nothing.
    harness::assert_true(allocations_during([&] { dashboard.begin_note_edit(id); }) > 0,
                         "the first edit of a new recipient allocates its entry");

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

/// How the client answers, and the name of the check that dispatches against that answer.
struct Answer {
    std::string_view name;
    /// The error the client fails with, handed over; absent: the client succeeds.
    std::optional<std::string_view> error;
};

constexpr std::array answers = {
    Answer{.name = "dispatch_allocates_nothing_when_the_client_succeeds", .error = std::nullopt},
    Answer{.name = "dispatch_hands_a_short_client_error_to_the_outcome_without_allocating",
           .error = "conflict"},
    // Too long for a short-string buffer: a copy of it would allocate.
    Answer{.name = "dispatch_hands_a_long_client_error_to_the_outcome_without_copying_it",
           .error = "the backend reported a conflict on a note that is long enough for the heap"},
};

void arm(const HandOverClient& client, const Answer& answer) {
    if (answer.error) {
        client.fail(std::string(*answer.error));
    } else {
        client.succeed("a success text long enough to live on the heap");
    }
}

/// Dispatches each long command to a client answering as `answers[Index]` says, and checks that dispatch
/// allocates nothing and yields that answer; a copied command, dispatched alongside, must allocate.
template <std::size_t Index>
void dispatch_against_answer() {
    constexpr Answer answer = answers[Index];
    const std::optional<std::string> expected_error(answer.error);
    std::vector<Command> commands = long_commands();
    for (std::size_t variant = 0; variant < commands.size(); ++variant) {
        const std::string where(variant_names[variant]);
        const HandOverClient copied_to;
        arm(copied_to, answer);
        // Without this count the zero below could come from a counter that sees nothing on this path.
        const std::size_t copying =
            allocations_during([&] { (void)app::dispatch(copied_to, commands[variant]); });
        harness::assert_true(copying > 0, where + ": dispatching a copy of the command allocates its texts");

        const HandOverClient client;
        arm(client, answer);
        DispatchOutcome outcome;
        const std::size_t allocations =
            allocations_during([&] { outcome = app::dispatch(client, std::move(commands[variant])); });
        harness::assert_eq(allocations, std::size_t{0}, where + ": allocations");
        harness::assert_eq(client.calls(), std::size_t{1}, where + ": calls");
        harness::assert_eq(outcome.success, !expected_error.has_value(), where + ": success");
        harness::assert_eq(outcome.error, expected_error, where + ": error");
    }
}

constexpr harness::Check checks[] = {
    harness::check<&edit_operations_and_lookups_allocate_nothing_for_a_recipient_that_already_has_an_edit>(
        "edit_operations_and_lookups_allocate_nothing_for_a_recipient_that_already_has_an_edit"),
    harness::check<&dispatch_against_answer<0>>(answers[0].name),
    harness::check<&dispatch_against_answer<1>>(answers[1].name),
    harness::check<&dispatch_against_answer<2>>(answers[2].name),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
