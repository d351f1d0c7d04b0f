/*
 * Answers client calls from memory: summary lookups read one cell, `save_note` appends to another,
 * and the submit and apply operations touch neither.
 */
#include "mock_client.hpp"

#include <utility>

namespace app_tests {

MockClient::MockClient()
    : canned_summary_("canned_summary", std::nullopt), save_note_calls_("save_note_calls", {}) {}

MockClient::MockClient(app::RecipientSummary summary)
    : canned_summary_("canned_summary", std::move(summary)), save_note_calls_("save_note_calls", {}) {}

app::SubmitResult MockClient::submit_entry(std::string_view /*first_text*/, std::string_view /*second_text*/,
                                           std::optional<std::string_view> /*first_optional*/,
                                           std::optional<std::string_view> /*second_optional*/) const {
    return std::string();
}

app::CommandResult MockClient::apply_value(std::string_view /*value*/) const {
    return {};
}

app::CommandResult MockClient::apply_pair(std::string_view /*first_text*/,
                                          std::string_view /*second_text*/) const {
    return {};
}

app::CommandResult MockClient::save_note(std::string_view package_id, std::string_view note) const {
    // The write guard lasts until return, so the calls can be read once `save_note` is back.
    const auto calls = save_note_calls_.write();
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
    return {};
}

std::optional<app::RecipientSummary> MockClient::get_recipient_summary(std::string_view recipient_id) const {
    const auto canned = canned_summary_.read();
    // Emptiness is tested first because an empty optional has no id to compare.
    if (!canned->has_value() || (*canned)->recipient_id != recipient_id) {
        return std::nullopt;
    }
    // The first dereference goes through the guard, the second through the optional.
    return **canned;
}

AccessCell<SaveNoteCalls>::ReadGuard MockClient::save_note_calls(std::source_location where) const {
    // The guard can be neither copied nor moved, so it is built directly in the caller's object.
    return save_note_calls_.read(where);
}

} // namespace app_tests
