// A check file that includes the harness (and its probe) and a type of its own and nothing else: the stream
// is only declared here, and a value still renders through its type's `operator<<`.
#include "harness/harness.hpp"
#include "harness/probe.hpp"
#include "parcel.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

template <class T>
concept Complete = requires { sizeof(T); };

// The harness's headers leave the stream incomplete: neither <ostream> nor a header that includes it.
static_assert(!Complete<std::ostream>, "harness/harness.hpp made std::ostream complete");

// Returns the report of the failure that `body` throws, or nothing when it passes.
template <class Body>
std::optional<std::string> report_of(Body body) {
    const harness::AssertionProbe probe;
    try {
        body();
    } catch (const harness::AssertionFailure& failure) {
        return failure.report();
    }
    return std::nullopt;
}

} // namespace

HARNESS_CHECK(renders_a_type_whose_operator_sees_only_the_declared_stream) {
    const std::string shown = harness::render(std::vector{shipping::Parcel{3}, shipping::Parcel{4}});
    if (shown != "[parcel 3, parcel 4]") {
        harness::fail("rendered as " + shown);
    }
}

HARNESS_CHECK(reports_that_type_in_a_failed_comparison) {
    const std::optional<std::string> report =
        report_of([] { harness::assert_eq(shipping::Parcel{1}, shipping::Parcel{2}); });
    const std::string_view expected = "assertion `left == right` failed\n  left: parcel 1\n right: parcel 2";
    if (!report || !report->ends_with(expected)) {
        harness::fail("unexpected report: " + report.value_or("(it passed)"));
    }
}

HARNESS_CHECK(reports_that_type_in_a_checked_expression) {
    const shipping::Parcel sent{1};
    const std::optional<std::string> report = report_of([&] { HARNESS_ASSERT(sent == shipping::Parcel{2}); });
    const std::string_view expected =
        "assertion `sent == shipping::Parcel{2}` failed\n  left: parcel 1\n right: parcel 2";
    if (!report || !report->ends_with(expected)) {
        harness::fail("unexpected report: " + report.value_or("(it passed)"));
    }
}
