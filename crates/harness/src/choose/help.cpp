// The text of `--help`, apart from the option table and the parser in cli.cpp that it describes.
#include "choose/cli.hpp"

#include "text/escape.hpp"

namespace harness::detail {

std::string help_text(std::string_view program) {
    std::string text = "usage: ";
    append_escaped(text, program, no_quote);
    text += R"( [OPTIONS] [FILTERS...]

Runs the checks of this executable whose names contain any of FILTERS (all checks without a filter).
Options and filters may come in any order; '--' ends the options. A value follows its option as the
next argument or after '='.

selection:
    --exact                  a filter or skip must equal the whole name
    --skip TEXT              leave out checks whose names contain TEXT (repeatable)
    --ignored                run only the ignored checks
    --include-ignored        run the ignored checks as well
    --shuffle                run the checks in a random order and print its seed
    --shuffle-seed N         run the checks in the random order of seed N, 0 to 18446744073709551615
    --partition K/N          run only the K-th of N slices of the selection (every N-th check from
                             the K-th on), 1 <= K <= N <= 18446744073709551615
    --no-tests pass|fail     exit status of a run that selects no check (default: pass)

running:
    --test-threads N         run on N threads, 1 to 1024 (default: the available parallelism)
    -j N                     the same as --test-threads N
    --nocapture              let the checks' output through instead of capturing it
    --no-capture             the same as --nocapture
    --isolate                run each check in a child process of its own
    --timeout SECS           fail a check still running after SECS seconds (0.25, or 250ms), 1ms
                             to 86400 (without --isolate the run ends there)
    --capture-limit BYTES    keep at most BYTES of each check's output, head and tail, 1 to
                             18446744073709551615 (default: 1048576)
    --slow SECS              name a check still running after SECS seconds (as --timeout), 1ms to
                             86400 (default: 60)
    --fail-fast              start no further check after the first failure
    --max-fail N             start no further check after N failures, 1 to 1000000000
    --retries N              run a failed check again, up to N more times, 0 to 100 (default: 0);
                             one that then passes is flaky
    --flaky-result pass|fail whether a flaky check passes or fails the run (default: pass)
    --repeat N               run the selection N times, one round after the other, 1 to 1000000
    --until-fail             with --repeat, start no further run after the first failure
    --durations FILE         start the checks FILE recorded as longest first (unrecorded ones
                             before them), then record this run's durations there; not with
                             --shuffle

reporting:
    --list                   list the selected checks instead of running them
    --format pretty|terse|json|junit
                             report one line per check, one character per check, JSON lines, or
                             one JUnit XML document at the end
    --junit PATH             also write a JUnit XML document of the run to PATH
    --trace PATH             also write the run's timeline to PATH as trace-event JSON, one track
                             per worker thread or child slot, one slice per attempt of a check
    --annotations github|none
                             print a CI workflow annotation after each failure (default: github
                             when GITHUB_ACTIONS is 'true' and the format pretty or terse)
    -q, --quiet              the same as --format terse
    --show-output            show the captured output of passing checks too
    --color auto|always|never
                             colour the report (auto: on a terminal unless NO_COLOR is set or
                             TERM is dumb)
    --report-time            show how long each check took
    --slowest N              list the N slowest checks at the end, 1 to 1000000
    -h, --help               print this help

environment:
    NO_COLOR                 when not empty, no colour under --color auto
    CLICOLOR_FORCE           set, not 0: --color auto colours even a pipe
    FORCE_COLOR              the same (NO_COLOR wins over both)
    TERM                     'dumb': no colour under --color auto
    TEST_TOTAL_SHARDS        with TEST_SHARD_INDEX, run one shard of the selection (as --partition
    TEST_SHARD_INDEX         TEST_SHARD_INDEX+1/TEST_TOTAL_SHARDS unless --partition is given)
    TEST_SHARD_STATUS_FILE   touched to say the runner knows the sharding variables
    GITHUB_ACTIONS           'true': CI annotations unless --annotations none
    GITHUB_WORKSPACE         with it, annotation paths below it are relative
    HARNESS_ANNOTATION_ROOT  makes them relative to this directory instead
    XML_OUTPUT_FILE          also write the JUnit XML document of the run there
    TEST_PREMATURE_EXIT_FILE touched at the start and removed when the run ends as it should
    TEST_TMPDIR              where the runner's temporary files go

exit status: 0 when every selected check passed, 101 when one failed or the command line was rejected.
)";
    return text;
}

} // namespace harness::detail
