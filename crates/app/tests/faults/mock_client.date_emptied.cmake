# get_recipient_summary serves its summary with a last shipment date that is present but empty.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.last_shipment_date.emplace();
    return served;
]=])
