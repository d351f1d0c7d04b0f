// Checks that run in table order on one thread (`--test-threads 1`): the first installs a global locale
// that groups digits and gives the calling thread's output stream that locale; those after it find the
// reports and the runner's streams in the classic locale all the same.
#include "harness/harness.hpp"
#include "harness/probe.hpp"
#include "harness/output.hpp"
#include <array>
#include <locale>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Groups digits by three with '.', and writes ',' as the decimal point.
class GroupingPunctuation final : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return '.'; }
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

// Shows its numbers through the stream it is written to, as a type's own `operator<<` does.
struct Reading {
    int count = 0;
    double share = 0;
    bool operator==(const Reading&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Reading& reading) {
        return out << reading.count << " at " << reading.share;
    }
};

bool groups_digits(const std::ostream& stream) {
    std::ostringstream probe;
    probe.imbue(stream.getloc());
    probe << 1234567;
    return probe.str() != "1234567";
}

void installs_a_grouping_locale_globally_and_on_its_output_stream() {
    std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
    harness::out().imbue(std::locale());
    harness::err().imbue(std::locale());
    std::ostringstream grouped;
    grouped << Reading{.count = 1234567, .share = 0.5};
    harness::assert_eq(grouped.str(), std::string("1.234.567 at 0,5"), "a new stream groups the digits");
    harness::assert_true(groups_digits(harness::out()), "out() groups the digits");
}

void the_next_check_starts_with_its_streams_in_the_classic_locale() {
    harness::assert_true(groups_digits(std::ostringstream()),
                         "the grouping locale of the first check is still global");
    harness::assert_true(!groups_digits(harness::out()), "out() starts in the classic locale");
    harness::assert_true(!groups_digits(harness::err()), "err() starts in the classic locale");
}

// Judged with plain comparisons, so that the rendering under test cannot judge itself.
void reports_render_values_in_the_classic_locale() {
    harness::assert_true(groups_digits(std::ostringstream()),
                         "the grouping locale of the first check is still global");
    const std::string rendered = harness::render(std::array{Reading{.count = 1234567, .share = 2.5}});
    if (rendered != "[1234567 at 2.5]") {
        harness::fail("rendered " + rendered);
    }
    std::optional<std::string> report;
    try {
        const harness::AssertionProbe probe;
        harness::assert_eq(Reading{.count = 1234567, .share = 0.25}, Reading{.count = 7654321, .share = 1.0});
    } catch (const harness::AssertionFailure& failure) {
        report = failure.report();
    }
    constexpr std::string_view expected = "  left: 1234567 at 0.25\n right: 7654321 at 1";
    if (!report || !report->ends_with(expected)) {
        harness::fail("report " + report.value_or("missing"));
    }
}

constexpr harness::Check checks[] = {
    harness::check<&installs_a_grouping_locale_globally_and_on_its_output_stream>(
        "installs_a_grouping_locale_globally_and_on_its_output_stream"),
    harness::check<&the_next_check_starts_with_its_streams_in_the_classic_locale>(
        "the_next_check_starts_with_its_streams_in_the_classic_locale"),
    harness::check<&reports_render_values_in_the_classic_locale>(
        "reports_render_values_in_the_classic_locale"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
