#include "harness/run.hpp"

#include "capture.hpp"
#include "cli.hpp"
#include "console.hpp"
#include "escape.hpp"
#include "execute.hpp"
#include "exit_guard.hpp"
#include "isolate.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "select.hpp"
#include "validate.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

namespace {

using detail::Options;

constexpr std::string_view default_program_name = "checks";

bool colour_wanted(detail::ColorChoice choice, const detail::Console& console) {
    switch (choice) {
    case detail::ColorChoice::Always:
        return true;
    case detail::ColorChoice::Never:
        return false;
    case detail::ColorChoice::Auto: {
        const char* no_color = std::getenv("NO_COLOR");
        return console.out_is_terminal() && (no_color == nullptr || *no_color == '\0');
    }
    }
    return false;
}

/// Returns `singular`, or `plural` for several `texts`, followed by the texts quoted: `filters 'a', 'b'`.
std::string quoted_list(std::string_view singular, std::string_view plural,
                        std::span<const std::string_view> texts) {
    std::string list(texts.size() == 1 ? singular : plural);
    const char* separator = " ";
    for (const std::string_view text : texts) {
        list += separator + detail::quoted(text);
        separator = ", ";
    }
    return list;
}

/// Returns the notice of a run that selected nothing, naming what took part in the selection.
std::string empty_selection_note(const Options& options) {
    const bool ignored_only = options.ignored == detail::IgnoredMode::Only;
    if (options.skips.empty() && !ignored_only) {
        if (options.filters.empty()) {
            return "note: no check selected\n";
        }
        return "note: no check selected by the " + quoted_list("filter", "filters", options.filters) + "\n";
    }
    std::string criteria;
    const auto add = [&](const std::string& criterion) {
        criteria += criteria.empty() ? "" : ", ";
        criteria += criterion;
    };
    if (!options.filters.empty()) {
        add(quoted_list("filter", "filters", options.filters));
    }
    if (!options.skips.empty()) {
        add(quoted_list("skipped", "skipped", options.skips));
    }
    if (ignored_only) {
        add("ignored checks only");
    }
    return "note: no check selected (" + criteria + ")\n";
}

std::vector<detail::CheckResult> run_checks(const Options& options, const detail::Selection& selection,
                                            unsigned threads, detail::Reporter& reporter,
                                            const detail::Console& console, std::string_view program) {
    if (options.isolate) {
        const detail::IsolateOptions isolate_options{
            .run_ignored = options.ignored != detail::IgnoredMode::Report,
            .capture = options.capture,
            .parallel = threads,
            .timeout = options.timeout_seconds ? std::optional<std::chrono::seconds>(*options.timeout_seconds)
                                               : std::nullopt,
            .capture_limit = options.capture_limit,
            .program_name = program};
        return detail::run_isolated(selection.checks, isolate_options, reporter);
    }
    detail::StandardStreams standard_streams(options.capture);
    const detail::ExecuteOptions execute_options{.run_ignored =
                                                     options.ignored != detail::IgnoredMode::Report,
                                                 .capture = options.capture,
                                                 .standard_streams = &standard_streams,
                                                 .sequential = threads == 1};
    const detail::ExitGuard exit_guard(console);
    return detail::run_checks(
        selection.checks, threads,
        [&](const Check& check) { return detail::execute(check, execute_options); }, reporter);
}

int run_selection(const Options& options, const detail::Selection& selection, const detail::Console& console,
                  std::string_view program) {
    if (selection.checks.empty()) {
        console.write_err(empty_selection_note(options));
    }
    const unsigned threads = detail::thread_count(options.test_threads, selection.checks.size());
    const detail::ReportStyle style{.color = options.format != detail::Format::Json &&
                                             colour_wanted(options.color, console),
                                    .report_time = options.report_time,
                                    .show_output = options.show_output};
    const auto reporter = detail::make_reporter(options.format, style, console);
    const auto start = std::chrono::steady_clock::now();
    reporter->suite_started({.count = selection.checks.size(),
                             .shuffle_seed = selection.shuffle_seed,
                             .sequential = threads == 1});
    const std::vector<detail::CheckResult> results =
        run_checks(options, selection, threads, *reporter, console, program);
    detail::Tally tally =
        detail::tally_of(results, selection.filtered_out, std::chrono::steady_clock::now() - start);
    tally.empty_selection_fails = options.no_tests == detail::NoTests::Fail;
    reporter->suite_finished(results, tally);

    if (selection.checks.empty() && options.no_tests == detail::NoTests::Fail) {
        console.write_err("error: no check selected, and '--no-tests' is 'fail'\n");
    }
    return detail::succeeded(tally) ? exit_success : exit_failure;
}

} // namespace

int run(int argc, const char* const* argv, std::span<const Check> table) {
    // Whatever the program printed before the run must not appear after the runner's first line.
    std::fflush(stdout);
    const detail::Console console;
    if (const std::vector<std::string> faults = detail::table_faults(table); !faults.empty()) {
        std::string text;
        for (const std::string& fault : faults) {
            text += "error: " + fault + "\n";
        }
        console.write_err(text);
        return exit_failure;
    }
    const std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
    const std::string_view program =
        !arguments.empty() && arguments.front() != nullptr ? arguments.front() : default_program_name;
    if (const auto child = detail::child_request(arguments.empty() ? arguments : arguments.subspan(1))) {
        return detail::run_child(*child, table);
    }

    const auto options = detail::parse_command_line(arguments.empty() ? arguments : arguments.subspan(1));
    if (!options) {
        console.write_err("error: " + options.error() + "\ntry '--help' for more information\n");
        return exit_failure;
    }
    if (options->help) {
        console.write_out(detail::help_text(program));
        return exit_success;
    }
    const detail::Selection selection = detail::select_checks(table, *options);
    if (options->list) {
        detail::list_checks(options->format, selection.checks, console);
        return exit_success;
    }
    return run_selection(*options, selection, console, program);
}

} // namespace harness
