# save_note records the note with its first letter in lower case.
replace([=[
#include "mock_client.hpp"
]=] [=[
#include "mock_client.hpp"

#include <cctype>
]=])
replace([=[.note = std::string(note)]=]
        [=[.note = std::string(note).replace(
            0, 1, 1, static_cast<char>(std::tolower(static_cast<unsigned char>(note.front()))))]=])
