#pragma once

#include "harness/assert.hpp"

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace app_tests {

/// A value that can be read and changed through a read-only reference, under a checked discipline: at any
/// moment either any number of read accesses or one write access is open. Opening an access that breaks
/// the discipline fails the running check. The cell is not synchronised and belongs to one thread.
///
///     const AccessCell<int> cell("count", 0);
///     *cell.write() += 1;
///     const auto count = cell.read();
template <typename T>
class AccessCell {
public:
    /// Read access to the value; it stays open until the guard is destroyed.
    class ReadGuard {
    public:
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard(ReadGuard&&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ReadGuard& operator=(ReadGuard&&) = delete;
        ~ReadGuard() { --cell_.readers_; }

        /// Returns the value read.
        [[nodiscard]] const T& operator*() const noexcept { return cell_.value_; }

        /// Gives access to the members of the value read.
        [[nodiscard]] const T* operator->() const noexcept { return &cell_.value_; }

    private:
        friend AccessCell;

        // The check comes before the count changes, so a refused access leaves the cell as it was.
        ReadGuard(const AccessCell& cell, std::source_location where) : cell_(cell) {
            if (cell_.writing_) {
                harness::fail(cell_.breach("read", "written"), where);
            }
            ++cell_.readers_;
        }

        const AccessCell& cell_;
    };

    /// Write access to the value; it stays open until the guard is destroyed.
    class WriteGuard {
    public:
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard(WriteGuard&&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard() { cell_.writing_ = false; }

        /// Returns the value for change.
        [[nodiscard]] T& operator*() const noexcept { return cell_.value_; }

        /// Gives access to the members of the value for change.
        [[nodiscard]] T* operator->() const noexcept { return &cell_.value_; }

    private:
        friend AccessCell;

        WriteGuard(const AccessCell& cell, std::source_location where) : cell_(cell) {
            if (cell_.writing_) {
                harness::fail(cell_.breach("write", "written"), where);
            }
            if (cell_.readers_ != 0) {
                harness::fail(cell_.breach("write", "read"), where);
            }
            cell_.writing_ = true;
        }

        const AccessCell& cell_;
    };

    /// Creates a cell named `name` (a text that outlives the cell, quoted in breach reports) holding
    /// `value`.
    AccessCell(std::string_view name, T value) : name_(name), value_(std::move(value)) {}

    AccessCell(const AccessCell&) = delete;
    AccessCell(AccessCell&&) = delete;
    AccessCell& operator=(const AccessCell&) = delete;
    AccessCell& operator=(AccessCell&&) = delete;
    ~AccessCell() = default;

    /// Opens a read access, or fails the running check at `where` while a write access is open.
    [[nodiscard]] ReadGuard read(std::source_location where = std::source_location::current()) const {
        return ReadGuard(*this, where);
    }

    /// Opens a write access, or fails the running check at `where` while any access is open.
    [[nodiscard]] WriteGuard write(std::source_location where = std::source_location::current()) const {
        return WriteGuard(*this, where);
    }

private:
    [[nodiscard]] std::string breach(std::string_view access, std::string_view held) const {
        return std::string("cannot ")
            .append(access)
            .append(" '")
            .append(name_)
            .append("' while it is ")
            .append(held);
    }

    std::string_view name_;
    mutable T value_;
    mutable std::size_t readers_ = 0;
    mutable bool writing_ = false;
};

} // namespace app_tests
