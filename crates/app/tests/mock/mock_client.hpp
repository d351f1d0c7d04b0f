#pragma once

#include "access_cell.hpp"

#include "app/backend.hpp"

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app_tests {

/// One recorded `save_note` call, holding copies of both texts it received.
struct SaveNoteCall {
    std::string package_id;
    std::string note;
};

/// The recorded `save_note` calls, in call order.
using SaveNoteCalls = std::vector<SaveNoteCall>;

/// A backend client for the checks: it serves at most one canned summary, records every `save_note` call
/// and answers the other operations with success. Each of its two fields sits in an access cell, so that
/// it records through a read-only reference. It belongs to the thread that created it.
class MockClient final : public app::BackendClient {
public:
    /// Creates a client that holds no summary and has recorded no call.
    MockClient() : canned_summary_("canned_summary", std::nullopt), save_note_calls_("save_note_calls", {}) {}

    /// Creates a client that serves `summary` for its own recipient id and has recorded no call.
    explicit MockClient(app::RecipientSummary summary)
        : canned_summary_("canned_summary", std::move(summary)), save_note_calls_("save_note_calls", {}) {}

    /// Succeeds with an empty text and has no effect.
    [[nodiscard]] app::SubmitResult
    submit_entry(std::string_view /*first_text*/, std::string_view /*second_text*/,
                 std::optional<std::string_view> /*first_optional*/,
                 std::optional<std::string_view> /*second_optional*/) const override {
        return std::string();
    }

    /// Succeeds and has no effect.
    [[nodiscard]] app::CommandResult apply_value(std::string_view /*value*/) const override { return {}; }

    /// Succeeds and has no effect.
    [[nodiscard]] app::CommandResult apply_pair(std::string_view /*first_text*/,
                                                std::string_view /*second_text*/) const override {
        return {};
    }

    /// Appends copies of `package_id` and `note` to the recorded calls and succeeds.
    [[nodiscard]] app::CommandResult save_note(std::string_view package_id,
                                               std::string_view note) const override;

    /// Returns a copy of the canned summary when its recipient id equals `recipient_id` byte for byte, and
    /// nothing otherwise.
    [[nodiscard]] std::optional<app::RecipientSummary>
    get_recipient_summary(std::string_view recipient_id) const override;

    /// Opens read access to the recorded calls; it stays open until the guard is destroyed, and a
    /// `save_note` call meanwhile fails the running check.
    [[nodiscard]] AccessCell<SaveNoteCalls>::ReadGuard
    save_note_calls(std::source_location where = std::source_location::current()) const;

private:
    AccessCell<std::optional<app::RecipientSummary>> canned_summary_;
    AccessCell<SaveNoteCalls> save_note_calls_;
};

} // namespace app_tests
