# get_recipient_summary serves its summary without its last shipment date.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.last_shipment_date.reset();
    return served;
]=])
