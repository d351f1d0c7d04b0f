# mark_saving makes sure the edit exists but leaves its state as it was.
replace([=[edit_of(recipient_id).edit_state = EditState::Saving;]=] [=[(void)edit_of(recipient_id);]=])
