#include "harness/assert.hpp"

#include "harness/detail/assert.hpp"
#include "harness/detail/render.hpp"

#include "assertions/assertion_report.hpp"
#include "harness/failure.hpp"
#include "harness/probe.hpp"
#include "in_process/check_record.hpp"

#include <cstdlib>
#include <string>

namespace harness {

namespace {

// Starts a report the way a compiler starts a diagnostic, so that terminals and editors link it.
std::string located(const std::source_location& where) {
    return std::string(where.file_name()) + ':' + std::to_string(where.line()) + ':' +
           std::to_string(where.column()) + ": ";
}

// The message reaches every report as the check wrote it, so a newline or an escape sequence in it must not
// split the report's lines or drive the terminal; structured reports carry it unescaped beside.
// It is kept within the bound of an operand, so that a huge message leaves a report of readable size.
void append_message(std::string& report, std::string_view message) {
    report += detail::terminal_safe_within(message, detail::rendering_limit);
}

thread_local AssertionProbe* innermost_probe = nullptr;
thread_local const Context* innermost_context = nullptr;

// Adds a line for each living context of the calling thread, outermost first.
void append_contexts(std::string& report, const Context* context) {
    if (context != nullptr) {
        append_contexts(report, context->outer());
        report += "\n  context: ";
        append_message(report, context->text());
    }
}

[[noreturn]] void throw_report(std::string report, AssertionDetails details) {
    detail::deliver_failure(std::move(report), std::move(details), detail::Severity::Fatal);
    // deliver_failure throws a fatal failure; this keeps the promise to the compiler.
    std::abort();
}

// Indexed by `detail::Relation`.
constexpr std::string_view relation_texts[] = {"left == right", "left != right", "left < right",
                                               "left <= right", "left > right",  "left >= right"};

void report_truth(bool condition, std::string_view message, const std::source_location& where,
                  detail::Severity severity) {
    if (condition) {
        return;
    }
    std::string report = located(where);
    report += "assertion failed";
    if (!message.empty()) {
        report += ": ";
        append_message(report, message);
    }
    detail::deliver_failure(std::move(report), detail::details_of(message, where), severity);
}

} // namespace

AssertionProbe::AssertionProbe() noexcept : outer_(innermost_probe) {
    innermost_probe = this;
}

AssertionProbe::~AssertionProbe() {
    innermost_probe = outer_;
}

// Out of line, so that a check file does not compile the vector's growth.
void AssertionProbe::keep(AssertionFailure failure) {
    nonfatal_.push_back(std::move(failure));
}

Context::Context(std::string text) : text_(std::move(text)), outer_(innermost_context) {
    innermost_context = this;
}

Context::~Context() {
    innermost_context = outer_;
}

namespace detail {

std::string report_head(std::string_view condition, std::string_view message,
                        const std::source_location& where) {
    std::string report = located(where);
    report += "assertion `";
    report += condition;
    report += "` failed";
    if (!message.empty()) {
        report += ": ";
        append_message(report, message);
    }
    return report;
}

void add_report_line(std::string& report, std::string_view label, std::string_view value) {
    constexpr std::size_t label_width = 6;
    report += '\n';
    if (label.size() < label_width) {
        report.append(label_width - label.size(), ' ');
    }
    report += label;
    report += ": ";
    report += value;
}

AssertionDetails details_of(std::string_view message, const std::source_location& where) {
    return {.message = detail::raw_text_within(message, detail::rendering_limit),
            .file = where.file_name(),
            .line = where.line(),
            .column = where.column()};
}

void deliver_failure(std::string report, AssertionDetails details, Severity severity) {
    append_contexts(report, innermost_context);
    AssertionFailure failure(std::move(report), std::move(details));
    // Recorded before the throw, so that a handler in the check that swallows the exception cannot hide it.
    if (innermost_probe == nullptr) {
        note_assertion_failure(failure, severity == Severity::Fatal);
    } else if (severity == Severity::NonFatal) {
        innermost_probe->keep(failure);
    }
    if (severity == Severity::Fatal) {
        throw failure;
    }
}

void fail_relation(Relation relation, std::string left, std::string right, std::string_view note,
                   std::string_view message, const std::source_location& where, Severity severity,
                   std::string_view expression) {
    std::string report = report_head(
        expression.empty() ? relation_texts[static_cast<std::size_t>(relation)] : expression, message, where);
    add_report_line(report, "left", left);
    add_report_line(report, "right", right);
    if (!note.empty()) {
        add_report_line(report, "note", note);
    }
    AssertionDetails details = details_of(message, where);
    details.left = std::move(left);
    details.right = std::move(right);
    deliver_failure(std::move(report), std::move(details), severity);
}

void fail_expression(std::string_view expression, const std::source_location& where, Severity severity) {
    deliver_failure(report_head(expression, {}, where), details_of({}, where), severity);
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
    report_truth(condition, message, where, detail::Severity::Fatal);
}

void expect_true(bool condition, std::string_view message, std::source_location where) {
    report_truth(condition, message, where, detail::Severity::NonFatal);
}

void fail(std::string_view message, std::source_location where) {
    std::string report = located(where);
    if (message.empty()) {
        report += "check failed";
    } else {
        append_message(report, message);
    }
    throw_report(std::move(report), detail::details_of(message, where));
}

void skip(std::string_view reason) {
    std::string kept = detail::raw_text_within(reason, detail::rendering_limit);
    detail::note_skip(kept);
    throw CheckSkipped(std::move(kept));
}

} // namespace harness
