/*
 * Turns a failed assertion into a text report and throws it as an `AssertionFailure`. The failing
 * functions begin the report with the source position, append what was compared or missing, and
 * end in `throw_report`. That function hands the report to the supervision side before it throws,
 * unless an `AssertionProbe` is alive on the calling thread. `assert_true` returns before building
 * any text when its condition holds.
 */
#include "harness/assert.hpp"

#include "harness/detail/assert.hpp"

#include "harness/failure.hpp"
#include "supervision.hpp"

#include <string>

namespace harness {

namespace {

// Starts a report the way a compiler starts a diagnostic, so that terminals and editors link it.
std::string located(const std::source_location& where) {
    std::string out = where.file_name();
    out += ':';
    out += std::to_string(where.line());
    out += ':';
    out += std::to_string(where.column());
    out += ": ";
    return out;
}

// Counts the living probes of this thread. A count lets probes nest: with two alive, destroying
// the inner one leaves 1, so failures still go unrecorded until the outer one ends too.
thread_local int probes = 0;

[[noreturn]] void throw_report(std::string report) {
    // Recorded before the throw, so that a handler in the check that swallows the exception cannot hide it.
    if (probes == 0) {
        detail::note_assertion_failure(report);
    }
    throw AssertionFailure(std::move(report));
}

} // namespace

AssertionProbe::AssertionProbe() noexcept {
    ++probes;
}

AssertionProbe::~AssertionProbe() {
    --probes;
}

namespace detail {

void fail_equality(std::string_view left, std::string_view right, std::string_view note,
                   std::string_view message, const std::source_location& where) {
    std::string report = located(where);
    report += "assertion `left == right` failed";
    if (!message.empty()) {
        report += ": ";
        report += message;
    }
    // The labels are padded to six characters, as in `  left`, ` right` and `  note`, so that the
    // colons and the values line up.
    report += "\n  left: ";
    report += left;
    report += "\n right: ";
    report += right;
    if (!note.empty()) {
        report += "\n  note: ";
        report += note;
    }
    throw_report(std::move(report));
}

void fail_absent(std::string_view what, const std::source_location& where) {
    std::string report = located(where);
    report += "required value is absent (";
    report += what;
    report += ')';
    throw_report(std::move(report));
}

} // namespace detail

void assert_true(bool condition, std::string_view message, std::source_location where) {
    if (condition) {
        return;
    }
    std::string report = located(where);
    report += "assertion failed";
    if (!message.empty()) {
        report += ": ";
        report += message;
    }
    throw_report(std::move(report));
}

void fail(std::string_view message, std::source_location where) {
    std::string report = located(where);
    report += message.empty() ? std::string_view("check failed") : message;
    throw_report(std::move(report));
}

} // namespace harness
