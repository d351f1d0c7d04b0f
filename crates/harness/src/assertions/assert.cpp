#include "harness/assert.hpp"

#include "harness/detail/assert.hpp"
#include "harness/detail/render.hpp"

#include "harness/failure.hpp"
#include "harness/probe.hpp"
#include "in_process/check_record.hpp"

#include <algorithm>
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

AssertionDetails details_of(std::string_view message, const std::source_location& where) {
    return {.message = detail::raw_text_within(message, detail::rendering_limit),
            .file = where.file_name(),
            .line = where.line(),
            .column = where.column()};
}

// Adds the calling thread's contexts to `report` and delivers the failure: recorded against the running
// check (or kept by a probe), then thrown when `severity` is fatal.
void deliver_failure(std::string report, AssertionDetails details, detail::Severity severity) {
    append_contexts(report, innermost_context);
    AssertionFailure failure(std::move(report), std::move(details));
    // Recorded before the throw, so that a handler in the check that swallows the exception cannot hide it.
    if (innermost_probe == nullptr) {
        detail::note_assertion_failure(failure, severity == detail::Severity::Fatal);
    } else if (severity == detail::Severity::NonFatal) {
        innermost_probe->keep(failure);
    }
    if (severity == detail::Severity::Fatal) {
        throw failure;
    }
}

[[noreturn]] void throw_report(std::string report, std::string_view message,
                               const std::source_location& where) {
    deliver_failure(std::move(report), details_of(message, where), detail::Severity::Fatal);
    // deliver_failure throws a fatal failure; this keeps the promise to the compiler.
    std::abort();
}

// `FILE:LINE:COLUMN: OPENING`, then `: MESSAGE` when there is one.
std::string report_head(const std::source_location& where, std::string_view opening,
                        std::string_view message) {
    std::string report = located(where);
    report += opening;
    if (!message.empty()) {
        report += ": ";
        append_message(report, message);
    }
    return report;
}

// Indexed by `detail::Relation`.
constexpr std::string_view relation_texts[] = {"left == right", "left != right", "left < right",
                                               "left <= right", "left > right",  "left >= right"};

void report_truth(bool condition, std::string_view message, const std::source_location& where,
                  detail::Severity severity) {
    if (!condition) {
        deliver_failure(report_head(where, "assertion failed", message), details_of(message, where),
                        severity);
    }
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

void fail_assertion(std::string_view condition, std::string_view message, const std::source_location& where,
                    Severity severity, std::initializer_list<ReportLine> lines, bool operands) {
    std::string report = report_head(where, "assertion `" + std::string(condition) + "` failed", message);
    for (const auto& [label, value] : lines) {
        constexpr std::size_t label_width = 6;
        if (!value.empty()) {
            report += '\n';
            report.append(label_width - std::min(label_width, label.size()), ' ');
            report += label;
            report += ": ";
            report += value;
        }
    }
    AssertionDetails details = details_of(message, where);
    if (operands) {
        details.left = std::string(lines.begin()[0].second);
        details.right = std::string(lines.begin()[1].second);
    }
    deliver_failure(std::move(report), std::move(details), severity);
}

void fail_relation(Relation relation, std::string_view left, std::string_view right, std::string_view note,
                   std::string_view message, const std::source_location& where, Severity severity,
                   std::string_view expression) {
    fail_assertion(expression.empty() ? relation_texts[static_cast<std::size_t>(relation)] : expression,
                   message, where, severity, {{"left", left}, {"right", right}, {"note", note}}, true);
}

void fail_absent(std::string_view what, const std::source_location& where) {
    throw_report(located(where) + "required value is absent (" + std::string(what) + ')', {}, where);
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
    append_message(report, message.empty() ? "check failed" : message);
    throw_report(std::move(report), message, where);
}

void skip(std::string_view reason) {
    std::string kept = detail::raw_text_within(reason, detail::rendering_limit);
    detail::note_skip(kept);
    throw CheckSkipped(std::move(kept));
}

} // namespace harness
