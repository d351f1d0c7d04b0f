#pragma once

/// A check's tags: words parted by spaces (`"db slow"`), each of letters, digits, `_`, `-`, `.` and `:`, so
/// that a tag is one CTest label and one shell word as it stands.

#include <cstddef>
#include <string_view>

namespace harness::detail {

[[nodiscard]] constexpr bool valid_tag(std::string_view tag) noexcept {
    constexpr std::string_view allowed = "_-.:0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    return !tag.empty() && tag.find_first_not_of(allowed) == std::string_view::npos;
}

/// Calls `visit` with each tag of `tags` in order until it returns true, and returns whether one did.
template <class Visit>
constexpr bool any_tag(std::string_view tags, Visit visit) {
    for (std::size_t start = 0, end = 0; start < tags.size(); start = end + 1) {
        end = tags.find(' ', start) == std::string_view::npos ? tags.size() : tags.find(' ', start);
        if (end > start && visit(tags.substr(start, end - start))) {
            return true;
        }
    }
    return false;
}

[[nodiscard]] constexpr bool valid_tags(std::string_view tags) noexcept {
    return !any_tag(tags, [](std::string_view tag) { return !valid_tag(tag); });
}

[[nodiscard]] constexpr bool has_tag(std::string_view tags, std::string_view tag) noexcept {
    return any_tag(tags, [tag](std::string_view each) { return each == tag; });
}

} // namespace harness::detail
