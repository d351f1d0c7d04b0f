// Runs the integration executable, its fault variants and the cell breach fixture as child processes and
// compares their exit status and output lines with what they must print.
#include "harness/harness.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view integration_source = "crates/app/tests/dashboard_edit_integration_tests.cpp";
constexpr std::string_view note_check =
    "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client";
constexpr std::string_view summary_check = "recipient_summary_data_flows_from_client_trait_to_app_layer";

struct Run {
    int status = -1;
    std::vector<std::string> lines;
};

std::string error_text(int error) {
    return std::generic_category().message(error);
}

// Closes a descriptor on every way out of the function that opened it.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close_now(); }
    [[nodiscard]] int get() const noexcept { return fd_; }
    void close_now() noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    while (!text.empty()) {
        const std::size_t end = text.find(' ');
        words.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return words;
}

// Runs `program` with `arguments`, its standard output and error joined, and waits for it to end.
Run run_program(const std::string& program, const std::vector<std::string>& arguments) {
    std::array<int, 2> ends{};
    // Close-on-exec keeps a child started meanwhile by another thread from holding the pipe open.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        harness::fail("cannot create a pipe: " + error_text(errno));
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writing.get(), STDERR_FILENO);
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writing.close_now();
    if (spawned != 0) {
        harness::fail("cannot start '" + program + "': " + error_text(spawned));
    }

    std::string output;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(reading.get(), buffer.data(), buffer.size());
        if (count == 0 || (count < 0 && errno != EINTR)) {
            break;
        }
        if (count > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) {
        harness::fail("'" + program + "' did not exit normally (status " + std::to_string(status) + "):\n" +
                      output);
    }
    return {.status = WEXITSTATUS(status), .lines = split_lines(output)};
}

bool is_result_line(const std::string& line) {
    return line.starts_with("test ") && !line.starts_with("test result: ");
}

// The lines that state what ran and how it ended, with the duration masked and each run of result lines
// in name order, since checks on several threads finish in any order.
std::vector<std::string> outcome_lines(const std::vector<std::string>& lines) {
    constexpr std::string_view duration_mark = "; finished in ";
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.starts_with("test result: ")) {
            const std::size_t mark = line.find(duration_mark);
            kept.push_back(
                mark == std::string::npos ? line : line.substr(0, mark + duration_mark.size()) + "<time>");
        } else if (line.starts_with("test ") || line.starts_with("running ") || line.starts_with("error: ")) {
            kept.push_back(line);
        }
    }
    for (auto first = kept.begin(); first != kept.end();) {
        first = std::find_if(first, kept.end(), is_result_line);
        const auto last = std::find_if_not(first, kept.end(), is_result_line);
        std::sort(first, last);
        first = last;
    }
    return kept;
}

// Returns the lines of the failure block of `check`, from the line after its header to the blank line
// that ends it.
std::vector<std::string> failure_block(const std::vector<std::string>& lines, std::string_view check) {
    const std::string header = "---- " + std::string(check) + " stdout ----";
    const auto start = std::find(lines.begin(), lines.end(), header);
    harness::assert_true(start != lines.end(), "no failure block for " + std::string(check));
    const auto end = std::find(start + 1, lines.end(), std::string());
    return {start + 1, end};
}

bool is_number(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns `line` with its leading `file:line:column: ` location replaced by `file:<at>: `, or unchanged
// when it has none.
std::string masked_location(const std::string& line, std::string_view file) {
    if (!line.starts_with(std::string(file) + ":")) {
        return line;
    }
    const std::string_view rest = std::string_view(line).substr(file.size() + 1);
    const std::size_t line_end = rest.find(':');
    const std::size_t column_end = rest.find(": ", line_end + 1);
    if (line_end == std::string_view::npos || column_end == std::string_view::npos ||
        !is_number(rest.substr(0, line_end)) ||
        !is_number(rest.substr(line_end + 1, column_end - line_end - 1))) {
        return line;
    }
    return std::string(file) + ":<at>" + std::string(rest.substr(column_end));
}

// Asserts that the failure block of `check` opens with `expected`: its report located in `file`, then the
// rest of `expected`, line for line. Further lines (notes on where texts differ) are the assertions' own.
void assert_report(const std::vector<std::string>& lines, std::string_view check, std::string_view file,
                   std::string_view expected) {
    const std::vector<std::string> block = failure_block(lines, check);
    std::vector<std::string> wanted = split_lines(expected);
    wanted.front() = std::string(file) + ":<at>: " + wanted.front();
    std::vector<std::string> seen;
    for (std::size_t index = 0; index < block.size() && index < wanted.size(); ++index) {
        seen.push_back(masked_location(block[index], file));
    }
    harness::assert_eq(seen, wanted, "failure report of " + std::string(check));
}

std::string result_line(std::string_view check, std::string_view verdict) {
    return "test " + std::string(check) + " ... " + std::string(verdict);
}

// One run of the real executable: its command line, exit status and outcome lines (result lines in name
// order, durations as `<time>`).
struct CommandLineCase {
    std::string_view name;
    std::string_view arguments;
    int status;
    std::string_view outcome;
};

constexpr std::string_view both_pass =
    "running 2 tests\n"
    "test note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_"
    "to_client ... ok\n"
    "test recipient_summary_data_flows_from_client_trait_to_app_layer ... ok\n"
    "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
    "out; finished in <time>";

constexpr std::array command_line_cases = {
    CommandLineCase{.name = "no_arguments_runs_both_checks_and_passes",
                    .arguments = "",
                    .status = harness::exit_success,
                    .outcome = both_pass},
    CommandLineCase{.name = "two_threads_run_both_checks_at_once_and_pass",
                    .arguments = "--test-threads 2",
                    .status = harness::exit_success,
                    .outcome = both_pass},
    CommandLineCase{.name = "a_filter_in_one_name_only_runs_that_check",
                    .arguments = "recipient_summary",
                    .status = harness::exit_success,
                    .outcome = "running 1 test\n"
                               "test recipient_summary_data_flows_from_client_trait_to_app_layer ... ok\n"
                               "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out; "
                               "finished in <time>"},
    CommandLineCase{.name = "ignored_only_runs_no_check_and_passes",
                    .arguments = "--ignored",
                    .status = harness::exit_success,
                    .outcome = "running 0 tests\n"
                               "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 2 filtered out; "
                               "finished in <time>"},
    CommandLineCase{.name = "a_rejected_option_runs_nothing_and_fails",
                    .arguments = "--bogus",
                    .status = harness::exit_failure,
                    .outcome = "error: unknown option '--bogus'"},
};

template <std::size_t Index>
void run_command_line_case() {
    constexpr CommandLineCase test = command_line_cases[Index];
    const Run run = run_program(INTEGRATION_EXECUTABLE, split_words(test.arguments));
    harness::assert_eq(outcome_lines(run.lines), split_lines(test.outcome), "outcome lines");
    harness::assert_eq(run.status, test.status, "exit status");
}

// One fault variant: the unchanged scenarios linked with the faulty source that `variant` names
// (`replaced.fault`), the check that must fail and its failure report after the location.
struct FaultCase {
    std::string_view variant;
    std::string_view failing;
    std::string_view report;
};

constexpr std::array fault_cases = {
    FaultCase{.variant = "dashboard.begin_leaves_idle",
              .failing = note_check,
              .report =
                  "assertion `left == right` failed: state should be EditingNote after begin_note_edit\n"
                  "  left: Idle\n"
                  " right: EditingNote"},
    FaultCase{.variant = "dashboard.saving_not_marked",
              .failing = note_check,
              .report = "assertion `left == right` failed: state should be Saving before dispatch\n"
                        "  left: EditingNote\n"
                        " right: Saving"},
    FaultCase{.variant = "command.no_success",
              .failing = note_check,
              .report = "assertion failed: SaveNote dispatch should succeed"},
    FaultCase{.variant = "dashboard.complete_keeps_saving",
              .failing = note_check,
              .report = "assertion `left == right` failed: state should be Idle after mark_save_complete\n"
                        "  left: Saving\n"
                        " right: Idle"},
    FaultCase{.variant = "dashboard.error_text_left",
              .failing = note_check,
              .report = "assertion `left == right` failed: no error after successful save\n"
                        "  left: some(\"\")\n"
                        " right: std::nullopt"},
    FaultCase{.variant = "mock_client.save_note_twice",
              .failing = note_check,
              .report = "assertion `left == right` failed: exactly one save_note call\n"
                        "  left: 2\n"
                        " right: 1"},
    FaultCase{.variant = "command.swapped_arguments",
              .failing = note_check,
              .report = "assertion `left == right` failed: correct package_id forwarded\n"
                        "  left: \"Important delivery note\"\n"
                        " right: \"pkg-1\""},
    FaultCase{.variant = "mock_client.note_case_changed",
              .failing = note_check,
              .report = "assertion `left == right` failed: exact note content forwarded\n"
                        "  left: \"important delivery note\"\n"
                        " right: \"Important delivery note\""},
    FaultCase{.variant = "mock_client.never_served",
              .failing = summary_check,
              .report = "assertion failed: summary should be returned for known recipient"},
    FaultCase{.variant = "mock_client.id_truncated",
              .failing = summary_check,
              .report = "assertion `left == right` failed\n"
                        "  left: \"r-\"\n"
                        " right: \"r-1\""},
    FaultCase{.variant = "mock_client.items_reordered",
              .failing = summary_check,
              .report = "assertion `left == right` failed: all items in possession\n"
                        "  left: [\"Poster\", \"Hoodie\"]\n"
                        " right: [\"Hoodie\", \"Poster\"]"},
    FaultCase{.variant = "mock_client.date_absent",
              .failing = summary_check,
              .report = "assertion `left == right` failed: last shipment date present\n"
                        "  left: std::nullopt\n"
                        " right: some(\"2026-02-15\")"},
    FaultCase{.variant = "mock_client.products_extra_empty",
              .failing = summary_check,
              .report = "assertion `left == right` failed: products received in last shipment\n"
                        "  left: [\"Hoodie\", \"\"]\n"
                        " right: [\"Hoodie\"]"},
    FaultCase{.variant = "mock_client.status_emptied",
              .failing = summary_check,
              .report = "assertion `left == right` failed: last status update present\n"
                        "  left: some(\"\")\n"
                        " right: some(\"In Transit\")"},
    FaultCase{.variant = "mock_client.served_for_any_id",
              .failing = summary_check,
              .report = "assertion failed: unknown recipient should return None"},
};

std::string variant_executable(std::string_view variant) {
    std::string name = "dashboard_edit_fault_" + std::string(variant);
    std::replace(name.begin(), name.end(), '.', '_');
    return std::string(FAULT_VARIANT_DIR) + "/" + name;
}

template <std::size_t Index>
void run_fault_case() {
    constexpr FaultCase test = fault_cases[Index];
    const std::string_view passing = test.failing == note_check ? summary_check : note_check;
    const Run run = run_program(variant_executable(test.variant), {});
    std::vector<std::string> outcome = {result_line(test.failing, "FAILED"), result_line(passing, "ok")};
    std::sort(outcome.begin(), outcome.end());
    outcome.insert(outcome.begin(), "running 2 tests");
    outcome.emplace_back("test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
                         "finished in <time>");
    harness::assert_eq(outcome_lines(run.lines), outcome, "outcome lines");
    assert_report(run.lines, test.failing, integration_source, test.report);
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

void every_built_fault_variant_has_a_case() {
    std::vector<std::string> built;
    for (const std::string& variant : split_words(FAULT_VARIANTS)) {
        built.push_back(variant);
    }
    std::vector<std::string> cased;
    for (const FaultCase& test : fault_cases) {
        cased.emplace_back(test.variant);
    }
    std::sort(built.begin(), built.end());
    std::sort(cased.begin(), cased.end());
    harness::assert_eq(cased, built, "fault cases against the variants the build makes");
}

void a_cell_breach_fails_its_own_check_alone() {
    constexpr std::string_view fixture_source = "crates/app/tests/mock_breach_fixture.cpp";
    const Run run = run_program(BREACH_FIXTURE, {});
    harness::assert_eq(outcome_lines(run.lines),
                       std::vector<std::string>{
                           "running 3 tests",
                           "test read_while_the_cell_is_written ... FAILED",
                           "test save_note_then_read_the_calls ... ok",
                           "test save_note_while_the_calls_are_read ... FAILED",
                           "test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 filtered out; "
                           "finished in <time>",
                       },
                       "outcome lines");
    assert_report(run.lines, "save_note_while_the_calls_are_read", "crates/app/tests/mock_client.cpp",
                  "cannot write 'save_note_calls' while it is read");
    assert_report(run.lines, "read_while_the_cell_is_written", fixture_source,
                  "cannot read 'value' while it is written");
    harness::assert_eq(run.status, harness::exit_failure, "exit status");
}

template <std::size_t... Index>
consteval auto command_line_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::Check{
        .name = command_line_cases[Index].name,
        .source_file = __FILE__,
        .start_line = 0,
        .start_column = 0,
        .end_line = 0,
        .end_column = 0,
        .kind = harness::Kind::Integration,
        .entry = harness::entry<&run_command_line_case<Index>>,
    }...};
}

template <std::size_t... Index>
consteval auto fault_checks(std::index_sequence<Index...> /*indices*/) {
    return std::array{harness::Check{
        .name = fault_cases[Index].variant,
        .source_file = __FILE__,
        .start_line = 0,
        .start_column = 0,
        .end_line = 0,
        .end_column = 0,
        .kind = harness::Kind::Integration,
        .entry = harness::entry<&run_fault_case<Index>>,
    }...};
}

template <std::size_t First, std::size_t Second, std::size_t Third>
consteval std::array<harness::Check, First + Second + Third>
joined(const std::array<harness::Check, First>& first, const std::array<harness::Check, Second>& second,
       const std::array<harness::Check, Third>& third) {
    std::array<harness::Check, First + Second + Third> all{};
    std::copy(first.begin(), first.end(), all.begin());
    std::copy(second.begin(), second.end(), all.begin() + First);
    std::copy(third.begin(), third.end(), all.begin() + First + Second);
    return all;
}

constexpr auto checks = joined(command_line_checks(std::make_index_sequence<command_line_cases.size()>{}),
                               fault_checks(std::make_index_sequence<fault_cases.size()>{}),
                               std::array{
                                   harness::check<&every_built_fault_variant_has_a_case>(
                                       "every_built_fault_variant_has_a_case", harness::Kind::Integration),
                                   harness::check<&a_cell_breach_fails_its_own_check_alone>(
                                       "a_cell_breach_fails_its_own_check_alone", harness::Kind::Integration),
                               });

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
