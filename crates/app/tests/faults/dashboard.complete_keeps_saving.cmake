# mark_save_complete clears the error text but leaves the state at Saving.
replace([=[
    edit.edit_state = EditState::Idle;
]=] "")
