# get_recipient_summary serves its summary with a last status update that is present but empty.
replace([=[
    return **canned;
]=] [=[
    app::RecipientSummary served = **canned;
    served.last_status_update.emplace();
    return served;
]=])
