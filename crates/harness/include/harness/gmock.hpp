#pragma once

// The GoogleMock adapter: every failure GoogleTest records while a check runs (an unexpected call, an
// expectation unmet when its mock is destroyed, an EXPECT_* of GoogleTest's own) becomes a non-fatal
// failure of that check, with the mock's message. Link the target `harness::gmock`, which brings GoogleMock.
#include "harness/assert.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <string>
#include <string_view>

namespace harness {

/// The GoogleTest event listener that turns each failed part of a result into a failure of the running
/// check; the mock goes on as GoogleMock decides (an unexpected call returns its default value).
class GmockFailures final : public ::testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed()) {
            return;
        }
        std::string message = "GoogleMock: ";
        if (result.file_name() != nullptr) {
            message += std::string(result.file_name()) + ":" + std::to_string(result.line_number()) + ": ";
        }
        const std::string_view text = result.message();
        message += text.substr(std::min(text.find_first_not_of('\n'), text.size()));
        expect_true(false, message);
    }
};

namespace detail {

/// Installs `GmockFailures` in place of GoogleTest's own printer, which would write each failure to the
/// standard output as well: once, as the program starts, however many files include this header.
inline const bool gmock_failures_reported = [] {
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new GmockFailures);
    return true;
}();

} // namespace detail

} // namespace harness
