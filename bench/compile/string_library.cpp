/*
 * Cuts, compares and upper-cases text; trim and split return views into the caller's characters,
 * so those must outlive the results, while to_upper returns a string of its own.
 */
#include "string_library.hpp"

#include <cctype>

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  a " both searches end at 2, so the length is 2 - 2 + 1 = 1.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    // The rest after the last separator is a piece even when empty: "" gives one, "a," two.
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string to_upper(std::string_view text) {
    std::string upper(text);
    for (char& letter : upper) {
        // toupper is undefined for negative values other than EOF, hence the cast to unsigned
        // char.
        letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    }
    return upper;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
