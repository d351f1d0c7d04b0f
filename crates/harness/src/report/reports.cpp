#include "report/reports.hpp"

#include "report/json_report.hpp"
#include "report/junit_report.hpp"
#include "report/text_report.hpp"

#include <utility>

namespace harness::detail {

namespace {

/// A report in one format on the console with a JUnit document in files beside it.
class FanOut final : public Reporter {
public:
    FanOut(std::unique_ptr<Reporter> primary, std::unique_ptr<Reporter> files)
        : primary_(std::move(primary)), files_(std::move(files)) {}

    void suite_started(const SuiteStart& start) override {
        primary_->suite_started(start);
        files_->suite_started(start);
    }

    void check_started(const Check& check) override { primary_->check_started(check); }

    void check_finished(const CheckResult& result) override { primary_->check_finished(result); }

    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        // The file first: a console write that fails or blocks must not cost the document.
        files_->suite_finished(results, tally);
        primary_->suite_finished(results, tally);
    }

    [[nodiscard]] std::string errors() const override { return primary_->errors() + files_->errors(); }

private:
    std::unique_ptr<Reporter> primary_;
    std::unique_ptr<Reporter> files_;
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
    if (targets.junit_files.empty()) {
        return primary;
    }
    return std::make_unique<FanOut>(std::move(primary), make_junit_reporter(nullptr, targets));
}

void list_checks(Format format, std::span<const Check* const> checks, const Console& console) {
    if (format == Format::Json) {
        list_checks_json(checks, console);
        return;
    }
    list_checks_text(checks, format == Format::Terse, console);
}

} // namespace harness::detail
