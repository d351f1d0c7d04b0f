/*
 * Records saved notes and answers summary lookups through access cells, so a guard still held from
 * `save_note_calls` makes the next `save_note` fail the running check.
 */
#include "mock_client.hpp"

namespace app_tests {

app::CommandResult MockClient::save_note(std::string_view package_id, std::string_view note) const {
    const auto calls = save_note_calls_.write();
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
    return {};
}

std::optional<app::RecipientSummary> MockClient::get_recipient_summary(std::string_view recipient_id) const {
    const auto canned = canned_summary_.read();
    const std::optional<app::RecipientSummary>& summary = *canned;
    if (!summary || summary->recipient_id != recipient_id) {
        return std::nullopt;
    }
    // Copies the whole optional, so the caller's summary outlives the read guard.
    return summary;
}

AccessCell<SaveNoteCalls>::ReadGuard MockClient::save_note_calls(std::source_location where) const {
    return save_note_calls_.read(where);
}

} // namespace app_tests
