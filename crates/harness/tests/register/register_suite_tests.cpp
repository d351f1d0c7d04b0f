// Drives the suite fixture's executable from outside, in both run modes: its fixture set up once before
// the first check and torn down once after the last, in the runner's process; the failures of its steps;
// and the program's own arguments, after the second `--`, as its checks read them.
#include "launch.hpp"
#include "scratch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view fixture_file = "crates/harness/tests/register/register_suite_fixture.cpp";
constexpr std::array<std::string_view, 2> modes = {"--test-threads=2", "--isolate"};

std::string command_of(std::span<const std::string_view> arguments) {
    std::string command = "the fixture";
    for (const std::string_view argument : arguments) {
        command += " " + std::string(argument);
    }
    return command;
}

/// Returns the lines of the log at `path` with each process's ID replaced by `runner` for `runner_id`
/// and `child` for any other; none when it is absent.
std::vector<std::string> log_lines(const std::string& path) {
    std::vector<std::string> lines;
    if (std::filesystem::exists(path)) {
        lines = harness_tests::file_lines(path);
    }
    std::string runner_id;
    for (std::string& line : lines) {
        const std::size_t in = line.rfind(" in ");
        harness::assert_true(in != std::string::npos, "a process in the log's line " + line);
        const std::string id = line.substr(in + 4);
        runner_id = runner_id.empty() ? id : runner_id;
        line = line.substr(0, in) + (id == runner_id ? " in the runner" : " in a child");
    }
    return lines;
}

/// Returns the file:line:column of the first column of `text` on its line in the fixture, as an
/// assertion called there reports it (the parenthesis after its name with GCC).
std::string place_of(std::string_view text) {
    const std::vector<std::string> lines =
        harness_tests::file_lines(std::string(SOURCE_ROOT) + "/" + std::string(fixture_file));
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (const std::size_t column = lines[index].find(text); column != std::string::npos) {
#if defined(__clang__)
            const std::size_t place = column;
#else
            const std::size_t place = lines[index].find('(', column);
#endif
            return std::string(fixture_file) + ":" + std::to_string(index + 1) + ":" +
                   std::to_string(place + 1);
        }
    }
    harness::fail("no " + harness_tests::quoted(text) + " in the fixture");
}

} // namespace

// The fixtures are set up before the first check (in order of file and line, one that two files include
// once) and torn down after the last, the last first, in the runner's process in both modes; a check in a
// child of its own finds what the set-up put in the environment. A run that runs no check sets up nothing.
HARNESS_CHECK(a_suite_fixture_is_set_up_once_around_the_whole_run) {
    for (const std::string_view mode : modes) {
        const harness_tests::ScratchFolder scratch("suite");
        const std::string log = scratch.file("log");
        const std::vector<std::string_view> arguments = {mode, "--", "--", log};
        const harness_tests::Finished finished = harness_tests::launch(SUITE_FIXTURE, arguments);
        const std::string command = command_of(arguments);
        harness::assert_eq(finished.status, harness::exit_success, "status of " + command);
        harness::assert_eq(finished.err, std::string(), "standard error of " + command);
        std::vector<std::string> lines = log_lines(log);
        harness::assert_eq(lines.size(), std::size_t{6}, "lines of the log of " + command);
        const std::string where = mode == "--isolate" ? " in a child" : " in the runner";
        std::sort(lines.begin() + 2, lines.end() - 2);
        harness::assert_eq(lines,
                           std::vector<std::string>{
                               "set up in the runner", "journal opened in the runner",
                               "check asks_the_server_once" + where, "check asks_the_server_twice" + where,
                               "journal closed in the runner", "torn down in the runner"},
                           "the log of " + command);
        for (const std::vector<std::string_view>& idle :
             {std::vector<std::string_view>{mode, "--exact", "no_such_check", "--", "--", log},
              std::vector<std::string_view>{"--list", "--", "--", log}}) {
            std::filesystem::remove(log);
            harness::assert_eq(harness_tests::launch(SUITE_FIXTURE, idle).status, harness::exit_success,
                               "status of " + command_of(idle));
            harness::assert_eq(log_lines(log), std::vector<std::string>{}, "the log of " + command_of(idle));
        }
    }
}

// A failed set-up runs no check and fails the run, a failed tear-down fails a run whose checks passed; each
// is reported as a failure of the run, with the failed assertion's place or what was thrown.
HARNESS_CHECK(failures_of_the_suite_fixture_fail_the_run_and_say_where) {
    struct Failure {
        std::string_view asked;
        std::string err;
        std::string_view summary;
        std::vector<std::string> log;
    };
    const std::vector<Failure> failures = {
        {.asked = "fail-set-up",
         .err = "error: the suite's set-up failed, so no check ran: " +
                place_of("harness::fail(\"no port free\"") + ": no port free\n",
         .summary = "test result: FAILED. 0 passed; 0 failed;",
         .log = {}},
        {.asked = "throw-in-set-up",
         .err =
             "error: the suite's set-up failed, so no check ran: threw std::runtime_error: \"port taken\"\n",
         .summary = "test result: FAILED. 0 passed; 0 failed;",
         .log = {}},
        {.asked = "throw-in-tear-down",
         .err = "error: the suite's tear-down failed: threw std::runtime_error: \"journal full\"\n",
         .summary = "test result: FAILED. 3 passed; 0 failed;",
         .log = {"set up in the runner", "journal opened in the runner", "journal closed in the runner",
                 "torn down in the runner"}},
        {.asked = "fail-tear-down",
         .err = "error: the suite's tear-down failed: " + place_of("harness::expect_eq(1, 2") +
                ": assertion `left == right` failed: a connection left open\n  left: 1\n right: 2\n",
         .summary = "test result: FAILED. 3 passed; 0 failed;",
         .log = {"set up in the runner", "journal opened in the runner", "journal closed in the runner",
                 "torn down in the runner"}},
    };
    for (const Failure& failure : failures) {
        for (const std::string_view mode : modes) {
            const harness_tests::ScratchFolder scratch("suite");
            const std::string log = scratch.file("log");
            const std::vector<std::string_view> arguments = {mode, "--", "--", log, failure.asked};
            const std::string command = command_of(arguments);
            const harness_tests::Finished finished = harness_tests::launch(SUITE_FIXTURE, arguments);
            harness::assert_eq(finished.status, harness::exit_failure, "status of " + command);
            harness::assert_eq(finished.err, failure.err, "standard error of " + command);
            harness::assert_contains(finished.out, failure.summary, "summary of " + command);
            std::vector<std::string> lines = log_lines(log);
            std::erase_if(lines, [](const std::string& line) { return line.starts_with("check "); });
            harness::assert_eq(lines, failure.log, "the log of " + command);
        }
    }
}

// The arguments after a second `--` are the program's, in both modes; those between the two are filters.
// Each run's first own argument, when it has some, is a log of the scratch folder, which the fixture writes.
HARNESS_CHECK(a_check_reads_the_program_arguments_after_the_second_separator) {
    struct Reading {
        std::vector<std::string_view> arguments;
        std::vector<std::string_view> own;
        std::string_view printed;
    };
    const std::vector<Reading> readings = {
        {.arguments = {"--exact", "prints_the_program_arguments", "--", "--"},
         .own = {"", "b c", "--exact", "--"},
         .printed = "[][b c][--exact][--]\n"},
        {.arguments = {"--", "prints_the_", "--"}, .own = {"-x"}, .printed = "[-x]\n"},
        {.arguments = {"--exact", "prints_the_program_arguments", "--"}, .own = {}, .printed = "\n"},
    };
    for (const Reading& reading : readings) {
        for (const std::string_view mode : modes) {
            const harness_tests::ScratchFolder scratch("suite");
            const std::string log = scratch.file("log");
            std::vector<std::string_view> arguments = {mode, "--show-output"};
            arguments.insert(arguments.end(), reading.arguments.begin(), reading.arguments.end());
            std::string printed(reading.printed);
            if (!reading.own.empty()) {
                arguments.emplace_back(log);
                arguments.insert(arguments.end(), reading.own.begin(), reading.own.end());
                printed.insert(0, "[" + log + "]");
            }
            const std::string command = command_of(arguments);
            const harness_tests::Finished finished = harness_tests::launch(SUITE_FIXTURE, arguments);
            harness::assert_eq(finished.status, harness::exit_success, "status of " + command);
            harness::assert_contains(finished.out,
                                     "---- prints_the_program_arguments stdout ----\n" + printed + "\n",
                                     "what the check printed in " + command);
            harness::assert_contains(finished.out,
                                     "1 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out",
                                     "the summary of " + command);
        }
    }
}
