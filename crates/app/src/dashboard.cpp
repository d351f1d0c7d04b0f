/*
 * Keeps one edit record per recipient and moves it through its states. The three state changes go
 * through edit_of, which adds an Idle record for an unknown id, so no order of calls is enforced,
 * while find_edit only looks. References into the map survive later insertions.
 */
#include "app/dashboard.hpp"

#include <ostream>

namespace app {

std::ostream& operator<<(std::ostream& out, EditState state) {
    // The bound must be the highest enumerator: 7 is above 4 and prints as "EditState(7)", as
    // would a new enumerator placed after SaveError.
    if (static_cast<unsigned>(state) > static_cast<unsigned>(EditState::SaveError)) {
        return out << "EditState(" << static_cast<unsigned>(state) << ')';
    }
    return out << edit_state_name(state);
}

void DashboardState::begin_note_edit(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    edit.edit_state = EditState::EditingNote;
    edit.error_text.reset();
}

void DashboardState::mark_saving(std::string_view recipient_id) {
    edit_of(recipient_id).edit_state = EditState::Saving;
}

void DashboardState::mark_save_complete(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    edit.edit_state = EditState::Idle;
    edit.error_text.reset();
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
