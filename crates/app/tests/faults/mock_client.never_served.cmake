# get_recipient_summary serves its summary for no id, its own included.
replace([=[
    return summary;
]=] [=[
    return std::nullopt;
]=])
