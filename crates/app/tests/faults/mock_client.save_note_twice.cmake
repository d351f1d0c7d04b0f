# save_note records every call twice.
replace([=[
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
]=] [=[
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
    calls->push_back({.package_id = std::string(package_id), .note = std::string(note)});
]=])
