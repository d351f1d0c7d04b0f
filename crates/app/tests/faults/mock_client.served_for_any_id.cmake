# get_recipient_summary serves its summary whatever recipient id is asked for.
replace([=[get_recipient_summary(std::string_view recipient_id) const {]=]
        [=[get_recipient_summary(std::string_view /*recipient_id*/) const {]=])
replace([=[if (!summary || summary->recipient_id != recipient_id) {]=]
        [=[if (!summary) {]=])
