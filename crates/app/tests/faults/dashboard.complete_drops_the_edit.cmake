# mark_save_complete removes the recipient's edit instead of returning it to Idle, so the lookup after it
# finds nothing.
replace([=[
    RecipientEdit& edit = edit_of(recipient_id);
    edit.edit_state = EditState::Idle;
    edit.error_text.reset();
]=] [=[
    edits.erase(std::string(recipient_id));
]=])
