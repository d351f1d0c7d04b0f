# get_recipient_summary serves its summary without its last shipment date.
replace([=[
    return **canned;
]=] [=[
    app::RecipientSummary served = **canned;
    served.last_shipment_date.reset();
    return served;
]=])
