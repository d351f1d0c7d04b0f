#include "harness/register.hpp"

#include <algorithm>
#include <span>
#include <tuple>
#include <vector>

namespace harness::detail {

int run_registered(int argc, const char* const* argv, std::span<const Check* const> registered) {
    // The linker's order depends on the link line and the compiler's placement; an order by file and position
    // is the same on every build, and follows each file from top to bottom.
    std::vector<Check> table;
    table.reserve(registered.size());
    for (const Check* check : registered) {
        if (check != nullptr) {
            table.push_back(*check);
        }
    }
    std::ranges::sort(table, [](const Check& left, const Check& right) {
        return std::tie(left.source_file, left.start_line, left.start_column, left.name) <
               std::tie(right.source_file, right.start_line, right.start_column, right.name);
    });
    return run(argc, argv, table);
}

} // namespace harness::detail
