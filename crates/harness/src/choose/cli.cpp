#include "choose/cli.hpp"

#include "report/attempts.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <vector>

namespace harness::detail {

namespace {

using Applied = std::expected<void, std::string>;

std::unexpected<std::string> invalid_value(std::string_view value, std::string_view option,
                                           std::string_view expected) {
    return std::unexpected("invalid value " + quoted(value) + " for " + quoted(option) + ": expected " +
                           std::string(expected));
}

/// Reads all of `text` as a decimal number; the error is `result_out_of_range` for a well-formed number
/// that does not fit.
template <typename Number>
std::expected<Number, std::errc> parse_number(std::string_view text) {
    Number number{};
    const char* const last = text.data() + text.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to `last`, no terminator
    const auto [end, error] = std::from_chars(text.data(), last, number);
    if (error != std::errc{}) {
        return std::unexpected(
            error == std::errc::result_out_of_range && end == last ? error : std::errc::invalid_argument);
    }
    if (end != last) {
        return std::unexpected(std::errc::invalid_argument);
    }
    return number;
}

/// Reads all of `text` as a whole number from `lowest` (0 or 1) to `highest`; the error is what was expected
/// instead: `a positive integer` (or `a non-negative integer` from 0), or `at most HIGHEST`.
template <typename Number>
std::expected<Number, std::string> number_in_range(std::string_view text, Number lowest, Number highest) {
    const std::string kind = lowest == 0 ? "a non-negative integer" : "a positive integer";
    const std::string too_large = "at most " + std::to_string(highest);
    const auto number = parse_number<Number>(text);
    if (!number) {
        return std::unexpected(number.error() == std::errc::result_out_of_range ? too_large : kind);
    }
    if (*number < lowest) {
        return std::unexpected(kind);
    }
    if (*number > highest) {
        return std::unexpected(too_large);
    }
    return *number;
}

/// Reads all of `text` as a limit in seconds with up to three decimals (`2`, `0.25`) or in milliseconds
/// (`250ms`), from one millisecond to `max_limit`; a trailing `s` is allowed on seconds.
std::expected<std::chrono::milliseconds, std::string> limit_in_range(std::string_view text) {
    const std::string expected =
        "seconds such as 2 or 0.25, or milliseconds such as 250ms, from 1ms to " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(max_limit).count()) + " s";
    std::uint64_t milliseconds = 0;
    if (text.ends_with("ms")) {
        const auto number = parse_number<std::uint64_t>(text.substr(0, text.size() - 2));
        if (!number) {
            return std::unexpected(expected);
        }
        milliseconds = *number;
    } else {
        if (text.ends_with('s')) {
            text.remove_suffix(1);
        }
        const std::size_t point = text.find('.');
        const std::string_view whole = text.substr(0, point);
        const std::string_view decimals = point == std::string_view::npos ? "" : text.substr(point + 1);
        const auto seconds = parse_number<std::uint64_t>(whole);
        if (!seconds || decimals.size() > 3 || (point != std::string_view::npos && decimals.empty()) ||
            *seconds > static_cast<std::uint64_t>(max_limit.count()) / 1000) {
            return std::unexpected(expected);
        }
        std::uint64_t thousandths = 0;
        if (!decimals.empty()) {
            const auto digits = parse_number<std::uint64_t>(decimals);
            if (!digits) {
                return std::unexpected(expected);
            }
            thousandths = *digits;
            for (std::size_t place = decimals.size(); place < 3; ++place) {
                thousandths *= 10;
            }
        }
        milliseconds = *seconds * 1000 + thousandths;
    }
    if (milliseconds < 1 || milliseconds > static_cast<std::uint64_t>(max_limit.count())) {
        return std::unexpected(expected);
    }
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

Applied set_test_threads(Options& options, std::string_view value, std::string_view option) {
    const auto number = number_in_range<unsigned>(value, 1, max_test_threads);
    if (!number) {
        return invalid_value(value, option, number.error());
    }
    options.test_threads = *number;
    return {};
}

Applied set_timeout(Options& options, std::string_view value, std::string_view option) {
    const auto limit = limit_in_range(value);
    if (!limit) {
        return invalid_value(value, option, limit.error());
    }
    options.timeout = *limit;
    return {};
}

Applied set_max_fail(Options& options, std::string_view value, std::string_view option) {
    const auto number = number_in_range<std::size_t>(value, 1, max_fail_limit);
    if (!number) {
        return invalid_value(value, option, number.error());
    }
    options.max_fail = *number;
    return {};
}

Applied set_retries(Options& options, std::string_view value, std::string_view option) {
    const auto number = number_in_range<unsigned>(value, 0, max_retries);
    if (!number) {
        return invalid_value(value, option, number.error());
    }
    options.retries = *number;
    return {};
}

Applied set_repeat(Options& options, std::string_view value, std::string_view option) {
    const auto number = number_in_range<unsigned>(value, 1, max_repeat);
    if (!number) {
        return invalid_value(value, option, number.error());
    }
    options.repeat = *number;
    return {};
}

Applied set_flaky_result(Options& options, std::string_view value, std::string_view option) {
    if (value == "pass") {
        options.flaky_fails = false;
    } else if (value == "fail") {
        options.flaky_fails = true;
    } else {
        return invalid_value(value, option, "'pass' or 'fail'");
    }
    return {};
}

Applied set_slow(Options& options, std::string_view value, std::string_view option) {
    const auto limit = limit_in_range(value);
    if (!limit) {
        return invalid_value(value, option, limit.error());
    }
    options.slow = *limit;
    return {};
}

Applied set_slowest(Options& options, std::string_view value, std::string_view option) {
    const auto number = number_in_range<std::size_t>(value, 1, max_slowest);
    if (!number) {
        return invalid_value(value, option, number.error());
    }
    options.slowest = *number;
    return {};
}

Applied set_capture_limit(Options& options, std::string_view value, std::string_view option) {
    const auto bytes = parse_number<std::size_t>(value);
    if (!bytes || *bytes == 0) {
        return invalid_value(value, option, "a positive number of bytes");
    }
    options.capture_limit = *bytes;
    return {};
}

Applied set_shuffle_seed(Options& options, std::string_view value, std::string_view option) {
    const auto seed = parse_number<std::uint64_t>(value);
    if (!seed) {
        return invalid_value(value, option, "an unsigned 64-bit integer");
    }
    options.shuffle = true;
    options.shuffle_seed = *seed;
    return {};
}

Applied add_skip(Options& options, std::string_view value, std::string_view option) {
    if (value.empty()) {
        return invalid_value(value, option, "a non-empty text");
    }
    options.skips.push_back(value);
    return {};
}

Applied set_color(Options& options, std::string_view value, std::string_view option) {
    if (value == "auto") {
        options.color = ColorChoice::Auto;
    } else if (value == "always") {
        options.color = ColorChoice::Always;
    } else if (value == "never") {
        options.color = ColorChoice::Never;
    } else {
        return invalid_value(value, option, "'auto', 'always' or 'never'");
    }
    return {};
}

Applied set_format(Options& options, std::string_view value, std::string_view option) {
    if (value == "pretty") {
        options.format = Format::Pretty;
    } else if (value == "terse") {
        options.format = Format::Terse;
    } else if (value == "json") {
        options.format = Format::Json;
    } else if (value == "junit") {
        options.format = Format::Junit;
    } else {
        return invalid_value(value, option, "'pretty', 'terse', 'json' or 'junit'");
    }
    return {};
}

Applied set_junit(Options& options, std::string_view value, std::string_view option) {
    if (value.empty()) {
        return invalid_value(value, option, "a file path");
    }
    options.junit_file = value;
    return {};
}

Applied set_durations(Options& options, std::string_view value, std::string_view option) {
    if (value.empty()) {
        return invalid_value(value, option, "a file path");
    }
    options.durations_file = value;
    return {};
}

Applied set_trace(Options& options, std::string_view value, std::string_view option) {
    if (value.empty()) {
        return invalid_value(value, option, "a file path");
    }
    options.trace_file = value;
    return {};
}

Applied set_annotations(Options& options, std::string_view value, std::string_view option) {
    if (value == "github") {
        options.annotations = true;
    } else if (value == "none") {
        options.annotations = false;
    } else {
        return invalid_value(value, option, "'github' or 'none'");
    }
    return {};
}

/// Reads `K/N` (1 <= K <= N) as a partition, or returns why it is none.
std::expected<Partition, std::string> parse_partition(std::string_view text) {
    constexpr std::string_view expected = "K/N with 1 <= K <= N";
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::unexpected(std::string(expected));
    }
    const auto index = parse_number<std::uint64_t>(text.substr(0, slash));
    const auto count = parse_number<std::uint64_t>(text.substr(slash + 1));
    if (!index || !count || *index == 0 || *index > *count) {
        return std::unexpected(std::string(expected));
    }
    return Partition{.index = *index, .count = *count};
}

Applied set_partition(Options& options, std::string_view value, std::string_view option) {
    const auto partition = parse_partition(value);
    if (!partition) {
        return invalid_value(value, option, partition.error());
    }
    options.partition = *partition;
    return {};
}

Applied set_no_tests(Options& options, std::string_view value, std::string_view option) {
    if (value == "pass") {
        options.no_tests = NoTests::Pass;
    } else if (value == "fail") {
        options.no_tests = NoTests::Fail;
    } else {
        return invalid_value(value, option, "'pass' or 'fail'");
    }
    return {};
}

/// The flags a command line sets, with the few facts that only the whole line can judge.
struct Seen {
    bool ignored = false;
    bool include_ignored = false;
    bool quiet = false;
    bool format = false;
    bool fail_fast = false;
    std::vector<std::string_view> valued;
};

using Flag = void (*)(Options&, Seen&);
using Valued = Applied (*)(Options&, std::string_view value, std::string_view option);

struct FlagOption {
    std::string_view name;
    Flag apply;
};

struct ValuedOption {
    std::string_view name;
    Valued apply;
    /// Whether the option may be given more than once; a repeated setting is rejected, since one of the
    /// values would be dropped unseen.
    bool repeatable = false;
    /// The option whose setting this one is another spelling of, counted as that one when repeated.
    std::string_view same_as = {};
};

constexpr std::array flag_options{
    FlagOption{.name = "--exact", .apply = [](Options& o, Seen&) { o.exact = true; }},
    FlagOption{.name = "--ignored",
               .apply =
                   [](Options& o, Seen& s) {
                       o.ignored = IgnoredMode::Only;
                       s.ignored = true;
                   }},
    FlagOption{.name = "--include-ignored",
               .apply =
                   [](Options& o, Seen& s) {
                       o.ignored = IgnoredMode::Include;
                       s.include_ignored = true;
                   }},
    FlagOption{.name = "--list", .apply = [](Options& o, Seen&) { o.list = true; }},
    FlagOption{.name = "--nocapture", .apply = [](Options& o, Seen&) { o.capture = false; }},
    FlagOption{.name = "--no-capture", .apply = [](Options& o, Seen&) { o.capture = false; }},
    FlagOption{.name = "--show-output", .apply = [](Options& o, Seen&) { o.show_output = true; }},
    FlagOption{.name = "--report-time", .apply = [](Options& o, Seen&) { o.report_time = true; }},
    FlagOption{.name = "--shuffle", .apply = [](Options& o, Seen&) { o.shuffle = true; }},
    FlagOption{.name = "--isolate", .apply = [](Options& o, Seen&) { o.isolate = true; }},
    FlagOption{.name = "--fail-fast", .apply = [](Options&, Seen& s) { s.fail_fast = true; }},
    FlagOption{.name = "--until-fail", .apply = [](Options& o, Seen&) { o.until_fail = true; }},
    FlagOption{.name = "-q", .apply = [](Options&, Seen& s) { s.quiet = true; }},
    FlagOption{.name = "--quiet", .apply = [](Options&, Seen& s) { s.quiet = true; }},
    FlagOption{.name = "-h", .apply = [](Options& o, Seen&) { o.help = true; }},
    FlagOption{.name = "--help", .apply = [](Options& o, Seen&) { o.help = true; }},
};

constexpr std::array valued_options{
    ValuedOption{.name = "--skip", .apply = &add_skip, .repeatable = true},
    ValuedOption{.name = "--test-threads", .apply = &set_test_threads},
    ValuedOption{.name = "-j", .apply = &set_test_threads, .same_as = "--test-threads"},
    ValuedOption{.name = "--color", .apply = &set_color},
    ValuedOption{.name = "--format", .apply = &set_format},
    ValuedOption{.name = "--shuffle-seed", .apply = &set_shuffle_seed},
    ValuedOption{.name = "--no-tests", .apply = &set_no_tests},
    ValuedOption{.name = "--timeout", .apply = &set_timeout},
    ValuedOption{.name = "--capture-limit", .apply = &set_capture_limit},
    ValuedOption{.name = "--junit", .apply = &set_junit},
    ValuedOption{.name = "--durations", .apply = &set_durations},
    ValuedOption{.name = "--trace", .apply = &set_trace},
    ValuedOption{.name = "--annotations", .apply = &set_annotations},
    ValuedOption{.name = "--partition", .apply = &set_partition},
    ValuedOption{.name = "--max-fail", .apply = &set_max_fail},
    ValuedOption{.name = "--retries", .apply = &set_retries},
    ValuedOption{.name = "--repeat", .apply = &set_repeat},
    ValuedOption{.name = "--slow", .apply = &set_slow},
    ValuedOption{.name = "--slowest", .apply = &set_slowest},
    ValuedOption{.name = "--flaky-result", .apply = &set_flaky_result},
    ValuedOption{.name = "--find-interference",
                 .apply = [](Options& o, std::string_view value, std::string_view) -> Applied {
                     o.find_interference = value;
                     return {};
                 }},
};

template <typename Option, std::size_t Size>
const Option* find_option(const std::array<Option, Size>& options, std::string_view name) {
    const auto* const found = std::ranges::find(options, name, &Option::name);
    return found == options.end() ? nullptr : &*found;
}

} // namespace

std::expected<Options, std::string> parse_command_line(std::span<const char* const> arguments) {
    Options options;
    Seen seen;
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || argument.size() < 2 || argument.front() != '-') {
            if (argument.empty()) {
                return std::unexpected("invalid filter '': expected a non-empty text");
            }
            options.filters.push_back(argument);
            continue;
        }
        // Only long options take the `--name=value` spelling; a short one is matched whole.
        const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
        const std::string_view name = argument.substr(0, equals);
        if (const FlagOption* flag = find_option(flag_options, name)) {
            if (equals != std::string_view::npos) {
                return std::unexpected("unexpected value " + quoted(argument.substr(equals + 1)) + " for " +
                                       quoted(name) + ": it takes none");
            }
            flag->apply(options, seen);
            continue;
        }
        const ValuedOption* valued = find_option(valued_options, name);
        if (valued == nullptr) {
            // `--=x` has no name before its `=`: naming what was given beats naming the separator `--`.
            return std::unexpected("unknown option " + quoted(name == "--" ? argument : name));
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        } else {
            return std::unexpected("missing value for " + quoted(name));
        }
        if (!valued->repeatable) {
            const std::string_view setting = valued->same_as.empty() ? valued->name : valued->same_as;
            if (std::ranges::find(seen.valued, setting) != seen.valued.end()) {
                return std::unexpected(quoted(setting) + " given more than once");
            }
            seen.valued.push_back(setting);
        }
        if (auto applied = valued->apply(options, value, name); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
        seen.format = seen.format || name == "--format";
    }
    if (seen.ignored && seen.include_ignored) {
        return std::unexpected("'--ignored' conflicts with '--include-ignored'");
    }
    if (options.durations_file && options.shuffle) {
        return std::unexpected("'--durations' conflicts with '--shuffle' and '--shuffle-seed'");
    }
    if (seen.fail_fast) {
        if (options.max_fail) {
            return std::unexpected("'--fail-fast' conflicts with '--max-fail'");
        }
        options.max_fail = 1;
    }
    if (options.until_fail && std::ranges::find(seen.valued, "--repeat") == seen.valued.end()) {
        return std::unexpected("'--until-fail' needs '--repeat'");
    }
    // An explicit `--format` outranks `--quiet`, whatever their order.
    if (seen.quiet && !seen.format) {
        options.format = Format::Terse;
    }
    return options;
}

} // namespace harness::detail
