// Drives the fault fixture under `--isolate` from outside: every way a check's process can end must be
// reported against that check, with the others still reported and a run that holds a failing check never
// ending with status 0; and an isolated run must report exactly as a run in one process does.
#include "harness/harness.hpp"
#include "json_reader.hpp"
#include "launch.hpp"
#include "scratch.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using harness_tests::Finished;
using harness_tests::Launch;
using harness_tests::lines_of;
using harness_tests::normalised;

constexpr std::string_view fault_fixture = HARNESS_ISOLATION_FIXTURE;
constexpr std::string_view runner_fixture = HARNESS_RUNNER_FIXTURE;
constexpr int failure = harness::exit_failure;
constexpr int success = harness::exit_success;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer owns SIGSEGV and may end the process with its own status instead of the signal.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

/// Each launch's own bound: a hung run fails its check instead of stalling the suite.
constexpr Launch bounded{.timeout = std::chrono::seconds(60)};

/// A short list of texts kept in a constant table.
class Texts {
public:
    static constexpr std::size_t capacity = 8;

    constexpr Texts(std::initializer_list<std::string_view> texts) : count_(texts.size()) {
        std::ranges::copy(texts, items_.begin());
    }

    [[nodiscard]] constexpr std::span<const std::string_view> view() const noexcept {
        return {items_.data(), count_};
    }

private:
    std::array<std::string_view, capacity> items_{};
    std::size_t count_;
};

/// One way a check's process ends, and what an isolated run must report of it.
struct Fault {
    std::string_view name;
    /// The fixture's check that ends this way.
    std::string_view check;
    /// Further arguments of every run of the case.
    Texts extra{};
    /// Whether the check passes.
    bool passes = false;
    /// Fragments its block in the failures section holds, in this order.
    Texts fragments{};
    /// What replaces the first fragment when a sanitizer may own the signal.
    std::string_view sanitized_fragment{};
    /// Whether `passes` and `fails` beside it end as they do alone; an interruption may reach them.
    bool others_exact = true;
    /// A further check selected beside it, and a fragment of its report.
    std::string_view also{};
    std::string_view also_fragment{};
    /// Whether the case interrupts the run: it then ends with the interruption's error line, naming the
    /// further check as not run on one thread, where it has not started yet.
    bool interrupts = false;
};

constexpr std::array faults{
    Fault{.name = "an_assertion_failure_is_its_checks_alone",
          .check = "fails",
          .fragments = {"assertion `left == right` failed: sum of ones"}},
    Fault{.name = "a_segmentation_fault_is_reported_as_a_crash",
          .check = "segfaults",
          .fragments = {"crashed: SIGSEGV (segmentation fault)"},
          .sanitized_fragment = "exited with status"},
    Fault{.name = "an_abort_is_reported_as_a_crash",
          .check = "aborts",
          .fragments = {"crashed: SIGABRT (aborted)"},
          .sanitized_fragment = "exited with status"},
    Fault{.name = "a_floating_point_exception_is_reported_as_a_crash",
          .check = "raises_sigfpe",
          .fragments = {"crashed: SIGFPE (arithmetic exception)"},
          .sanitized_fragment = "exited with status"},
    Fault{.name = "a_stack_overflow_is_reported_as_a_crash",
          .check = "overflows_the_stack",
          .fragments = {"crashed: SIGSEGV (segmentation fault)"},
          .sanitized_fragment = "exited with status"},
    Fault{.name = "an_exit_with_status_three_is_reported",
          .check = "exits_three",
          .fragments = {"exited with status 3 before finishing"}},
    Fault{.name = "an_exit_with_status_zero_mid_check_is_no_pass",
          .check = "exits_zero",
          .fragments = {"ended without a result"}},
    Fault{.name = "an_underscore_exit_with_status_zero_is_no_pass",
          .check = "underscore_exits_zero",
          .fragments = {"ended without a result"}},
    Fault{.name = "a_process_that_ends_badly_after_its_result_is_no_pass",
          .check = "passes_then_exits_five_at_exit",
          .fragments = {"exited with status 5 after reporting its result"}},
    Fault{.name = "a_check_that_sleeps_forever_times_out",
          .check = "sleeps_forever",
          .extra = {"--timeout", "0.5"},
          .fragments = {"timed out after 0.5 s"}},
    Fault{.name = "a_check_that_ignores_sigterm_is_killed_after_the_grace",
          .check = "ignores_sigterm_and_sleeps",
          .extra = {"--timeout=250ms"},
          .fragments = {"timed out after 0.25 s"}},
    Fault{.name = "a_grandchild_holding_the_pipes_does_not_stall_a_timeout",
          .check = "leaves_grandchild_and_hangs",
          .extra = {"--timeout", "0.5"},
          .fragments = {"timed out after 0.5 s"}},
    Fault{.name = "a_grandchild_holding_the_pipes_does_not_stall_a_pass",
          .check = "leaves_grandchild",
          .passes = true},
    Fault{.name = "output_of_every_road_to_the_descriptors_is_captured_in_order",
          .check = "prints_every_way",
          .fragments = {"printf line", "direct write to 1", "direct write to 2", "std::cout line",
                        "harness::out line", "assertion failed: printed every way"}},
    Fault{.name = "standard_input_is_dev_null", .check = "reads_stdin", .passes = true},
    Fault{.name = "the_child_has_its_own_group_default_signals_no_mask_and_no_low_descriptor",
          .check = "has_a_clean_process",
          .passes = true},
    Fault{.name = "an_expected_failure_passes_when_the_check_fails_itself",
          .check = "expected_failure_fails",
          .passes = true},
    Fault{.name = "an_expected_failure_that_aborts_is_a_failure",
          .check = "expected_failure_aborts",
          .fragments = {"crashed: SIGABRT (aborted)",
                        "note: only a failure the check reports itself counts as the failure it expects"},
          .sanitized_fragment = "exited with status"},
    Fault{.name = "an_isolated_assertion_on_30_megabyte_operands_is_reported_bounded",
          .check = "compares_huge_texts",
          .fragments = {"assertion `left == right` failed: 30 MB operands", "[29983618 bytes omitted]",
                        "[29983619 bytes omitted]", "left has 30000000 bytes, right has 30000001"}},
    Fault{.name = "sigint_to_the_runner_interrupts_the_running_checks",
          .check = "interrupts_runner_sigint",
          .fragments = {"the check received the signal", "interrupted: the run received SIGINT"},
          .others_exact = false,
          .also = "sleeps_forever_late",
          .also_fragment = "interrupted",
          .interrupts = true},
    Fault{.name = "sigterm_to_the_runner_interrupts_the_running_checks",
          .check = "interrupts_runner_sigterm",
          .fragments = {"the check received the signal", "interrupted: the run received SIGTERM"},
          .others_exact = false,
          .also = "sleeps_forever_late",
          .also_fragment = "interrupted",
          .interrupts = true},
    Fault{.name = "sighup_to_the_runner_interrupts_the_running_checks",
          .check = "interrupts_runner_sighup",
          .fragments = {"the check received the signal", "interrupted: the run received SIGHUP"},
          .others_exact = false,
          .also = "sleeps_forever_late",
          .also_fragment = "interrupted",
          .interrupts = true},
    Fault{.name = "an_interrupt_outranks_the_result_a_check_reports_after_it",
          .check = "handles_interrupts_and_returns",
          .fragments = {"interrupted: the run received SIGINT"},
          .others_exact = false,
          .interrupts = true},
    // Passed on to a check that ignores it, the interrupt still ends the check after the grace.
    Fault{.name = "an_interrupted_check_that_ignores_the_signal_is_still_killed",
          .check = "ignores_sigint_and_interrupts_runner",
          .fragments = {"interrupted: the run received SIGINT"},
          .others_exact = false,
          .interrupts = true},
    Fault{.name = "the_first_of_several_interrupts_is_the_one_named",
          .check = "interrupts_runner_twice",
          .fragments = {"interrupted: the run received SIGINT"},
          .others_exact = false,
          .interrupts = true},
    Fault{.name = "a_check_killed_by_its_own_sigkill_is_named_so",
          .check = "kills_itself",
          .fragments = {"crashed: SIGKILL (killed)"}},
    Fault{.name = "a_real_time_signal_is_named_as_in_one_process",
          .check = "raises_sigrtmin_plus_3",
          .fragments = {"crashed: SIGRTMIN+3 (real-time signal)"}},
    Fault{.name = "a_deadline_outranks_the_result_a_check_reports_after_it",
          .check = "handles_sigterm_and_returns",
          .extra = {"--timeout", "0.5"},
          .fragments = {"timed out after 0.5 s"}},
    Fault{.name = "a_check_that_leaves_its_process_group_is_stopped_at_its_deadline",
          .check = "escapes_its_group_and_sleeps",
          .extra = {"--timeout", "0.5"},
          .fragments = {"timed out after 0.5 s"}},
    Fault{.name = "a_check_that_closes_the_record_descriptor_fails_saying_so",
          .check = "closes_the_record_descriptor",
          .fragments = {"the check closed or replaced the runner's record descriptor"}},
    Fault{.name = "a_check_that_replaces_the_record_descriptor_fails_saying_so",
          .check = "replaces_the_record_descriptor",
          .fragments = {"the check closed or replaced the runner's record descriptor"}},
    Fault{.name = "a_check_that_writes_to_the_record_descriptor_fails_saying_so",
          .check = "writes_to_the_record_descriptor",
          .fragments = {"its result record was malformed: something else wrote to the runner's record "
                        "descriptor"}},
    Fault{.name = "a_forked_child_that_fails_and_returns_exits_with_101",
          .check = "forked_child_fails_and_returns",
          .passes = true},
    Fault{.name = "a_forked_child_that_passes_and_returns_exits_with_0",
          .check = "forked_child_passes_and_returns",
          .passes = true},
    Fault{.name = "a_forked_child_of_an_expected_failure_that_fails_exits_with_101",
          .check = "forked_child_of_an_expected_failure_fails",
          .passes = true},
    Fault{.name = "a_forked_child_of_an_expected_failure_that_passes_exits_with_0",
          .check = "forked_child_of_an_expected_failure_passes",
          .passes = true},
    Fault{.name = "an_assertion_on_a_thread_the_check_starts_fails_the_check",
          .check = "fails_on_a_thread_it_starts",
          .fragments = {"assertion `left == right` failed: on its thread"}},
    Fault{.name = "pthread_exit_is_named_as_the_check_ending_its_thread",
          .check = "exits_its_thread",
          .fragments = {"check ended its thread (pthread_exit)"}},
    Fault{.name = "an_included_ignored_check_runs_in_a_process_of_its_own",
          .check = "ignored_exits_three",
          .extra = {"--include-ignored"},
          .fragments = {"exited with status 3 before finishing"}},
};

/// Returns the lines of the block that the failures (or successes) section shows for `check`.
std::vector<std::string> block_of(const std::vector<std::string>& lines, std::string_view check) {
    const std::string title = "---- " + std::string(check) + " stdout ----";
    const auto start = std::ranges::find(lines, title);
    harness::assert_true(start != lines.end(), "the report has a block for " + std::string(check));
    // A block ends where the next one or the list of names begins; the output in it may hold empty lines.
    auto end = std::find_if(std::next(start), lines.end(), [](const std::string& line) {
        return line.starts_with("---- ") || line == "failures:" || line == "successes:";
    });
    while (end != std::next(start) && std::prev(end)->empty()) {
        --end;
    }
    return {std::next(start), end};
}

/// Asserts that `block` holds each of `fragments`, in their order, the first possibly replaced by
/// `first_alternative`.
void assert_fragments(const std::vector<std::string>& block, std::span<const std::string_view> fragments,
                      std::string_view first_alternative) {
    std::string text;
    for (const std::string& line : block) {
        text += line + "\n";
    }
    std::size_t from = 0;
    for (std::size_t index = 0; index < fragments.size(); ++index) {
        std::size_t found = text.find(fragments[index], from);
        if (found == std::string::npos && index == 0 && !first_alternative.empty()) {
            found = text.find(first_alternative, from);
        }
        harness::assert_true(found != std::string::npos, "the block holds '" + std::string(fragments[index]) +
                                                             "' after what came before; it is:\n" + text);
        from = found + fragments[index].size();
    }
}

/// Returns the verdict part of the result line of `check`: `ok`, `FAILED` or `ignored`.
std::string verdict_of(const std::vector<std::string>& lines, std::string_view check) {
    const std::string prefix = "test " + std::string(check) + " ... ";
    const auto line =
        std::ranges::find_if(lines, [&](const std::string& text) { return text.starts_with(prefix); });
    harness::assert_true(line != lines.end(), "the report has a result line for " + std::string(check));
    return line->substr(prefix.size());
}

/// Runs `fault` on `threads` threads, with the ordinary checks beside it or alone.
Finished run_fault_once(const Fault& fault, std::string_view threads, bool with_others) {
    std::vector<std::string_view> arguments{"--isolate", "--test-threads", threads, "--exact", fault.check};
    if (with_others) {
        arguments.insert(arguments.end(), {"passes", "fails"});
    }
    if (!fault.also.empty()) {
        arguments.push_back(fault.also);
    }
    arguments.insert(arguments.end(), fault.extra.view().begin(), fault.extra.view().end());
    return harness_tests::launch(fault_fixture, arguments, bounded);
}

/// Judges the report of `fault` run as `run_fault_once` ran it.
void check_fault_run(const Fault& fault, std::string_view threads, bool with_others,
                     const Finished& finished) {
    std::string context = std::string(fault.check) + " on " + std::string(threads) + " thread(s)" +
                          (with_others ? " beside others" : " alone");

    const bool all_pass = fault.passes && !with_others && fault.also.empty();
    harness::assert_eq(finished.status, all_pass ? success : failure, "exit status of " + context);
    // On one thread the further check comes after the interrupting one and never starts; on four it runs.
    const bool also_not_run = fault.interrupts && !fault.also.empty() && threads == "1";
    std::string err;
    if (fault.interrupts) {
        err = "error: the run was interrupted\n";
        if (also_not_run) {
            err += "note: not run: '" + std::string(fault.also) + "'\n";
        }
    }
    harness::assert_eq(finished.err, err, "the runner's standard error, " + context);
    const std::vector<std::string> lines = lines_of(normalised(finished.out));
    harness::assert_eq(verdict_of(lines, fault.check), std::string(fault.passes ? "ok" : "FAILED"),
                       "verdict of " + context);
    if (!fault.passes) {
        assert_fragments(block_of(lines, fault.check), fault.fragments.view(),
                         sanitized ? fault.sanitized_fragment : std::string_view());
    }
    if (with_others) {
        const std::string passes_verdict = verdict_of(lines, "passes");
        const std::string fails_verdict = verdict_of(lines, "fails");
        if (fault.others_exact) {
            harness::assert_eq(passes_verdict, std::string("ok"), "the passing check beside " + context);
            harness::assert_eq(fails_verdict, std::string("FAILED"), "the failing check beside " + context);
            assert_fragments(block_of(lines, "fails"), std::array{std::string_view("sum of ones")}, {});
        }
    }
    if (also_not_run) {
        const std::string prefix = "test " + std::string(fault.also) + " ";
        harness::assert_true(std::ranges::none_of(lines,
                                                  [&](const std::string& line) { return line.starts_with(prefix); }),
                             "no result line for the check not run, " + context);
    } else if (!fault.also.empty()) {
        harness::assert_eq(verdict_of(lines, fault.also), std::string("FAILED"),
                           "verdict of " + std::string(fault.also));
        assert_fragments(block_of(lines, fault.also), std::array{fault.also_fragment}, {});
    }
    const auto summary = std::ranges::find_if(
        lines, [](const std::string& line) { return line.starts_with("test result: "); });
    harness::assert_true(summary != lines.end(), "the report ends with a summary, " + context);
    harness::assert_true(summary->starts_with(all_pass ? "test result: ok. " : "test result: FAILED. "),
                         "the summary's verdict, " + context);
}

// The four runs of a case are apart from each other and wait out their timeouts and graces at once.
template <std::size_t Index>
void run_fault() {
    struct Run {
        std::string_view threads;
        bool with_others;
        std::future<Finished> finished;
    };
    std::vector<Run> runs;
    for (const std::string_view threads : {"1", "4"}) {
        for (const bool with_others : {true, false}) {
            runs.push_back(
                {threads, with_others,
                 std::async(std::launch::async, run_fault_once, faults[Index], threads, with_others)});
        }
    }
    for (Run& run : runs) {
        check_fault_run(faults[Index], run.threads, run.with_others, run.finished.get());
    }
}

/// Replaces each `"exec_time":N` of a JSON report by a placeholder.
std::string without_times(const std::string& text) {
    static const std::regex exec_time(R"re("exec_time":[0-9.]+)re");
    return std::regex_replace(text, exec_time, R"("exec_time":T)");
}

constexpr std::array<Texts, 7> same_report_cases{
    Texts{"--test-threads", "1"},
    Texts{"--test-threads", "1", "--show-output", "--report-time"},
    Texts{"--test-threads", "1", "--format", "terse"},
    Texts{"--test-threads", "1", "--format", "json", "--show-output"},
    Texts{"--test-threads", "1", "--shuffle-seed", "7", "--skip", "expected"},
    Texts{"--test-threads", "1", "fails", "--exact", "passes_plainly"},
    Texts{"--test-threads", "1", "--ignored", "--exact", "ignored_without_reason", "ignored_with_reason"},
};

// The runner fixture's ordinary checks give the same report, byte for byte but the durations, in a child
// process each as in one process.
void reports_match_the_single_process_run() {
    for (const Texts& arguments : same_report_cases) {
        // A check that closes descriptor 1 loses its later stream output in a child, where the streams write
        // to the descriptors themselves.
        std::vector<std::string_view> common(arguments.view().begin(), arguments.view().end());
        common.insert(common.end(), {"--skip", "closes_standard_output"});
        std::vector<std::string_view> isolated = common;
        isolated.emplace_back("--isolate");
        const Finished alone = harness_tests::launch(runner_fixture, common, bounded);
        const Finished apart = harness_tests::launch(runner_fixture, isolated, bounded);
        std::string context;
        for (const std::string_view argument : arguments.view()) {
            context += " " + std::string(argument);
        }
        harness::assert_eq(apart.status, alone.status, "exit status of" + context);
        harness::assert_eq(apart.err, alone.err, "standard error of" + context);
        harness::assert_eq(without_times(normalised(apart.out)), without_times(normalised(alone.out)),
                           "standard output of" + context);
    }
}

// Several children at once report each check once, with the same verdicts, whatever order they end in.
void several_children_report_the_same_results() {
    const Finished alone =
        harness_tests::launch(runner_fixture, {"--test-threads", "1", "--format", "json"}, bounded);
    const Finished apart = harness_tests::launch(
        runner_fixture, {"--isolate", "--test-threads", "8", "--format", "json"}, bounded);
    harness::assert_eq(apart.status, alone.status, "exit status");
    const auto events = [](const Finished& finished) {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(finished.out)) {
            auto value = harness_tests::parse_json(line);
            harness::assert_true(value.has_value(), "a JSON line: " + line);
            if (auto* time = value->member("exec_time")) {
                time->data = nullptr;
            }
            found.push_back(harness_tests::canonical_json(*value));
        }
        std::ranges::sort(found);
        return found;
    };
    harness::assert_eq(events(apart), events(alone), "the sorted JSON events");
}

// The kept head and tail with the omission between, exactly: 81 bytes written, 40 kept.
void a_capture_limit_keeps_the_head_and_the_tail() {
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--capture-limit", "40", "--exact", "prints_every_way"}, bounded);
    harness::assert_eq(finished.status, failure, "exit status");
    std::vector<std::string> block = block_of(lines_of(finished.out), "prints_every_way");
    harness::assert_true(!block.empty(), "a block");
    block.pop_back();
    harness::assert_eq(
        block,
        std::vector<std::string>{"printf line", "direct w", "[41 bytes omitted]", "e", "harness::out line"},
        "the kept output");
}

// 100 MB written to the descriptors: the run ends, the report keeps the default 1 MiB, and the runner's
// memory stays far below what it was sent.
void a_hundred_megabytes_of_output_stay_bounded() {
    constexpr std::size_t written = (std::size_t{100} << 20U) + std::string_view("last line\n").size();
    constexpr std::size_t kept = std::size_t{1} << 20U;
    constexpr long most_kilobytes = 64L * 1024;
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--show-output", "--exact", "writes_hundred_megabytes"}, bounded);
    harness::assert_eq(finished.status, success, "exit status");
    const std::vector<std::string> lines = lines_of(finished.out);
    const std::vector<std::string> block = block_of(lines, "writes_hundred_megabytes");
    const std::string omitted = "[" + std::to_string(written - kept) + " bytes omitted]";
    harness::assert_true(std::ranges::find(block, omitted) != block.end(), "the block says " + omitted);
    harness::assert_eq(block.back(), std::string("last line"), "the tail is kept");
    harness::assert_eq(finished.err, std::string(), "the standard error");
    // The peak of the runner and of the check's process, which the runner waited for.
    harness::assert_true(finished.peak_kib < most_kilobytes,
                         "the runner and its check stayed under 64 MiB; the larger reached " +
                             std::to_string(finished.peak_kib) + " KiB");
}

// Without capture the children write straight to the runner's standard output and error.
void nocapture_lets_the_output_through() {
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--nocapture", "--exact", "prints_every_way"}, bounded);
    harness::assert_eq(finished.status, failure, "exit status");
    harness::assert_eq(finished.err, std::string("direct write to 2\n"), "standard error");
    // A sequential run names the check before it runs, so its first line shares the name's line.
    harness::assert_true(finished.out.find("test prints_every_way ... printf line\ndirect write to 1\n"
                                           "std::cout line\nharness::out line\nFAILED\n") !=
                             std::string::npos,
                         "standard output holds the check's lines in order, between its name and verdict");
}

// An ignored check is passed over without a process, in its turn.
void an_ignored_check_is_not_started() {
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--test-threads", "1", "--exact", "ignored_passes", "passes"}, bounded);
    harness::assert_eq(finished.status, success, "exit status");
    harness::assert_eq(
        normalised(finished.out),
        std::string("\nrunning 2 tests\ntest passes ... ok\ntest ignored_passes ... ignored\n\ntest "
                    "result: ok. 1 passed; 0 failed; 1 ignored; 0 measured; 149 filtered out; "
                    "finished in T.TTs\n\n"),
        "standard output");
}

// Started from a shell that ignores SIGPIPE and SIGUSR1 and gives it /dev/zero as standard input, the
// runner still gives each check the default dispositions and /dev/null.
void the_child_does_not_inherit_the_runners_signals_or_input() {
    const Finished finished =
        harness_tests::launch("/bin/sh",
                              {"-c", R"(trap '' PIPE USR1; exec "$0" "$@" </dev/zero)", fault_fixture,
                               "--isolate", "--exact", "has_a_clean_process", "reads_stdin"},
                              bounded);
    harness::assert_eq(finished.err, std::string(), "standard error");
    const std::vector<std::string> lines = lines_of(finished.out);
    harness::assert_eq(verdict_of(lines, "has_a_clean_process"), std::string("ok"), "default dispositions");
    harness::assert_eq(verdict_of(lines, "reads_stdin"), std::string("ok"), "standard input from /dev/null");
    harness::assert_eq(finished.status, success, "exit status");
}

struct Rejected {
    Texts arguments;
    std::string_view err;
};

// The values of --timeout and --capture-limit are the runner tests' to reject; the flag itself is ours.
constexpr std::array rejected_values{
    Rejected{.arguments = {"--isolate=yes"},
             .err = "error: unexpected value 'yes' for '--isolate': it takes none\n"},
};

void rejects_bad_isolation_values() {
    for (const Rejected& rejected : rejected_values) {
        const Finished finished = harness_tests::launch(fault_fixture, rejected.arguments.view(), bounded);
        harness::assert_eq(finished.status, failure, "exit status");
        harness::assert_eq(finished.err, std::string(rejected.err) + "try '--help' for more information\n",
                           "standard error");
        harness::assert_eq(finished.out, std::string(), "standard output");
    }
}

/// A temporary folder for the fixture's pid files, removed with what it holds.
class PidDirectory {
public:
    [[nodiscard]] const std::string& path() const noexcept { return path_; }

    [[nodiscard]] pid_t pid(std::string_view name) const {
        std::ifstream file(folder_.file(name));
        pid_t pid = 0;
        file >> pid;
        harness::assert_true(pid > 0, "the pid file " + std::string(name) + " names a process");
        return pid;
    }

private:
    harness_tests::ScratchFolder folder_{"isolation-pids"};
    std::string path_ = folder_.path().string();
};

bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

/// The summary line of a pretty report.
std::string summary_of(const std::string& out) {
    const std::vector<std::string> lines = lines_of(normalised(out));
    const auto summary = std::ranges::find_if(
        lines, [](const std::string& line) { return line.starts_with("test result: "); });
    harness::assert_true(summary != lines.end(), "the report has a summary:\n" + out);
    return *summary;
}

// With 64 descriptors and 1024 children allowed at once, the runner starts as many as its descriptors let
// and the others when those end: every check runs, none fails for the runner's shortage.
void a_shortage_of_descriptors_makes_checks_wait_not_fail() {
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--test-threads", "1024", "one_of_many_"},
        {.timeout = std::chrono::seconds(60), .shell_setup = "ulimit -n 64"});
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(summary_of(finished.out),
                       std::string("test result: ok. 100 passed; 0 failed; 0 ignored; 0 measured; 51 filtered "
                                   "out; finished in T.TTs"),
                       "the summary");
    harness::assert_eq(finished.status, success, "exit status");
}

// A name longer than an argument may be (140 KiB) and one with a NUL inside run isolated: the child is told
// the check's place in the table.
void names_no_argument_can_carry_run_isolated() {
    const Finished finished =
        harness_tests::launch(fault_fixture, {"--isolate", "long_name_", "name_with_nul"}, bounded);
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(summary_of(finished.out),
                       std::string("test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 149 filtered "
                                   "out; finished in T.TTs"),
                       "the summary");
    harness::assert_eq(finished.status, success, "exit status");
}

constexpr std::array<std::string_view, 7> leaving_arguments{
    "--isolate",          "--test-threads", "1", "--exact", "leaves_grandchild_writing_its_pid",
    "leaves_detached_grandchild", "grandchild_is_gone"};

// What a passing check leaves behind, in its group or in a session of its own, is killed and reaped by the
// runner: the next check finds the grandchild gone, and after the run neither process exists.
void what_a_check_leaves_behind_is_killed_and_reaped() {
    const PidDirectory directory;
    const std::array environment{
        harness_tests::EnvironmentChange{.name = "HARNESS_PID_DIRECTORY", .value = directory.path()}};
    const Finished finished = harness_tests::launch(
        fault_fixture, leaving_arguments, {.environment = environment, .timeout = std::chrono::seconds(60)});
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(finished.status, success, "exit status; the report:\n" + finished.out);
    for (const std::string_view name : {"grandchild", "detached"}) {
        const pid_t pid = directory.pid(name);
        const bool exists = process_exists(pid);
        if (exists) {
            ::kill(pid, SIGKILL);
        }
        harness::assert_true(!exists, "the " + std::string(name) + " process " + std::to_string(pid) +
                                          " was reaped before the runner ended");
    }
}

// As PID 1 of a namespace of its own (a container without init), the runner reaps what it kills: the
// grandchild it killed is no zombie when the next check looks.
void as_pid_one_the_runner_reaps_what_it_kills() {
    const PidDirectory directory;
    const std::array environment{
        harness_tests::EnvironmentChange{.name = "HARNESS_PID_DIRECTORY", .value = directory.path()}};
    std::vector<std::string_view> arguments{"--pid", "--fork", "--mount-proc", fault_fixture};
    arguments.insert(arguments.end(), leaving_arguments.begin(), leaving_arguments.end());
    const Finished finished = harness_tests::launch("/usr/bin/unshare", arguments,
                                                    {.environment = environment, .timeout = std::chrono::seconds(60)});
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(finished.status, success, "exit status; the report:\n" + finished.out);
}

// A process the program started before the run is its own, not an orphan of a check: the sweeps after
// each check and at the end leave it alone (the fixture's main reports with status 3 when it is gone).
void a_process_started_before_the_run_is_left_alone() {
    const PidDirectory directory;
    const std::array environment{
        harness_tests::EnvironmentChange{.name = "HARNESS_PID_DIRECTORY", .value = directory.path()},
        harness_tests::EnvironmentChange{.name = "HARNESS_CHILD_BEFORE_RUN", .value = "1"}};
    const Finished finished = harness_tests::launch(
        fault_fixture, leaving_arguments, {.environment = environment, .timeout = std::chrono::seconds(60)});
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(finished.status, success, "exit status; the report:\n" + finished.out);
}

// A helper that a running check started and that outlived its own parent lands on the runner while the
// check still uses it: the sweeps after the checks that end beside it (on the other slot) leave it alone.
void a_running_checks_own_helper_is_left_to_it() {
    const Finished finished = harness_tests::launch(
        fault_fixture, {"--isolate", "--test-threads", "2", "keeps_a_helper_of_its_own", "one_of_many_00"},
        bounded);
    harness::assert_eq(finished.err, std::string(), "standard error");
    harness::assert_eq(summary_of(finished.out),
                       std::string("test result: ok. 11 passed; 0 failed; 0 ignored; 0 measured; 140 filtered "
                                   "out; finished in T.TTs"),
                       "the summary; the report:\n" + finished.out);
    harness::assert_eq(finished.status, success, "exit status");
}

// A child that could not start is a failed check, counted by `--max-fail`: here the first check removes
// the executable (a copy of the fixture), the next cannot start, and the one after is not run.
void a_child_that_could_not_start_fails_and_counts_towards_the_limit() {
    const harness_tests::ScratchFolder folder("isolation-copy");
    // Named as the executable's own link in `/proc` names it. The shell that starts it makes the copy: a
    // copy written here could be held open by a process another thread of this one starts meanwhile,
    // which would keep it from running.
    const std::string copy_path = (std::filesystem::canonical(folder.path()) / "fixture").string();
    const std::string setup = "cp '" + std::string(fault_fixture) + "' '" + copy_path + "'";
    const std::array environment{
        harness_tests::EnvironmentChange{.name = "HARNESS_REMOVABLE_COPY", .value = copy_path}};
    const Finished finished = harness_tests::launch(
        copy_path,
        {"--isolate", "--max-fail", "1", "--test-threads", "1", "--exact", "removes_its_executable",
         "one_of_many_000", "one_of_many_001"},
        {.environment = environment, .timeout = std::chrono::seconds(60), .shell_setup = setup});
    harness::assert_eq(finished.status, failure, "exit status; the report:\n" + finished.out);
    harness::assert_eq(finished.err,
                       std::string("note: the run reached its limit of 1 failed check: no further check "
                                   "started\nnote: not run: 'one_of_many_001'\n"),
                       "standard error");
    const std::string out = normalised(finished.out);
    harness::assert_contains(out, "test removes_its_executable ... ok\ntest one_of_many_000 ... FAILED\n",
                             "the results");
    harness::assert_contains(out,
                             "---- one_of_many_000 stdout ----\ncould not start its process: posix_spawn: No "
                             "such file or directory\n",
                             "the failure");
}

/// Makes the calling process a child subreaper while it exists, so that it can reap the processes it
/// watches once their parent is gone.
class SubreaperScope {
public:
    SubreaperScope() { harness::assert_eq(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0, "PR_SET_CHILD_SUBREAPER"); }
    ~SubreaperScope() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    SubreaperScope(const SubreaperScope&) = delete;
    SubreaperScope& operator=(const SubreaperScope&) = delete;
    SubreaperScope(SubreaperScope&&) = delete;
    SubreaperScope& operator=(SubreaperScope&&) = delete;
};

// A runner killed with SIGKILL takes its running checks with it: the check's process, orphaned onto this
// process, dies of SIGKILL instead of sleeping on.
void a_killed_runner_takes_its_checks_along() {
    const PidDirectory directory;
    const SubreaperScope subreaper;
    const std::array environment{
        harness_tests::EnvironmentChange{.name = "HARNESS_PID_DIRECTORY", .value = directory.path()}};
    const Finished finished =
        harness_tests::launch(fault_fixture, {"--isolate", "--nocapture", "--exact", "writes_pid_and_sleeps"},
                              {.environment = environment,
                               .timeout = std::chrono::seconds(60),
                               .interrupt_after = "pid written\n",
                               .interrupt_signal = SIGKILL});
    harness::assert_eq(finished.signal, SIGKILL, "the runner was killed");
    const pid_t pid = directory.pid("check");
    // A bound against a hang only: the check dies as soon as the runner does.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waited == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    harness::assert_eq(waited, pid, "the check's process ended with the runner");
    harness::assert_true(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the check died of SIGKILL");
}

// The check an interruption keeps from starting is not run in every format, as in one process: no result
// line, no JSON event, a JUnit case of type not_run, and its name on the standard error.
void an_interrupted_run_reports_unstarted_checks_as_not_run() {
    constexpr std::string_view not_run_note =
        "error: the run was interrupted\nnote: not run: 'sleeps_forever_late'\n";
    const auto run = [](std::string_view format) {
        return harness_tests::launch(fault_fixture,
                                     {"--isolate", "--test-threads", "1", "--format", format, "--exact",
                                      "interrupts_runner_sigint", "sleeps_forever_late"},
                                     bounded);
    };
    const Finished pretty = run("pretty");
    harness::assert_eq(pretty.status, failure, "exit status, pretty");
    harness::assert_eq(pretty.err, std::string(not_run_note), "standard error, pretty");
    harness::assert_true(pretty.out.find("sleeps_forever_late") == std::string::npos,
                         "the pretty report does not name the check not run:\n" + pretty.out);
    const Finished json = run("json");
    harness::assert_eq(json.status, failure, "exit status, JSON");
    harness::assert_eq(json.err, std::string(not_run_note), "standard error, JSON");
    harness::assert_true(json.out.find("sleeps_forever_late") == std::string::npos,
                         "no JSON event names the check not run:\n" + json.out);
    const Finished junit = run("junit");
    harness::assert_eq(junit.status, failure, "exit status, JUnit");
    harness::assert_eq(junit.err, std::string(not_run_note), "standard error, JUnit");
    const std::size_t testcase = junit.out.find("<testcase name=\"sleeps_forever_late\"");
    harness::assert_true(testcase != std::string::npos, "a JUnit case for the check not run:\n" + junit.out);
    const std::size_t end = junit.out.find("</testcase>", testcase);
    harness::assert_true(junit.out.substr(testcase, end - testcase).find("type=\"not_run\"") !=
                             std::string::npos,
                         "the case is of type not_run:\n" + junit.out);
}

constexpr std::source_location table_location = std::source_location::current();

template <std::size_t... Index>
constexpr auto checks_of(std::index_sequence<Index...> /*indices*/) {
    return std::array{
        harness::Check{.name = faults[Index].name,
                       .source_file = table_location.file_name(),
                       .start_line = table_location.line(),
                       .start_column = table_location.column(),
                       .end_line = table_location.line(),
                       .end_column = table_location.column(),
                       .entry = harness::entry<&run_fault<Index>>}...,
        harness::check<&reports_match_the_single_process_run>("reports_match_the_single_process_run"),
        harness::check<&several_children_report_the_same_results>("several_children_report_the_same_results"),
        harness::check<&a_capture_limit_keeps_the_head_and_the_tail>(
            "a_capture_limit_keeps_the_head_and_the_tail"),
        harness::check<&a_hundred_megabytes_of_output_stay_bounded>(
            "a_hundred_megabytes_of_output_stay_bounded"),
        harness::check<&nocapture_lets_the_output_through>("nocapture_lets_the_output_through"),
        harness::check<&an_ignored_check_is_not_started>("an_ignored_check_is_not_started"),
        harness::check<&rejects_bad_isolation_values>("rejects_bad_isolation_values"),
        harness::check<&the_child_does_not_inherit_the_runners_signals_or_input>(
            "the_child_does_not_inherit_the_runners_signals_or_input"),
        harness::check<&a_shortage_of_descriptors_makes_checks_wait_not_fail>(
            "a_shortage_of_descriptors_makes_checks_wait_not_fail"),
        harness::check<&names_no_argument_can_carry_run_isolated>("names_no_argument_can_carry_run_isolated"),
        harness::check<&what_a_check_leaves_behind_is_killed_and_reaped>(
            "what_a_check_leaves_behind_is_killed_and_reaped"),
        harness::check<&as_pid_one_the_runner_reaps_what_it_kills>("as_pid_one_the_runner_reaps_what_it_kills"),
        harness::check<&a_killed_runner_takes_its_checks_along>("a_killed_runner_takes_its_checks_along"),
        harness::check<&a_process_started_before_the_run_is_left_alone>(
            "a_process_started_before_the_run_is_left_alone"),
        harness::check<&a_running_checks_own_helper_is_left_to_it>("a_running_checks_own_helper_is_left_to_it"),
        harness::check<&a_child_that_could_not_start_fails_and_counts_towards_the_limit>(
            "a_child_that_could_not_start_fails_and_counts_towards_the_limit"),
        harness::check<&an_interrupted_run_reports_unstarted_checks_as_not_run>(
            "an_interrupted_run_reports_unstarted_checks_as_not_run"),
    };
}

constexpr auto checks = checks_of(std::make_index_sequence<faults.size()>{});

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
