#pragma once

// Apart from harness/harness.hpp, which leaves it out with <vector>: only the tests of assertions of one's
// own need it.
#include "harness/failure.hpp"

#include <vector>

namespace harness {

/// While it exists, an assertion that fails on the calling thread only throws: it neither fails the
/// running check nor counts as a failure of the run. A non-fatal assertion (`expect_...`) that fails
/// meanwhile is kept by the innermost probe instead, in `nonfatal_failures()`. Tests of the assertions
/// themselves use it around the failures they catch and inspect.
class AssertionProbe {
public:
    AssertionProbe() noexcept;
    ~AssertionProbe();
    AssertionProbe(const AssertionProbe&) = delete;
    AssertionProbe& operator=(const AssertionProbe&) = delete;

    /// Returns the non-fatal failures made on the calling thread while this probe was the innermost, in
    /// order.
    [[nodiscard]] const std::vector<AssertionFailure>& nonfatal_failures() const noexcept { return nonfatal_; }

    /// Keeps `failure`, a non-fatal failure made while this probe is the innermost.
    void keep(AssertionFailure failure);

private:
    AssertionProbe* outer_;
    std::vector<AssertionFailure> nonfatal_;
};

} // namespace harness
