#include "harness/run.hpp"

#include "capture.hpp"
#include "cli.hpp"
#include "console.hpp"
#include "execute.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "select.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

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

std::string empty_selection_note(const Options& options) {
    std::string note = "note: no check selected";
    const char* separator = " by the filters ";
    for (const std::string_view filter : options.filters) {
        note += separator;
        note += "'" + std::string(filter) + "'";
        separator = ", ";
    }
    return note + "\n";
}

detail::Tally tally_of(std::span<const detail::CheckResult> results, std::size_t filtered_out,
                       std::chrono::nanoseconds duration) {
    detail::Tally tally{.filtered_out = filtered_out, .duration = duration};
    for (const detail::CheckResult& result : results) {
        switch (result.verdict) {
        case detail::Verdict::Passed:
            ++tally.passed;
            break;
        case detail::Verdict::Failed:
            ++tally.failed;
            break;
        case detail::Verdict::Ignored:
            ++tally.ignored;
            break;
        }
    }
    return tally;
}

int run_selection(const Options& options, const detail::Selection& selection,
                  const detail::Console& console) {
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

    const detail::ExecuteOptions execute_options{
        .run_ignored = options.ignored != detail::IgnoredMode::Report, .capture = options.capture};
    std::vector<detail::CheckResult> results;
    {
        std::optional<detail::StandardStreamCapture> standard_streams;
        if (options.capture) {
            standard_streams.emplace();
        }
        results = detail::run_checks(
            selection.checks, threads,
            [&](const Check& check) { return detail::execute(check, execute_options); }, *reporter);
    }
    const detail::Tally tally =
        tally_of(results, selection.filtered_out, std::chrono::steady_clock::now() - start);
    reporter->suite_finished(results, tally);

    if (selection.checks.empty() && options.no_tests == detail::NoTests::Fail) {
        console.write_err("error: no check selected, and '--no-tests' is 'fail'\n");
        return exit_failure;
    }
    return detail::succeeded(tally) ? exit_success : exit_failure;
}

} // namespace

int run(int argc, const char* const* argv, std::span<const Check> table) {
    // Whatever the program printed before the run must not appear after the runner's first line.
    std::fflush(stdout);
    const detail::Console console;
    const std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
    const std::string_view program =
        !arguments.empty() && arguments.front() != nullptr ? arguments.front() : default_program_name;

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
    return run_selection(*options, selection, console);
}

} // namespace harness
