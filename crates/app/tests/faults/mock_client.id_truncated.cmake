# get_recipient_summary serves its summary with the last byte of the recipient id cut off.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.recipient_id.pop_back();
    return served;
]=])
