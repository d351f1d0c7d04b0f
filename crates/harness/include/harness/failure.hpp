#pragma once

#include <string>
#include <utility>

namespace harness {

/// The exception a failed assertion throws to end the running check. It holds the whole failure report.
///
/// It deliberately derives from nothing, so that a check's own `catch (const std::exception&)` cannot
/// swallow a failed assertion.
class AssertionFailure {
public:
    explicit AssertionFailure(std::string report) noexcept : report_(std::move(report)) {}

    /// Returns the failure report: location first, then the message and the operands.
    [[nodiscard]] const std::string& report() const noexcept { return report_; }

private:
    std::string report_;
};

} // namespace harness
