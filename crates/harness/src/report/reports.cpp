#include "report/reporter.hpp"

#include <ranges>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// The report in one format on the console, first, with the reports beside it: a JUnit document in files,
/// the trace, the CI annotations.
class FanOut final : public Reporter {
public:
    explicit FanOut(std::vector<std::unique_ptr<Reporter>> all) : all_(std::move(all)) {}

    void suite_started(const SuiteStart& start) override {
        for (const auto& reporter : all_) {
            reporter->suite_started(start);
        }
    }

    void check_started(const Check& check) override {
        for (const auto& reporter : all_) {
            reporter->check_started(check);
        }
    }

    // The console's first, so that an annotation follows the check's result line.
    void check_finished(const CheckResult& result) override {
        for (const auto& reporter : all_) {
            reporter->check_finished(result);
        }
    }

    // The files first: a console write that fails or blocks must not cost the documents.
    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        for (const auto& reporter : std::views::reverse(all_)) {
            reporter->suite_finished(results, tally);
        }
    }

    [[nodiscard]] std::string errors() const override {
        std::string text;
        for (const auto& reporter : all_) {
            text += reporter->errors();
        }
        return text;
    }

private:
    std::vector<std::unique_ptr<Reporter>> all_;
};

std::unique_ptr<Reporter> console_reporter(Format format, const ReportStyle& style, const Console& console,
                                           const ReportTargets& targets) {
    switch (format) {
    case Format::Terse:
        return make_text_reporter(true, style, console);
    case Format::Json:
        return make_json_reporter(style, console);
    case Format::Junit: {
        ReportTargets console_only = targets;
        console_only.junit_files.clear();
        return make_junit_reporter(&console, console_only);
    }
    case Format::Pretty:
        break;
    }
    return make_text_reporter(false, style, console);
}

} // namespace

std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style, const Console& console,
                                        const ReportTargets& targets) {
    std::vector<std::unique_ptr<Reporter>> all;
    all.push_back(console_reporter(format, style, console, targets));
    if (!targets.junit_files.empty()) {
        all.push_back(make_junit_reporter(nullptr, targets));
    }
    if (targets.trace_file) {
        all.push_back(make_trace_reporter(targets));
    }
    if (style.progress && format == Format::Pretty) {
        all.push_back(make_progress_reporter(console));
    }
    if (targets.annotations) {
        all.push_back(make_annotation_reporter(console, format == Format::Terse, targets.annotation_root));
    }
    return all.size() == 1 ? std::move(all.front()) : std::make_unique<FanOut>(std::move(all));
}

void list_checks(Format format, std::span<const Check* const> checks, const Console& console) {
    if (format == Format::Json) {
        list_checks_json(checks, console);
        return;
    }
    list_checks_text(checks, format == Format::Terse, console);
}

} // namespace harness::detail
