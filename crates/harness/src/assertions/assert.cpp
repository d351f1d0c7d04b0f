#include "harness/assert.hpp"

#include "harness/detail/assert.hpp"
#include "harness/detail/render.hpp"

#include "harness/failure.hpp"
#include "in_process/supervision.hpp"
#include "text/escape.hpp"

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

// The message reaches every report as the check wrote it, so a newline or an escape sequence in it must not
// split the report's lines or drive the terminal; structured reports carry it unescaped beside.
// It is kept within the bound of an operand, so that a huge message leaves a report of readable size.
void append_message(std::string& report, std::string_view message) {
    report += detail::terminal_safe_within(message, detail::rendering_limit);
}

AssertionDetails details_of(std::string_view message, const std::source_location& where) {
    return {.message = detail::raw_text_within(message, detail::rendering_limit),
            .file = where.file_name(),
            .line = where.line(),
            .column = where.column()};
}

thread_local int probes = 0;

[[noreturn]] void throw_report(std::string report, AssertionDetails details) {
    AssertionFailure failure(std::move(report), std::move(details));
    // Recorded before the throw, so that a handler in the check that swallows the exception cannot hide it.
    if (probes == 0) {
        detail::note_assertion_failure(failure);
    }
    throw failure;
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
        append_message(report, message);
    }
    report += "\n  left: ";
    report += left;
    report += "\n right: ";
    report += right;
    if (!note.empty()) {
        report += "\n  note: ";
        report += note;
    }
    AssertionDetails details = details_of(message, where);
    details.left = std::string(left);
    details.right = std::string(right);
    throw_report(std::move(report), std::move(details));
}

void fail_absent(std::string_view what, const std::source_location& where) {
    std::string report = located(where);
    report += "required value is absent (";
    report += what;
    report += ')';
    throw_report(std::move(report), details_of({}, where));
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
        append_message(report, message);
    }
    throw_report(std::move(report), details_of(message, where));
}

void fail(std::string_view message, std::source_location where) {
    std::string report = located(where);
    if (message.empty()) {
        report += "check failed";
    } else {
        append_message(report, message);
    }
    throw_report(std::move(report), details_of(message, where));
}

} // namespace harness
