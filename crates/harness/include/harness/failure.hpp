#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace harness {

/// The parts of a failed assertion that structured reports carry beside its rendered report.
struct AssertionDetails {
    /// The assertion's own message as the check gave it, unescaped; empty when it gave none.
    std::string message{};
    /// The rendered operands of an assertion that compares two values (an equality, an order, a distance,
    /// a text and its part); absent for other assertions.
    std::optional<std::string> left{};
    std::optional<std::string> right{};
    /// Where the assertion was called: the file as the compiler names it, line and column from 1.
    std::string file{};
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

/// The exception a failed assertion throws to end the running check. It holds the whole failure report.
///
/// It deliberately derives from nothing, so that a check's own `catch (const std::exception&)` cannot
/// swallow a failed assertion. A failed assertion also marks its check failed the moment it fails, so that
/// not even `catch (...)` can turn it into a pass.
class AssertionFailure {
public:
    /// Makes the failure with its report and the `details` it was rendered from.
    explicit AssertionFailure(std::string report, AssertionDetails details = {}) noexcept
        : report_(std::move(report)), details_(std::move(details)) {}

    /// Returns the failure report: location first, then the message and the operands.
    [[nodiscard]] const std::string& report() const noexcept { return report_; }

    /// Returns the message, operands and location apart; a failure made from a report alone has an empty
    /// message and no location.
    [[nodiscard]] const AssertionDetails& details() const noexcept { return details_; }

private:
    std::string report_;
    AssertionDetails details_;
};

/// What `harness::skip` throws to end the running check as ignored. Like `AssertionFailure` it derives from
/// nothing, and the skip is recorded the moment it is asked for, so that no handler in the check turns it
/// into a pass.
class CheckSkipped {
public:
    explicit CheckSkipped(std::string reason) noexcept : reason_(std::move(reason)) {}

    /// Returns the reason the check gave for skipping itself.
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

} // namespace harness
