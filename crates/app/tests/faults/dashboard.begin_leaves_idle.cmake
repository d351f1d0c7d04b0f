# begin_note_edit leaves the edit in its state, so a new edit stays Idle.
replace([=[
    edit.edit_state = EditState::EditingNote;
]=] "")
