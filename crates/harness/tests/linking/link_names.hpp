#pragma once

#include "harness/harness.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Returns the names of `checks` (gaps left out), sorted and joined with spaces: the linker's order is
/// none in particular.
inline std::string sorted_names(std::span<const harness::Check* const> checks) {
    std::vector<std::string_view> names;
    for (const harness::Check* check : checks) {
        if (check != nullptr) {
            names.push_back(check->name);
        }
    }
    std::ranges::sort(names);
    std::string joined;
    for (const std::string_view name : names) {
        joined += joined.empty() ? "" : " ";
        joined += name;
    }
    return joined;
}
