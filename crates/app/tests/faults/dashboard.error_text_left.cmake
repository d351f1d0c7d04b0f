# mark_save_complete leaves an empty error text behind: present, so still an error text.
replace([=[
    edit.edit_state = EditState::Idle;
    edit.error_text.reset();
]=] [=[
    edit.edit_state = EditState::Idle;
    edit.error_text = std::string();
]=])
