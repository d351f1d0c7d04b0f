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
    /// The rendered operands of an equality assertion; absent for other assertions.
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
    explicit AssertionFailure(std::string report) noexcept : report_(std::move(report)) {}

    /// Makes the failure with its report and the `details` it was rendered from.
    AssertionFailure(std::string report, AssertionDetails details) noexcept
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

/// While it exists, an assertion that fails on the calling thread only throws: it neither fails the
/// running check nor counts as a failure of the run. Tests of the assertions themselves use it around the
/// failures they catch and inspect.
class AssertionProbe {
public:
    AssertionProbe() noexcept;
    ~AssertionProbe();
    AssertionProbe(const AssertionProbe&) = delete;
    AssertionProbe& operator=(const AssertionProbe&) = delete;
    AssertionProbe(AssertionProbe&&) = delete;
    AssertionProbe& operator=(AssertionProbe&&) = delete;
};

} // namespace harness
