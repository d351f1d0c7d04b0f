/*
 * Repeats a selection in place by appending its check pointers again; zero rounds act like one.
 */
#include "choose/repeat.hpp"

#include <cstddef>

namespace harness::detail {

void repeat_selection(Selection& selection, unsigned rounds) {
    if (rounds <= 1 || selection.checks.empty()) {
        return;
    }
    const std::size_t once = selection.checks.size();
    selection.checks.reserve(once * rounds);
    for (unsigned round = 1; round < rounds; ++round) {
        // Reads stay below `once`: A, B over three rounds becomes A B A B A B.
        for (std::size_t index = 0; index < once; ++index) {
            selection.checks.push_back(selection.checks[index]);
        }
    }
}

} // namespace harness::detail
