#pragma once

#include <string>
#include <utility>

namespace harness {

/// The exception a failed assertion throws to end the running check. It holds the whole failure report.
///
/// It deliberately derives from nothing, so that a check's own `catch (const std::exception&)` cannot
/// swallow a failed assertion. A failed assertion also marks its check failed the moment it fails, so that
/// not even `catch (...)` can turn it into a pass.
class AssertionFailure {
public:
    explicit AssertionFailure(std::string report) noexcept : report_(std::move(report)) {}

    /// Returns the failure report: location first, then the message and the operands.
    [[nodiscard]] const std::string& report() const noexcept { return report_; }

private:
    std::string report_;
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
