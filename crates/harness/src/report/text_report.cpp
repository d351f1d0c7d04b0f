#include "report/reporter.hpp"

#include "harness/detail/tags.hpp"
#include "report/attempts.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <ranges>
#include <string_view>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

// ANSI escape sequences that set the foreground colour; `reset` ends the colouring.
constexpr std::string_view green = "\x1b[32m";
constexpr std::string_view red = "\x1b[31m";
constexpr std::string_view yellow = "\x1b[33m";
constexpr std::string_view reset = "\x1b[0m";

constexpr int check_time_decimals = 3;
constexpr int suite_time_decimals = 2;

// Appends `part` and ends its last line if it is still open. An empty part adds nothing, not even
// a blank line.
void append_line_ended(std::string& text, std::string_view part) {
    text += part;
    if (!part.empty() && part.back() != '\n') {
        text += '\n';
    }
}

/// The pretty report (one line per check) and the terse one (one character per check), which differ only
/// in how each result is shown.
class TextReporter final : public Reporter {
public:
    TextReporter(bool terse, const ReportStyle& style, const Console& console) noexcept
        : terse_(terse), style_(style), console_(console) {}

    void suite_started(const SuiteStart& start) override {
        // Named before it runs where the name stays on its line: not under the progress line, nor where
        // the error output (a slow check's note) shares the output's file.
        sequential_ = start.sequential && !style_.progress && !console_.err_shares_out();
        std::string text = "\nrunning " + counted(start.count, "test", "tests") + "\n";
        if (start.shuffle_seed) {
            text += "shuffle seed: " + std::to_string(*start.shuffle_seed) + "\n";
        }
        console_.write_out(text);
    }

    void check_started(const Check& check) override {
        // A sequential run names the check before it runs, so that a check that hangs is plain to see.
        if (!terse_ && sequential_) {
            // The line stays open, without a newline, until `check_finished` completes it with the
            // verdict.
            console_.write_out(name_prefix(check));
        }
    }

    void check_finished(const CheckResult& result) override {
        ++done_;
        if (terse_) {
            const Shown& verdict = shown.at(static_cast<std::size_t>(result.verdict));
            console_.write_out(painted(verdict.mark, verdict.colour));
            return;
        }
        std::string text = sequential_ ? std::string() : name_prefix(*result.check);
        text += verdict_text(result);
        if (style_.report_time && result.verdict != Verdict::Ignored) {
            text += " <" + seconds(result.duration, check_time_decimals) + "s>";
        }
        text += '\n';
        console_.write_out(text);
    }

    void suite_finished(std::span<const CheckResult> results, const Tally& tally) override {
        std::string text;
        if (terse_ && done_ > 0) {
            text += '\n';
        }
        if (style_.show_output) {
            append_section(text, "successes", results, Verdict::Passed);
        }
        if (tally.failed > 0) {
            append_section(text, "failures", results, Verdict::Failed);
        }
        const bool ok = succeeded(tally);
        text += "\ntest result: " + painted(ok ? "ok" : "FAILED", ok ? green : red) + ". " +
                std::to_string(tally.passed) + " passed; " + std::to_string(tally.failed) + " failed; " +
                (tally.counts_flaky ? std::to_string(tally.flaky) + " flaky; " : std::string()) +
                std::to_string(tally.ignored) + " ignored; 0 measured; " +
                std::to_string(tally.filtered_out) + " filtered out; finished in " +
                seconds(tally.duration, suite_time_decimals) + "s\n\n";
        // The blocks keep the newlines of what checks gave: none of their lines may start a CI command.
        console_.write_out(without_workflow_commands(std::move(text)));
    }

private:
    static std::string name_prefix(const Check& check) {
        return "test " + terminal_safe(check.name) + " ... ";
    }

    /// Each verdict's mark in the terse report, word in the pretty one, and colour.
    struct Shown {
        std::string_view mark;
        std::string_view word;
        std::string_view colour;
    };
    static constexpr std::array<Shown, 3> shown{{{.mark = ".", .word = "ok", .colour = green},
                                                 {.mark = "F", .word = "FAILED", .colour = red},
                                                 {.mark = "i", .word = "ignored", .colour = yellow}}};

    std::string painted(std::string_view text, std::string_view colour) const {
        return style_.color ? std::string(colour) + std::string(text) + std::string(reset)
                            : std::string(text);
    }

    std::string verdict_text(const CheckResult& result) const {
        const Shown& verdict = shown.at(static_cast<std::size_t>(result.verdict));
        std::string text = painted(verdict.word, verdict.colour);
        if (is_flaky(result)) {
            text += " (flaky: passed on attempt " + std::to_string(attempt_count(result)) + ")";
        }
        if (const std::optional<std::string_view> reason = ignored_reason(result);
            reason && result.verdict == Verdict::Ignored) {
            text += ", ";
            append_terminal_safe(text, *reason, Newlines::Escaped);
        }
        return text;
    }

    /// Appends the blocks of output and reports of the checks with `verdict`, then their names; passing
    /// checks without output get no block.
    static void append_section(std::string& text, std::string_view title,
                               std::span<const CheckResult> results, Verdict verdict) {
        // One pass fills both texts, as all blocks have to stand before the list of names.
        std::string blocks;
        std::string names;
        for (const CheckResult& result : results) {
            if (result.verdict != verdict) {
                continue;
            }
            const std::string name = terminal_safe(result.check->name);
            names += "    " + name + "\n";
            // The name is already listed at this point; only the block is skipped. A flaky check
            // that printed nothing still gets one, for its failed attempts.
            if (result.output().empty() && result.report().empty() && result.failed_attempts().empty()) {
                continue;
            }
            blocks += "---- " + name + " stdout ----\n";
            append_line_ended(blocks, terminal_safe(result.output(), Newlines::Kept));
            append_line_ended(blocks, terminal_safe(attempts_report(result), Newlines::Kept));
            blocks += '\n';
        }
        // No check had this verdict, so the title is left out as well.
        if (names.empty()) {
            return;
        }
        text += "\n" + std::string(title) + ":\n\n" + blocks + std::string(title) + ":\n" + names;
    }

    bool terse_;
    ReportStyle style_;
    // Held by reference, so the console must outlive the reporter; the style is a copy.
    const Console& console_;
    bool sequential_ = false;
    std::size_t done_ = 0;
};

/// The progress line below the pretty report, `[DONE/COUNT] NAME` on the console's status line: the
/// finished checks, the selection and the latest check that started and has not finished; erased at the end.
class ProgressReporter final : public Reporter {
public:
    explicit ProgressReporter(const Console& console) : console_(console) {}

    void suite_started(const SuiteStart& start) override { count_ = std::to_string(start.count); }
    void check_started(const Check& check) override {
        running_ = &check;
        show();
    }
    void check_finished(const CheckResult& result) override {
        ++done_;
        if (running_ == result.check) {
            running_ = nullptr;
        }
        show();
    }
    void suite_finished(std::span<const CheckResult>, const Tally&) override { console_.set_status(""); }

private:
    void show() const {
        std::string text = "[" + std::to_string(done_) + "/" + count_ + "]";
        if (running_ != nullptr) {
            text += " " + terminal_safe(running_->name);
        }
        // Within the terminal's width, cut where no UTF-8 sequence is: a wrapped line is not erased whole.
        std::size_t cut = std::min(text.size(), console_.terminal_width() - 1);
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0U) == 0x80U) {
            --cut;
        }
        console_.set_status(text.substr(0, cut));
    }

    const Console& console_;
    std::string count_;
    std::size_t done_ = 0;
    const Check* running_ = nullptr;
};

/// The CI annotation of each failed check, on the console after its result line:
/// `::error file=F,line=L,title=NAME::MESSAGE`, escaped by `workflow_escaped` and then made terminal-safe,
/// `F` relative to `root` where it lies below it.
class AnnotationReporter final : public Reporter {
public:
    AnnotationReporter(const Console& console, bool after_marks, std::string root)
        : console_(console), after_marks_(after_marks), root_(std::move(root)) {}

    void check_finished(const CheckResult& result) override {
        if (result.verdict != Verdict::Failed || result.check == nullptr) {
            return;
        }
        const Check& check = *result.check;
        // Relative to the workspace, where the CI can place it on the change.
        const std::filesystem::path relative =
            std::filesystem::path(check.source_file).lexically_relative(root_);
        const bool below = !root_.empty() && check.source_file.starts_with('/') && !relative.empty() &&
                           *relative.begin() != "..";
        const std::string file = below ? relative.string() : std::string(check.source_file);
        const std::string line = "::error file=" + workflow_escaped(file, true) +
                                 ",line=" + std::to_string(check.start_line) +
                                 ",title=" + workflow_escaped(check.name, true) +
                                 "::" + workflow_escaped(attempts_report(result), false);
        // A CI runner reads a command only at the start of a line: after the terse report's marks, which
        // leave their line open, the annotation begins a line of its own.
        console_.write_out((after_marks_ ? "\n" : "") + terminal_safe(line) + "\n");
    }

private:
    const Console& console_;
    bool after_marks_;
    std::string root_;
};

/// The report in one format on the console, first, with the reports beside it: a JUnit document in files,
/// the trace, the CI annotations.
class FanOut final : public Reporter {
public:
    explicit FanOut(std::vector<std::unique_ptr<Reporter>> all) : all_(std::move(all)) {}

    void suite_started(const SuiteStart& start) override { each(&Reporter::suite_started, start); }
    void check_started(const Check& check) override { each(&Reporter::check_started, check); }
    // The console's first, so that an annotation follows the check's result line.
    void check_finished(const CheckResult& result) override { each(&Reporter::check_finished, result); }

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
    template <typename Observer, typename Event>
    void each(void (Observer::*event)(const Event&), const Event& argument) {
        for (const auto& reporter : all_) {
            ((*reporter).*event)(argument);
        }
    }

    std::vector<std::unique_ptr<Reporter>> all_;
};

} // namespace

std::string workflow_escaped(std::string_view text, bool property) {
    std::string out;
    out.reserve(text.size());
    for (const char byte : text) {
        const std::string_view escapes[] = {"%25", "%0D", "%0A", "%3A", "%2C"};
        const std::size_t special = std::string_view(property ? "%\r\n:," : "%\r\n").find(byte);
        out += special == std::string_view::npos ? std::string_view(&byte, 1) : escapes[special];
    }
    return out;
}

std::unique_ptr<Reporter> make_reporter(Format format, const ReportStyle& style, const Console& console,
                                        const ReportTargets& targets) {
    std::vector<std::unique_ptr<Reporter>> all;
    if (format == Format::Json) {
        all.push_back(make_json_reporter(style, console));
    } else if (format == Format::Junit) {
        ReportTargets to_console = targets;
        to_console.junit_files.clear();
        all.push_back(make_junit_reporter(&console, std::move(to_console)));
    } else {
        all.push_back(std::make_unique<TextReporter>(format == Format::Terse, style, console));
    }
    if (!targets.junit_files.empty()) {
        all.push_back(make_junit_reporter(nullptr, targets));
    }
    if (targets.trace_file) {
        all.push_back(make_trace_reporter(targets));
    }
    if (style.progress && format == Format::Pretty) {
        all.push_back(std::make_unique<ProgressReporter>(console));
    }
    if (targets.annotations) {
        all.push_back(
            std::make_unique<AnnotationReporter>(console, format == Format::Terse, targets.annotation_root));
    }
    return all.size() == 1 ? std::move(all.front()) : std::make_unique<FanOut>(std::move(all));
}

void list_checks(Format format, std::span<const Check* const> checks, const Console& console) {
    if (format == Format::Json) {
        list_checks_json(checks, console);
        return;
    }
    const bool terse = format == Format::Terse;
    std::string text;
    for (const Check* check : checks) {
        text += terminal_safe(check->name) + ": test";
        // Beside the name line's own words, which the terse listing keeps for the tools that read it.
        any_tag(terse ? std::string_view() : check->tags, [&text](std::string_view tag) {
            text += " [" + std::string(tag) + "]";
            return false;
        });
        text += '\n';
    }
    if (!terse) {
        if (!checks.empty()) {
            text += '\n';
        }
        text += counted(checks.size(), "test", "tests") + ", 0 benchmarks\n";
    }
    // A name begins each line of the listing.
    console.write_out(without_workflow_commands(std::move(text)));
}

} // namespace harness::detail
