#include "report/reports.hpp"

#include "report/json_report.hpp"
#include "report/junit_report.hpp"
#include "report/text_report.hpp"
#include "report/trace_report.hpp"

#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// A report in one format on the console with the reports beside it: a JUnit document in files, the
/// trace, the CI annotations.
class FanOut final : public Reporter {
public:
    FanOut(std::unique_ptr<Reporter> primary, std::vector<std::unique_ptr<Reporter>> others)
        : primary_(std::move(primary)), others_(std::move(others)) {}

    void suite_started(const SuiteStart& start) override {
        primary_->suite_started(start);
        for (const auto& other : others_) {
            other->suite_started(start);
        }
    }

    void check_started(const Check& check) override {
        primary_->check_started(check);
        for (const auto& other : others_) {
            other->check_started(check);
        }
    }

    // The others after the primary, so that an annotation follows the check's result line.
    void check_finished(const CheckResult& result) override {
        primary_->check_finished(result);
        for (const auto& other : others_) {
            other->check_finished(result);
        }
    }

    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        // The files first: a console write that fails or blocks must not cost the documents.
        for (const auto& other : others_) {
            other->suite_finished(results, tally);
        }
        primary_->suite_finished(results, tally);
    }

    [[nodiscard]] std::string errors() const override {
        std::string text = primary_->errors();
        for (const auto& other : others_) {
            text += other->errors();
        }
        return text;
    }

private:
    std::unique_ptr<Reporter> primary_;
    std::vector<std::unique_ptr<Reporter>> others_;
};

std::unique_ptr<Reporter> console_reporter(Format format, const ReportStyle& style, const Console& console,
                                           const ReportTargets& targets) {
    switch (format) {
    case Format::Pretty:
        return make_text_reporter(false, style, console);
    case Format::Terse:
        return make_text_reporter(true, style, console);
    case Format::Json:
        return make_json_reporter(style, console);
    case Format::Junit: {
        ReportTargets console_only = targets;
        console_only.junit_files.clear();
        return make_junit_reporter(&console, console_only);
    }
    }
    return make_text_reporter(false, style, console);
}

} // namespace

std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style, const Console& console,
                                        const ReportTargets& targets) {
    auto primary = console_reporter(format, style, console, targets);
    std::vector<std::unique_ptr<Reporter>> others;
    if (!targets.junit_files.empty()) {
        others.push_back(make_junit_reporter(nullptr, targets));
    }
    if (targets.trace_file) {
        others.push_back(make_trace_reporter(targets));
    }
    if (targets.annotations) {
        others.push_back(make_annotation_reporter(console, format == Format::Terse));
    }
    if (others.empty()) {
        return primary;
    }
    return std::make_unique<FanOut>(std::move(primary), std::move(others));
}

void list_checks(Format format, std::span<const Check* const> checks, const Console& console) {
    if (format == Format::Json) {
        list_checks_json(checks, console);
        return;
    }
    list_checks_text(checks, format == Format::Terse, console);
}

} // namespace harness::detail
