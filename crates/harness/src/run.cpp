// The run from the command line to the exit status: read the options and the environment (the test-sharding
// protocol's variables; how and where to report), check the table, choose the checks, run them in one process
// or in children, and report what happened, one stage a function.
#include "harness/run.hpp"

#include "harness/register.hpp"

#include "choose/cli.hpp"
#include "choose/environment.hpp"
#include "choose/select.hpp"
#include "in_process/capture.hpp"
#include "in_process/execute.hpp"
#include "in_process/pool.hpp"
#include "in_process/process_end.hpp"
#include "in_process/process_state.hpp"
#include "in_process/supervision.hpp"
#include "in_process/watchdog.hpp"
#include "isolate/isolate.hpp"
#include "report/attempts.hpp"
#include "report/console.hpp"
#include "report/file_output.hpp"
#include "report/reporter.hpp"
#include "text/escape.hpp"
#include "text/exception.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>


namespace harness {

namespace {

using detail::ModeOutcome;
using detail::Options;

/// Everything the two run modes share: the run's options, its selection and where it reports.
struct RunContext {
    const Options& options;
    std::span<const Check* const> table;
    const detail::Selection& selection;
    const detail::Console& console;
    std::string_view program;
    detail::Supervisor& supervisor;
    detail::Reporter& reporter;
    detail::FailureLimit& failure_limit;
    unsigned threads;
    std::chrono::steady_clock::time_point start;
    /// What `--durations` read: kept for the checks this run does not run, so one slice of a partition keeps
    /// the others' durations.
    const detail::Durations& durations;
    std::string_view scratch_directory;
    /// Whether a report shows the output of passing checks: `--show-output`, or a JUnit document, whose
    /// every case carries its output. Otherwise a passing check's record drops it as the check ends.
    bool keep_passing_output;
};

std::string runner_error_line(std::string_view error) {
    return "error: the runner failed: " + std::string(error) + "\n";
}

/// Writes the summary of a finished run and the lines of what failed beside the checks, and returns the
/// run's exit status.
int report_outcome(const RunContext& run, const ModeOutcome& outcome) {
    const Options& options = run.options;
    if (!outcome.ended_early) {
        run.supervisor.checks_finished();
    }
    if (!outcome.notes.empty()) {
        run.console.write_err(outcome.notes);
    }
    const std::vector<std::string> strays = detail::take_stray_failures();
    detail::Tally tally = detail::tally_of(outcome.results, run.selection.filtered_out,
                                           std::chrono::steady_clock::now() - run.start);
    tally.empty_selection_fails = options.no_tests == detail::NoTests::Fail;
    tally.counts_flaky = options.retries > 0;
    tally.flaky_fails = options.flaky_fails;
    tally.run_errors = strays;
    if (outcome.runner_error) {
        tally.run_errors.push_back(runner_error_line(*outcome.runner_error));
    }
    if (run.supervisor.interrupted() || outcome.interrupted) {
        tally.run_errors.emplace_back("error: the run was interrupted\n");
    }
    tally.run_failures = tally.run_errors.size() + (outcome.deadline_line ? 1 : 0);
    run.reporter.suite_finished(outcome.results, tally);
    if (options.slowest) {
        // After the report on the standard output of the text formats; beside a machine-readable one, on the
        // standard error, which that report does not own.
        const std::string list = detail::slowest_list(outcome.results, *options.slowest);
        detail::text_format(options.format) ? run.console.write_out(list + "\n") : run.console.write_err(list);
    }

    std::string errors = run.reporter.errors();
    const bool reports_written = errors.empty();
    // Read again after the report, which an interrupt may have come during: the report is whole, but the run
    // was still stopped. One after this read ends the process when the supervisor goes. An isolated run
    // reports what it ran and names what it did not start.
    const bool interrupted_at_end = run.supervisor.take_interrupted() || outcome.interrupted;
    const bool stopped = interrupted_at_end || outcome.deadline_line;
    errors += outcome.deadline_line.value_or("");
    if (interrupted_at_end) {
        errors += "error: the run was interrupted\n";
    }
    if (stopped && !outcome.not_run.empty()) {
        errors += detail::listed_line("note: not run: ", outcome.not_run);
    }
    const bool limit_stopped = !stopped && run.failure_limit.reached() && !outcome.not_run.empty();
    if (limit_stopped && options.until_fail && !options.max_fail) {
        errors += "note: '--until-fail' started no further run after the first failure: " +
                  std::to_string(outcome.not_run.size()) + " of " +
                  std::to_string(run.selection.checks.size()) + " runs not started\n";
    } else if (limit_stopped) {
        errors += "note: the run reached its limit of " +
                  detail::counted(run.failure_limit.limit(), "failed check", "failed checks") +
                  ": no further check started\n";
        errors += detail::listed_line("note: not run: ", outcome.not_run);
    }
    for (const std::string& stray : strays) {
        errors += stray;
    }
    // A stopped run's durations are partial, and may be of checks cut short: the file keeps the last whole
    // run's.
    if (options.durations_file && !stopped) {
        if (auto written = detail::record_durations(std::string(*options.durations_file), run.durations,
                                                    outcome.results, run.scratch_directory);
            !written) {
            run.console.write_err("note: durations not recorded: " + written.error() + "\n");
        }
    }
    if (outcome.runner_error) {
        errors += runner_error_line(*outcome.runner_error);
    }
    if (tally.flaky_fails && tally.flaky > 0) {
        errors += "error: " + detail::counted(tally.flaky, "check was", "checks were") +
                  " flaky, and '--flaky-result' is 'fail'\n";
    }
    if (run.selection.checks.empty() && options.no_tests == detail::NoTests::Fail) {
        errors += "error: no check selected, and '--no-tests' is 'fail'\n";
    }
    if (!errors.empty()) {
        run.console.write_err(errors);
    }
    std::fflush(stdout);
    return detail::succeeded(tally) && reports_written && !interrupted_at_end ? exit_success : exit_failure;
}

/// Writes the report of a run stopped early and ends the process, unless every check has finished anyway;
/// the watchdog calls it at a deadline or an interrupt.
void end_early(detail::Pool& pool, const detail::Ending& ending, const RunContext& run) {
    // The checks still running are abandoned: the runner's handler takes the interrupts again, so that a
    // second SIGINT ends a report that takes long at once.
    detail::take_interrupts_by_handler();
    const std::string timeout_text =
        run.options.timeout ? "timed out after " + detail::limit_text(*run.options.timeout) : std::string();
    std::optional<detail::StoppedRun> stopped = pool.stop([&](const Check& check) {
        if (!ending.interrupted && &check == ending.timed_out) {
            return std::pair{detail::FailureKind::TimedOut, timeout_text};
        }
        return std::pair{detail::FailureKind::Interrupted, std::string("interrupted while it ran")};
    });
    if (!stopped) {
        return;
    }
    ModeOutcome outcome;
    outcome.results = std::move(stopped->results);
    outcome.interrupted = ending.interrupted;
    outcome.not_run = std::move(stopped->not_run);
    outcome.ended_early = true;
    if (!ending.interrupted) {
        outcome.deadline_line = "error: check " + detail::quoted(ending.timed_out->name) + " " +
                                timeout_text + "; the run ends here\n";
    }
    // A run ended early fails, whatever its report says.
    static_cast<void>(report_outcome(run, outcome));
    static_cast<void>(run.console.explain_write_error());
    ::_exit(exit_failure);
}

/// Runs the selected checks on worker threads of this process, under a watchdog that ends the run at a
/// deadline or an interrupt.
ModeOutcome run_in_process(const RunContext& run) {
    const Options& options = run.options;
    ModeOutcome outcome;
    detail::StandardStreams standard_streams(options.capture);
    detail::ProcessState process_state(options.capture);
    const detail::ExecuteOptions execute_options{.run_ignored =
                                                     options.ignored != detail::IgnoredMode::Report,
                                                 .capture = options.capture,
                                                 .standard_streams = &standard_streams,
                                                 .sequential = run.threads == 1,
                                                 .capture_limit = options.capture_limit,
                                                 .process_state = &process_state,
                                                 .supervisor = &run.supervisor};
    detail::Pool pool(
        run.selection.checks,
        [&](const Check& check) {
            detail::CheckResult result = detail::run_attempts(
                options.retries, false, [&] { return detail::execute(check, execute_options); });
            if (result.verdict == detail::Verdict::Passed && !run.keep_passing_output) {
                detail::forget_output(result);
            }
            return result;
        },
        run.reporter, &run.console, &run.failure_limit);
    run.supervisor.track_progress(&pool.progress());
    {
        // The calling thread only waits for the workers, so it keeps the watch itself (and takes the
        // interrupts it polls for) instead of a thread of its own, where it can.
        constexpr bool here = detail::watch_on_calling_thread;
        detail::Watchdog watchdog(
            options.timeout, options.slow, run.console, run.supervisor,
            [&](const detail::Ending& ending) { end_early(pool, ending, run); }, !here);
        // One thread writes the results in batches, as several threads' reporting does: the output holds
        // them while checks are quick and the watch writes them once they are a few milliseconds old.
        // Without capture what a check prints goes straight out, so the lines around it go out at once.
        const bool batched = run.threads == 1 && options.capture;
        run.console.batch(batched);
        outcome.results =
            here ? pool.run(
                       run.threads, outcome.notes, [&] { watchdog.watch_here(); }, [&] { watchdog.finish(); })
                 : pool.run(run.threads, outcome.notes);
        run.console.batch(false);
    }
    // The safety net for what a check changed with a raw system call after the last full query.
    outcome.notes += detail::restore_after_run(execute_options);
    outcome.runner_error = pool.runner_error();
    if (outcome.runner_error) {
        // The checks the failed runner never reached are failures of the run, not ignored checks.
        for (std::size_t index = 0; index < outcome.results.size(); ++index) {
            detail::CheckResult& result = outcome.results[index];
            if (result.check == nullptr) {
                result.check = run.selection.checks[index];
                result.verdict = detail::Verdict::Failed;
                result.failure_kind = detail::FailureKind::Interrupted;
                result.set_report("not run: the runner failed");
            }
        }
    }
    // The checks that the failure limit kept from starting have no record: they are named as not run.
    outcome.not_run = detail::take_not_run(outcome.results, run.selection.checks);
    run.supervisor.track_progress(nullptr);
    return outcome;
}

/// Runs each selected check in a child process of its own; the isolated run watches the children with its
/// own timeout, and the supervisor routes the signals it waits for.
ModeOutcome run_in_children(const RunContext& run) {
    const Options& options = run.options;
    return detail::run_isolated(run.selection.checks,
                                {.run_ignored = options.ignored != detail::IgnoredMode::Report,
                                 .capture = options.capture,
                                 .parallel = run.threads,
                                 .timeout = options.timeout,
                                 .capture_limit = options.capture_limit,
                                 .program_name = run.program,
                                 .program_arguments = options.program_arguments,
                                 .table = run.table,
                                 .failure_limit = &run.failure_limit,
                                 .retries = options.retries,
                                 .slow = options.slow,
                                 .console = &run.console,
                                 .keep_passing_output = run.keep_passing_output},
                                run.supervisor, run.reporter);
}

/// Runs the selected checks in the chosen mode and reports them, from the first check to the last report
/// write under a supervisor, so that nothing a check does in that time can end the process with a passing
/// status.
int run_and_report(const Options& options, std::span<const Check* const> table,
                   const detail::Selection& selection, const detail::Console& console,
                   std::string_view program, detail::ReportTargets targets,
                   const detail::Durations& durations) {
    detail::Supervisor supervisor(console, selection.checks);
    if (selection.checks.empty()) {
        console.write_err(detail::empty_selection_note(options));
    }
    const unsigned threads = detail::thread_count(options.test_threads, selection.checks.size());
    // `--until-fail` stops the rounds of `--repeat` at the first failure, unless a limit is given.
    detail::FailureLimit failure_limit(options.until_fail && !options.max_fail ? std::optional<std::size_t>(1)
                                                                               : options.max_fail);
    targets.selected = selection.checks;
    targets.failure_limit = &failure_limit;
    const auto reporter =
        detail::make_reporter(options.format, detail::report_style(options, console), console, targets);
    const RunContext run{.options = options,
                         .table = table,
                         .selection = selection,
                         .console = console,
                         .program = program,
                         .supervisor = supervisor,
                         .reporter = *reporter,
                         .failure_limit = failure_limit,
                         .threads = threads,
                         .start = std::chrono::steady_clock::now(),
                         .durations = durations,
                         .scratch_directory = targets.scratch_directory,
                         .keep_passing_output = options.show_output ||
                                                options.format == detail::Format::Junit ||
                                                !targets.junit_files.empty()};
    ModeOutcome outcome;
    {
        // In one process every thread of the run blocks the interrupts from the first report line on, the
        // calling thread too, and the watch reads them from a signalfd: the system never hands one to a
        // check's own handler or ignoring disposition.
        std::optional<detail::InterruptsElsewhere> elsewhere;
        if (!options.isolate) {
            elsewhere.emplace();
        }
        reporter->suite_started({.count = selection.checks.size(),
                                 .shuffle_seed = selection.shuffle_seed,
                                 .sequential = threads == 1});
        // Once around the run, in this process in both modes: an isolated check's child inherits what
        // it left in the environment and outside the process.
        if (selection.checks.empty() || detail::set_up_suite()) {
            outcome = options.isolate ? run_in_children(run) : run_in_process(run);
        }
        detail::tear_down_suite();
    }
    return report_outcome(run, outcome);
}

/// Chooses the checks `options` select, under the test-sharding protocol of `environment` (its shard as
/// the partition unless `--partition` names one, its status file touched, its XML file written), and lists
/// them or runs them.
int choose_and_run(Options options, std::span<const Check* const> table, const detail::NameIndex& index,
                   const detail::Console& console, std::string_view program,
                   const detail::ShardingEnvironment& environment) {
    if (environment.shard_status_file) {
        if (auto touched = detail::touch_file(*environment.shard_status_file); !touched) {
            console.write_err("error: the shard status file could not be touched: " + touched.error() + "\n");
            return exit_failure;
        }
    }
    options.partition = options.partition ? options.partition : environment.shard;
    detail::Selection selection = detail::select_checks(table, options, &index);
    if (options.list) {
        detail::list_checks(options.format, selection.checks, console);
        return exit_success;
    }
    if (options.find_interference) {
        return detail::find_interference(selection.checks, *options.find_interference, program, console);
    }
    detail::Durations durations;
    if (options.durations_file) {
        // Ordered after the partition is cut, so the slices stay the same whatever a file holds.
        if (auto read = detail::read_durations(std::string(*options.durations_file))) {
            durations = std::move(*read);
            detail::order_by_durations(selection.checks, durations);
        } else {
            console.write_err("note: no durations read from " + detail::quoted(*options.durations_file) +
                              ": " + read.error() + "\n");
        }
    }
    detail::repeat_selection(selection, options.repeat);
    detail::ReportTargets targets = detail::report_targets(options, environment, program);
    return run_and_report(options, table, selection, console, program, std::move(targets), durations);
}

/// The pipeline: a child of an isolated run runs its one check; otherwise the command line, the table's
/// check, the sharding environment and its premature-exit marker, then the choice of checks and their run.
int run_command_line(int argc, const char* const* argv, std::span<const Check* const> table,
                     const detail::Console& console) {
    const std::span<const char* const> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
    const std::string_view program =
        !arguments.empty() && arguments.front() != nullptr ? arguments.front() : "checks";
    const std::span<const char* const> after_program = arguments.empty() ? arguments : arguments.subspan(1);
    if (const auto child = detail::child_request(after_program)) {
        const std::span<const char* const> given = child->program_arguments;
        detail::set_program_arguments(std::vector<std::string_view>(given.begin(), given.end()));
        return detail::run_child(*child, table);
    }
    const auto fail = [&](const std::string& lines) {
        console.write_err(lines);
        return exit_failure;
    };
    const auto options = detail::parse_command_line(
        after_program, [](const char* name) -> const char* { return std::getenv(name); });
    if (!options) {
        return fail("error: " + options.error() + "\ntry '--help' for more information\n");
    }
    detail::set_program_arguments(options->program_arguments);
    if (options->help) {
        console.write_out(detail::help_text(program));
        return exit_success;
    }
    // Checked only now, so that help costs nothing, and before any listing, so that tools that read it
    // never see a name twice; an isolated child skips it, as its parent checked the same table.
    const detail::NameIndex index(table);
    if (const std::vector<std::string> faults = index.faults(); !faults.empty()) {
        std::string text;
        for (const std::string& fault : faults) {
            text += "error: " + fault + "\n";
        }
        return fail(text);
    }
    const auto environment = detail::read_sharding_environment();
    if (!environment) {
        return fail("error: " + environment.error() + "\n");
    }
    // The marker says "ended early" to the engine that set it until the run ends as it should; a process
    // ended from inside (`_exit(0)` in a check) leaves it behind. Only the regular file touched here is
    // removed at the end: a link stays, and a FIFO or a device at the path is neither touched nor removed.
    std::optional<detail::TouchedFile> marker;
    if (const std::optional<std::string>& marker_path = environment->premature_exit_file) {
        auto touched = detail::touch_file(*marker_path);
        if (!touched) {
            return fail("error: the premature-exit file could not be touched: " + touched.error() + "\n");
        }
        marker = std::move(*touched);
    }
    const int status = choose_and_run(*options, table, index, console, program, *environment);
    if (marker) {
        if (auto removed = detail::remove_touched(*marker); !removed) {
            return fail("error: the premature-exit file could not be removed: " + removed.error() + "\n");
        }
    }
    return status;
}

} // namespace

int run(int argc, const char* const* argv, std::span<const Check> table) {
    std::vector<const Check*> checks(table.size());
    std::ranges::transform(table, checks.begin(), [](const Check& check) { return &check; });
    return detail::run_checks(argc, argv, checks);
}

int detail::run_checks(int argc, const char* const* argv, std::span<const Check* const> table) {
    // Whatever the program printed before the run must not appear after the runner's first line.
    std::fflush(stdout);
    const detail::Console console;
    try {
        const int status = run_command_line(argc, argv, table, console);
        // A report that could not be written in full proves nothing, whatever it would have said.
        return console.explain_write_error() ? exit_failure : status;
    } catch (...) {
        console.write_err(runner_error_line("threw " + detail::current_exception_text()));
    }
    return exit_failure;
}

} // namespace harness
