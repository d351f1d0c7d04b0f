# get_recipient_summary serves its summary whatever recipient id is asked for.
replace([=[get_recipient_summary(std::string_view recipient_id) const {]=]
        [=[get_recipient_summary(std::string_view /*recipient_id*/) const {]=])
replace([=[if (!canned->has_value() || (*canned)->recipient_id != recipient_id) {]=]
        [=[if (!canned->has_value()) {]=])
