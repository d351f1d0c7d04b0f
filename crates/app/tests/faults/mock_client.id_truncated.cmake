# get_recipient_summary serves its summary with the last byte of the recipient id cut off.
replace([=[
    return **canned;
]=] [=[
    app::RecipientSummary served = **canned;
    served.recipient_id.pop_back();
    return served;
]=])
