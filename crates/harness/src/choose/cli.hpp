#pragma once

#include "report/format.hpp"
#include "text/output_bound.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harness::detail {

/// Which checks the ignore mark keeps from running.
enum class IgnoredMode : std::uint8_t {
    Report,  ///< Ignored checks are selected but reported as ignored without running.
    Only,    ///< Only ignored checks are selected, and they run.
    Include, ///< All checks are selected, and ignored ones run too.
};

/// What an empty selection means for the exit status.
enum class NoTests : std::uint8_t { Pass, Fail };

/// How long a check runs before the runner names it, without `--slow`.
inline constexpr std::chrono::milliseconds default_slow = std::chrono::seconds(60);

/// The largest values of `--test-threads`, `--timeout` and `--slow` (a day), `--slowest`, `--repeat` and
/// `--max-fail`.
inline constexpr unsigned max_test_threads = 1024;
inline constexpr std::chrono::milliseconds max_limit = std::chrono::hours(24);
inline constexpr std::size_t max_slowest = 1'000'000;
inline constexpr unsigned max_repeat = 1'000'000;
inline constexpr std::size_t max_fail_limit = 1'000'000'000;

/// One of `count` stable slices of a selection: the checks at the positions `index - 1`, `index - 1 + count`,
/// ... of the selection after filtering, counting `index` from 1.
struct Partition {
    std::uint64_t index = 1;
    std::uint64_t count = 1;
};

/// Everything the command line asks of a run, each field set by its option's row in cli.cpp (whose help
/// line says what it does); an absent value is an option not given. Texts view the argument strings.
struct Options {
    std::vector<std::string_view> filters;
    std::vector<std::string_view> skips;
    std::vector<std::string_view> tags;
    std::vector<std::string_view> skip_tags;
    /// The arguments after a second `--`, which are the program's own.
    std::vector<std::string_view> program_arguments;
    bool exact = false;
    IgnoredMode ignored = IgnoredMode::Report;
    bool list = false;
    std::optional<unsigned> test_threads;
    bool capture = true;
    bool show_output = false;
    ColorChoice color = ColorChoice::Auto;
    Format format = Format::Pretty;
    bool report_time = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    NoTests no_tests = NoTests::Pass;
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds slow = default_slow;
    std::optional<std::size_t> slowest;
    std::size_t capture_limit = default_capture_limit;
    bool isolate = false;
    std::optional<std::string_view> junit_file;
    std::optional<std::string_view> durations_file;
    std::optional<std::string_view> trace_file;
    std::optional<bool> annotations;
    std::optional<Partition> partition;
    /// `--max-fail N`, or 1 for `--fail-fast`.
    std::optional<std::size_t> max_fail;
    unsigned repeat = 1;
    bool until_fail = false;
    unsigned retries = 0;
    /// Whether a check that passes only after failed attempts fails the run (`--flaky-result fail`).
    bool flaky_fails = false;
    std::optional<std::string_view> find_interference;
    bool help = false;
};

/// Looks an environment variable up (`std::getenv`): its value, or null.
using Environment = const char* (*)(const char* name);

/// Parses the arguments after the program name, with the variables of `environment` (none when null) for
/// the options the arguments leave unset, or returns the one-line reason they are rejected.
[[nodiscard]] std::expected<Options, std::string> parse_command_line(std::span<const char* const> arguments,
                                                                     Environment environment = nullptr);

/// Reads all of `text` as a decimal number that fits, or nothing.
[[nodiscard]] std::optional<std::uint64_t> decimal_number(std::string_view text);

/// Returns the `--help` text for the program started as `program`.
[[nodiscard]] std::string help_text(std::string_view program);

} // namespace harness::detail
