# save_note records the call but fails with an error text that marks a conflict, so dispatch reports a
# conflict rather than a success.
replace([=[
    return {};
]=] [=[
    return std::unexpected(std::string("save failed: the backend reported a write conflict"));
]=])
