// Drives the statically linked one-line fixture from outside: its checks may change the working directory
// and a signal's handling, the runner's own handlers name a crash, and a failure fails the run, in one
// process and under --isolate.
#include "launch.hpp"
#include "text.hpp"

#include "harness/harness.hpp"

#include <span>
#include <string>
#include <string_view>

namespace {

/// One run of the fixture and what it must show.
struct Run {
    std::span<const std::string_view> arguments;
    /// Texts the standard output and error together must hold.
    std::span<const std::string_view> fragments;
};

constexpr std::string_view changes_and_fails[] = {
    "--test-threads", "1", "--show-output", "--exact", "changes_directory_and_handling", "fails_plainly"};
constexpr std::string_view changed_and_failed[] = {
    "test changes_directory_and_handling ... ok\n",
    "test fails_plainly ... FAILED\n",
    "note: check changed the working directory; the runner put it back\n",
    "note: check changed the handling of SIGUSR2; the runner put it back\n",
    "failed on purpose",
    "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 1 filtered out;",
};

constexpr std::string_view crash_in_one_process[] = {
    "--test-threads", "1", "--exact", "changes_directory_and_handling", "crashes", "fails_plainly"};
constexpr std::string_view crashed_in_one_process[] = {
    "test changes_directory_and_handling ... ok\ntest crashes ... ",
    "error: check 'crashes' crashed: SIGSEGV (segmentation fault)\n",
    "note: not run: 'fails_plainly'\n",
};

constexpr std::string_view crash_isolated[] = {"--isolate", "--test-threads", "1"};
constexpr std::string_view crashed_isolated[] = {
    "test changes_directory_and_handling ... ok\n",
    "test crashes ... FAILED\n",
    "SIGSEGV",
    "test fails_plainly ... FAILED\n",
    "test result: FAILED. 1 passed; 2 failed;",
};

constexpr harness::Case<Run> runs[] = {
    harness::named_case("changes_and_fails",
                        Run{.arguments = changes_and_fails, .fragments = changed_and_failed}),
    harness::named_case("crashes_in_one_process",
                        Run{.arguments = crash_in_one_process, .fragments = crashed_in_one_process}),
    harness::named_case("crashes_isolated", Run{.arguments = crash_isolated, .fragments = crashed_isolated}),
};

} // namespace

HARNESS_CHECK_CASES(a_static_program, runs, (const Run& run)) {
    const harness_tests::Finished finished = harness_tests::launch(STATIC_FIXTURE, run.arguments);
    const std::string shown = "--- stdout ---\n" + finished.out + "--- stderr ---\n" + finished.err;
    harness::assert_eq(finished.status, harness::exit_failure, "exit status\n" + shown);
    const std::string both = finished.out + finished.err;
    for (const std::string_view fragment : run.fragments) {
        harness::assert_true(both.find(fragment) != std::string::npos,
                             "the text " + harness_tests::quoted(fragment) + "\n" + shown);
    }
}
