#pragma once

#include "harness/check.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

/// The names of a table hashed once, in time linear in the table and with one allocation: what is wrong
/// with the table, and where a name is, for the selection by exact names.
class NameIndex {
public:
    explicit NameIndex(std::span<const Check* const> table);

    /// Returns whether the table can run: every check has a name and an entry, and no name is registered
    /// twice.
    [[nodiscard]] bool sound() const noexcept { return sound_; }

    /// Returns what is wrong with the table (a check without a name, one without an entry, a name
    /// registered more than once), one message per fault in table order; empty when the table is sound.
    [[nodiscard]] std::vector<std::string> faults() const;

    /// Returns the position in the table of the first check named `name`, if there is one.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const noexcept;

private:
    struct Slot {
        std::uint32_t hash = 0;
        /// The check's position plus one; zero for an empty slot.
        std::uint32_t position = 0;
    };

    std::span<const Check* const> table_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    bool sound_ = true;
};

} // namespace harness::detail
