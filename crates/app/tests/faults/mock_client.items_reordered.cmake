# get_recipient_summary serves its summary with the first and the last item in possession swapped.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.items_in_possession.front().swap(served.items_in_possession.back());
    return served;
]=])
