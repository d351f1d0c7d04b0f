// fault: begin
// A faulty replacement for the mock client's source, linked in its place; `DASHBOARD_EDIT_FAULT` names the
// fault. Outside its fault regions it is a copy of that source, as a run test checks.
// fault: end
#include "mock_client.hpp"
// fault: begin

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
// fault: end

namespace app_tests {
// fault: begin
namespace {

constexpr std::string_view fault = DASHBOARD_EDIT_FAULT;
static_assert(fault == "save_note_twice" || fault == "note_case_changed" || fault == "items_reordered" ||
                  fault == "date_absent" || fault == "products_extra_empty" || fault == "status_emptied" ||
                  fault == "id_truncated" || fault == "served_for_any_id" || fault == "never_served",
              "unknown mock client fault");

app::RecipientSummary faulty_copy(const app::RecipientSummary& canned) {
    app::RecipientSummary copy = canned;
    if constexpr (fault == "items_reordered") {
        std::ranges::reverse(copy.items_in_possession);
    }
    if constexpr (fault == "date_absent") {
        copy.last_shipment_date.reset();
    }
    if constexpr (fault == "products_extra_empty") {
        copy.last_shipment_products.emplace_back();
    }
    if constexpr (fault == "status_emptied") {
        copy.last_status_update.emplace();
    }
    if constexpr (fault == "id_truncated") {
        copy.recipient_id.pop_back();
    }
    return copy;
}

} // namespace
// fault: end

app::CommandResult MockClient::save_note(std::string_view package_id, std::string_view note) const {
    const auto calls = save_note_calls_.write();
    // fault: begin
    if constexpr (fault == "note_case_changed" || fault == "save_note_twice") {
        SaveNoteCall call{.package_id = std::string(package_id), .note = std::string(note)};
        if constexpr (fault == "note_case_changed") {
            call.note.front() =
                static_cast<char>(std::tolower(static_cast<unsigned char>(call.note.front())));
        } else {
            calls->push_back(call);
        }
        calls->push_back(std::move(call));
        return {};
    }
    // fault: end
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
    return {};
}

std::optional<app::RecipientSummary> MockClient::get_recipient_summary(std::string_view recipient_id) const {
    const auto canned = canned_summary_.read();
    // fault: begin
    if constexpr (fault == "never_served") {
        return std::nullopt;
    }
    if (canned->has_value() && (fault == "served_for_any_id" || (*canned)->recipient_id == recipient_id)) {
        return faulty_copy(**canned);
    }
    // fault: end
    if (!canned->has_value() || (*canned)->recipient_id != recipient_id) {
        return std::nullopt;
    }
    return **canned;
}

AccessCell<SaveNoteCalls>::ReadGuard MockClient::save_note_calls(std::source_location where) const {
    return save_note_calls_.read(where);
}

} // namespace app_tests
