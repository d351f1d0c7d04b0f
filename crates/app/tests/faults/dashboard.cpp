// A faulty replacement for the app library's dashboard source, linked in its place;
// `DASHBOARD_EDIT_FAULT` names the fault.
#include "app/dashboard.hpp"

#include <ostream>
#include <string>
#include <string_view>

namespace app {
namespace {

constexpr std::string_view fault = DASHBOARD_EDIT_FAULT;
static_assert(fault == "begin_leaves_idle" || fault == "saving_not_marked" ||
                  fault == "complete_keeps_saving" || fault == "error_text_left",
              "unknown dashboard fault");

} // namespace

std::ostream& operator<<(std::ostream& out, EditState state) {
    return out << edit_state_name(state);
}

void DashboardState::begin_note_edit(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    if constexpr (fault != "begin_leaves_idle") {
        edit.edit_state = EditState::EditingNote;
    }
    edit.error_text.reset();
}

void DashboardState::mark_saving(std::string_view recipient_id) {
    if constexpr (fault != "saving_not_marked") {
        edit_of(recipient_id).edit_state = EditState::Saving;
    }
}

void DashboardState::mark_save_complete(std::string_view recipient_id) {
    RecipientEdit& edit = edit_of(recipient_id);
    if constexpr (fault != "complete_keeps_saving") {
        edit.edit_state = EditState::Idle;
    }
    // A present empty text is still an error text.
    if constexpr (fault == "error_text_left") {
        edit.error_text = std::string();
    } else {
        edit.error_text.reset();
    }
}

const RecipientEdit* DashboardState::find_edit(std::string_view recipient_id) const {
    const auto found = edits.find(recipient_id);
    return found == edits.end() ? nullptr : &found->second;
}

RecipientEdit& DashboardState::edit_of(std::string_view recipient_id) {
    if (const auto found = edits.find(recipient_id); found != edits.end()) {
        return found->second;
    }
    return edits.emplace(std::string(recipient_id), RecipientEdit{}).first->second;
}

} // namespace app
