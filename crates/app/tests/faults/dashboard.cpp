// fault: begin
// A faulty replacement for the app library's dashboard source, linked in its place;
// `DASHBOARD_EDIT_FAULT` names the fault. Outside its fault regions it is a copy of that source, as a run
// test checks.
// fault: end
#include "app/dashboard.hpp"

#include <ostream>
// fault: begin
#include <string>
#include <string_view>
// fault: end

namespace app {
// fault: begin
namespace {

constexpr std::string_view fault = DASHBOARD_EDIT_FAULT;
static_assert(fault == "begin_leaves_idle" || fault == "saving_not_marked" ||
                  fault == "complete_keeps_saving" || fault == "error_text_left",
              "unknown dashboard fault");

} // namespace
// fault: end

std::ostream& operator<<(std::ostream& out, EditState state) {
    if (static_cast<unsigned>(state) > static_cast<unsigned>(EditState::SaveError)) {
        return out << "EditState(" << static_cast<unsigned>(state) << ')';
    }
    return out << edit_state_name(state);
}

void DashboardState::begin_note_edit(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    // fault: begin
    if constexpr (fault == "begin_leaves_idle") {
        edit.error_text.reset();
        return;
    }
    // fault: end
    edit.edit_state = EditState::EditingNote;
    edit.error_text.reset();
}

void DashboardState::mark_saving(std::string_view recipient_id) {
    // fault: begin
    if constexpr (fault == "saving_not_marked") {
        (void)edit_of(recipient_id);
        return;
    }
    // fault: end
    edit_of(recipient_id).edit_state = EditState::Saving;
}

void DashboardState::mark_save_complete(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    // fault: begin
    if constexpr (fault == "complete_keeps_saving") {
        edit.error_text.reset();
        return;
    }
    // fault: end
    edit.edit_state = EditState::Idle;
    edit.error_text.reset();
    // fault: begin
    // A present empty text is still an error text.
    if constexpr (fault == "error_text_left") {
        edit.error_text = std::string();
    }
    // fault: end
}

const RecipientEdit* DashboardState::find_edit(std::string_view recipient_id) const {
    const auto found = edits.find(recipient_id);
    return found == edits.end() ? nullptr : &found->second;
}

RecipientEdit& DashboardState::edit_of(std::string_view recipient_id) {
    // Searching first keeps the common case (the recipient already has an edit) free of allocation;
    // only a new recipient pays for its key.
    if (const auto found = edits.find(recipient_id); found != edits.end()) {
        return found->second;
    }
    return edits.emplace(std::string(recipient_id), RecipientEdit{}).first->second;
}

} // namespace app
