# get_recipient_summary serves its summary with a last status update that is present but empty.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.last_status_update.emplace();
    return served;
]=])
