# get_recipient_summary serves its summary with an empty text after the last shipment's products.
replace([=[
    return summary;
]=] [=[
    app::RecipientSummary served = *summary;
    served.last_shipment_products.emplace_back();
    return served;
]=])
