// The command-line parser on arbitrary arguments (the input split at NUL bytes): it accepts exactly the
// lines that a plain model of the documented grammar accepts, with the same options; a rejection is one
// line that a terminal cannot act on; an accepted line keeps its texts as views into the arguments, holds
// its limits, and means the same once written back in canonical spelling.
#include "choose/cli.hpp"
#include "fuzz_support.hpp"
#include "report/attempts.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness::detail::ColorChoice;
using harness::detail::Format;
using harness::detail::IgnoredMode;
using harness::detail::NoTests;
using harness::detail::Options;
using harness_fuzz::detail::require;

// Compares addresses, not characters: `text` must lie inside the buffer of one single argument, so
// a copy with equal content fails. The end test uses `<=`, so a view that reaches an argument's
// last character, or an empty view just past it, still counts.
bool inside_arguments(std::string_view text, const std::vector<std::string>& arguments) {
    return std::ranges::any_of(arguments, [&](const std::string& argument) {
        const char* const first = argument.data();
        return text.data() >= first && text.data() + text.size() <= first + argument.size();
    });
}

// Gives the spelling that `model_apply` reads back for the same enumerator; the two must change
// together.
std::string_view color_name(ColorChoice color) {
    switch (color) {
    case ColorChoice::Auto:
        return "auto";
    case ColorChoice::Always:
        return "always";
    case ColorChoice::Never:
        return "never";
    }
    // Reached only for a value that is none of the enumerators. The switch has no `default`, so a
    // compiler can warn when a new enumerator has no case.
    return "?";
}

std::string_view format_name(Format format) {
    switch (format) {
    case Format::Pretty:
        return "pretty";
    case Format::Terse:
        return "terse";
    case Format::Json:
        return "json";
    case Format::Junit:
        return "junit";
    }
    return "?";
}

/// Writes `options` back as one command line, each setting in a single spelling.
std::vector<std::string> canonical_arguments(const Options& options) {
    // The order matters at the end only: all settings come before the first `--`, the filters
    // between it and the second, and the program's arguments last.
    std::vector<std::string> out;
    const auto flag = [&](bool set, std::string_view name) {
        if (set) {
            out.emplace_back(name);
        }
    };
    flag(options.exact, "--exact");
    // The two modes exclude each other on one line, and `IgnoredMode::Report` is written as
    // neither flag.
    flag(options.ignored == IgnoredMode::Only, "--ignored");
    flag(options.ignored == IgnoredMode::Include, "--include-ignored");
    flag(options.list, "--list");
    flag(!options.capture, "--nocapture");
    flag(options.show_output, "--show-output");
    flag(options.report_time, "--report-time");
    // With a seed, `--shuffle-seed` below is enough, as it switches shuffling on by itself.
    flag(options.shuffle && !options.shuffle_seed, "--shuffle");
    flag(options.help, "--help");
    // `NoTests::Pass` is not written, so the round trip relies on it being what a line without the
    // option means.
    flag(options.no_tests == NoTests::Fail, "--no-tests=fail");
    flag(options.isolate, "--isolate");
    // The `=` form keeps name and value in one argument. A value may hold `=` itself: `a=b`
    // becomes `--skip=a=b`, which is split at the first `=` only.
    for (const std::string_view skip : options.skips) {
        out.push_back("--skip=" + std::string(skip));
    }
    for (const std::string_view tag : options.tags) {
        out.push_back("--tag=" + std::string(tag));
    }
    for (const std::string_view tag : options.skip_tags) {
        out.push_back("--skip-tag=" + std::string(tag));
    }
    if (options.find_interference) {
        out.push_back("--find-interference=" + std::string(*options.find_interference));
    }
    if (options.test_threads) {
        out.push_back("--test-threads=" + std::to_string(*options.test_threads));
    }
    if (options.shuffle_seed) {
        out.push_back("--shuffle-seed=" + std::to_string(*options.shuffle_seed));
    }
    // Whole milliseconds lose nothing, whatever spelling was read: `1.5s` is held as 1500 and
    // written as `--timeout=1500ms`.
    if (options.timeout) {
        out.push_back("--timeout=" + std::to_string(options.timeout->count()) + "ms");
    }
    // A line with `--fail-fast` also ends up here, as `--max-fail=1`; writing the flag as well
    // would make a line that the grammar rejects.
    if (options.max_fail) {
        out.push_back("--max-fail=" + std::to_string(*options.max_fail));
    }
    // Settings that are plain values rather than optionals carry no trace of whether they were
    // given, so they are written even when they hold their defaults.
    out.push_back("--retries=" + std::to_string(options.retries));
    out.push_back("--repeat=" + std::to_string(options.repeat));
    out.push_back("--slow=" + std::to_string(options.slow.count()) + "ms");
    if (options.slowest) {
        out.push_back("--slowest=" + std::to_string(*options.slowest));
    }
    // Valid only on a line that gives `--repeat`, which the unconditional `--repeat=` above
    // ensures.
    flag(options.until_fail, "--until-fail");
    out.push_back(options.flaky_fails ? "--flaky-result=fail" : "--flaky-result=pass");
    out.push_back("--capture-limit=" + std::to_string(options.capture_limit));
    if (options.junit_file) {
        out.push_back("--junit=" + std::string(*options.junit_file));
    }
    if (options.durations_file) {
        out.push_back("--durations=" + std::string(*options.durations_file));
    }
    if (options.trace_file) {
        out.push_back("--trace=" + std::string(*options.trace_file));
    }
    // Three states: unset writes nothing, while a set `false` has to be written as `none` to stay
    // distinct from unset.
    if (options.annotations) {
        out.push_back(*options.annotations ? "--annotations=github" : "--annotations=none");
    }
    if (options.partition) {
        out.push_back("--partition=" + std::to_string(options.partition->index) + "/" +
                      std::to_string(options.partition->count));
    }
    out.push_back("--color=" + std::string(color_name(options.color)));
    // `-q` is not written back; its effect is already in `format` and comes out as
    // `--format=terse`.
    out.push_back("--format=" + std::string(format_name(options.format)));
    // Written even without filters: it keeps a filter such as `--list` from being read as an
    // option, and the `--` before the program's arguments only counts as the second one if this
    // one is there.
    out.emplace_back("--");
    for (const std::string_view filter : options.filters) {
        out.emplace_back(filter);
    }
    if (!options.program_arguments.empty()) {
        out.emplace_back("--");
        // Copied untouched, including empty arguments and any further `--`, because nothing after
        // the second `--` is interpreted.
        out.insert(out.end(), options.program_arguments.begin(), options.program_arguments.end());
    }
    return out;
}

/// Reads `text` as a decimal number of at most `largest`, digit by digit: no sign, no prefix.
std::optional<std::uint64_t> model_number(std::string_view text, std::uint64_t largest) {
    // Without this test the loop below would not run and an empty text would read as 0.
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr std::uint64_t base = 10;
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        const auto next = static_cast<std::uint64_t>(digit - '0');
        // Tests before multiplying, so that `value` cannot overflow even when `largest` is the
        // type's maximum. With `largest` 25 and `value` 2, the digit 5 passes, as (25 - 5) / 10 is
        // 2, but the digit 6 fails, as (25 - 6) / 10 is 1. The subtraction needs a `largest` no
        // smaller than the digit, so callers should pass at least 9. Leading zeros are accepted.
        if (value > (largest - next) / base) {
            return std::nullopt;
        }
        value = value * base + next;
    }
    return value;
}

/// Reads `text` as a limit: whole seconds with up to three decimals and an optional `s`, or milliseconds
/// with `ms`, from one millisecond to a day.
std::optional<std::chrono::milliseconds> model_limit(std::string_view text) {
    const auto most = static_cast<std::uint64_t>(harness::detail::max_limit.count());
    std::optional<std::uint64_t> milliseconds;
    // Has to be tested before the plain `s`, since `500ms` ends with `s` too and would then fail
    // on its `m`. Milliseconds take no decimals: `model_number` refuses the point in `1.5ms`.
    if (text.ends_with("ms")) {
        milliseconds = model_number(text.substr(0, text.size() - 2), most);
    } else {
        if (text.ends_with('s')) {
            text.remove_suffix(1);
        }
        const std::size_t point = text.find('.');
        // Without a point, `find` returns `npos` and `substr` takes the whole text. The bound of
        // `most / 1000` keeps the multiplication below from overflowing. An empty whole part, as
        // in `.5`, is refused.
        const auto whole = model_number(text.substr(0, point), most / 1000);
        if (!whole) {
            return std::nullopt;
        }
        std::uint64_t thousandths = 0;
        if (point != std::string_view::npos) {
            const std::string_view decimals = text.substr(point + 1);
            if (decimals.empty() || decimals.size() > 3) {
                return std::nullopt;
            }
            // Missing decimals count as zeros, so the result is in thousandths however many were
            // given: `1.5` reads 5, 0, 0 and gives 1500 ms, `0.05` reads 0, 5, 0 and gives 50 ms.
            for (std::size_t place = 0; place < 3; ++place) {
                const char digit = place < decimals.size() ? decimals[place] : '0';
                if (digit < '0' || digit > '9') {
                    return std::nullopt;
                }
                thousandths = thousandths * 10 + static_cast<std::uint64_t>(digit - '0');
            }
        }
        milliseconds = *whole * 1000 + thousandths;
    }
    // Still needed after the bounds above: `0` and `0.000` parse as numbers, and the largest whole
    // second plus some thousandths can exceed `most`.
    if (!milliseconds || *milliseconds == 0 || *milliseconds > most) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*milliseconds));
}

/// Applies the option `name` with `value` to `options`, or returns false when the value is not one it
/// takes; `name` is one of the options with a value.
bool model_apply(Options& options, std::string_view name, std::string_view value) {
    // Most branches store the value before judging it. That is harmless because `model_parse`
    // drops the whole `options` as soon as this returns false.
    if (name == "--skip") {
        options.skips.push_back(value);
        return !value.empty();
    }
    if (name == "--tag" || name == "--skip-tag") {
        (name == "--tag" ? options.tags : options.skip_tags).push_back(value);
        // One character outside this set rejects the tag, wherever it stands; a comma or a space,
        // for example.
        constexpr std::string_view allowed =
            "_-.:0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        return !value.empty() && value.find_first_not_of(allowed) == std::string_view::npos;
    }
    if (name == "--find-interference") {
        options.find_interference = value;
        return !value.empty();
    }
    if (name == "--test-threads" || name == "-j") {
        const auto threads = model_number(value, harness::detail::max_test_threads);
        options.test_threads =
            threads ? std::optional<unsigned>(static_cast<unsigned>(*threads)) : std::nullopt;
        // `model_number` accepts 0, so each count that must be positive excludes it separately,
        // here and in the branches below.
        return threads.has_value() && *threads > 0;
    }
    if (name == "--max-fail") {
        const auto count = model_number(value, harness::detail::max_fail_limit);
        options.max_fail =
            count ? std::optional<std::size_t>(static_cast<std::size_t>(*count)) : std::nullopt;
        return count.has_value() && *count > 0;
    }
    if (name == "--retries") {
        const auto count = model_number(value, harness::detail::max_retries);
        options.retries = count ? static_cast<unsigned>(*count) : 0;
        // Zero is a valid count here, unlike for `--max-fail` or `--repeat`.
        return count.has_value();
    }
    if (name == "--slow") {
        const auto limit = model_limit(value);
        options.slow = limit.value_or(std::chrono::milliseconds(0));
        // No test for zero is needed, as `model_limit` refuses it already.
        return limit.has_value();
    }
    if (name == "--slowest") {
        const auto count = model_number(value, harness::detail::max_slowest);
        options.slowest = count ? std::optional<std::size_t>(static_cast<std::size_t>(*count)) : std::nullopt;
        return count.has_value() && *count > 0;
    }
    if (name == "--repeat") {
        const auto count = model_number(value, harness::detail::max_repeat);
        options.repeat = count ? static_cast<unsigned>(*count) : 0;
        return count.has_value() && *count > 0;
    }
    if (name == "--flaky-result") {
        options.flaky_fails = value == "fail";
        return value == "pass" || value == "fail";
    }
    if (name == "--shuffle-seed") {
        options.shuffle_seed = model_number(value, std::numeric_limits<std::uint64_t>::max());
        // A seed implies shuffling even without `--shuffle`; `check_accepted` requires the same of
        // the real parser.
        options.shuffle = true;
        return options.shuffle_seed.has_value();
    }
    if (name == "--timeout") {
        options.timeout = model_limit(value);
        return options.timeout.has_value();
    }
    if (name == "--capture-limit") {
        const auto bytes = model_number(value, std::numeric_limits<std::size_t>::max());
        options.capture_limit = bytes ? static_cast<std::size_t>(*bytes) : 0;
        return bytes.has_value() && *bytes > 0;
    }
    if (name == "--color") {
        // The starting value stands for `auto` and also for an unknown word, which only the
        // returned false tells apart.
        options.color = ColorChoice::Auto;
        if (value == "always") {
            options.color = ColorChoice::Always;
        } else if (value == "never") {
            options.color = ColorChoice::Never;
        }
        return value == "auto" || value == "always" || value == "never";
    }
    if (name == "--format") {
        options.format = Format::Pretty;
        if (value == "terse") {
            options.format = Format::Terse;
        } else if (value == "json") {
            options.format = Format::Json;
        } else if (value == "junit") {
            options.format = Format::Junit;
        }
        return value == "pretty" || value == "terse" || value == "json" || value == "junit";
    }
    if (name == "--junit") {
        options.junit_file = value;
        return !value.empty();
    }
    if (name == "--durations") {
        options.durations_file = value;
        return !value.empty();
    }
    if (name == "--trace") {
        options.trace_file = value;
        return !value.empty();
    }
    if (name == "--annotations") {
        // `none` stores `false` instead of leaving the optional empty, so it differs from a line
        // without the option.
        options.annotations = value == "github";
        return value == "github" || value == "none";
    }
    if (name == "--partition") {
        // Splits at the first slash, so `1/3/2` leaves `3/2` as the count, which `model_number`
        // refuses.
        const std::size_t slash = value.find('/');
        if (slash == std::string_view::npos) {
            return false;
        }
        constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
        const auto index = model_number(value.substr(0, slash), largest);
        const auto count = model_number(value.substr(slash + 1), largest);
        // The index counts from 1: `2/3` is accepted, `0/3` and `4/3` are not. An index of at
        // least 1 that is no larger than the count also rules out a count of 0.
        if (!index || !count || *index == 0 || *index > *count) {
            return false;
        }
        options.partition = harness::detail::Partition{.index = *index, .count = *count};
        return true;
    }
    // Only `--no-tests` is left at this point. A name added to `valued` in `model_parse` without a
    // branch of its own above would be treated as `--no-tests`.
    options.no_tests = value == "fail" ? NoTests::Fail : NoTests::Pass;
    return value == "pass" || value == "fail";
}

/// Returns the options that the grammar in docs/runner/command-line.md gives `arguments`, or nothing for a
/// line it rejects.
std::optional<Options> model_parse(const std::vector<std::string>& arguments) {
    // Compared with the whole argument, so a flag with a value, such as `--list=x`, is not found
    // here and is rejected further down as an unknown name.
    constexpr std::array<std::string_view, 16> flags{
        "--exact",       "--ignored",     "--include-ignored", "--list",      "--nocapture", "--no-capture",
        "--show-output", "--report-time", "--shuffle",         "-q",          "--quiet",     "-h",
        "--help",        "--isolate",     "--fail-fast",       "--until-fail"};
    constexpr std::array<std::string_view, 23> valued{
        "--skip",    "--test-threads",  "--color",  "--format",    "--shuffle-seed",     "--no-tests",
        "--timeout", "--capture-limit", "--junit",  "--partition", "--max-fail",         "-j",
        "--retries", "--flaky-result",  "--repeat", "--slow",      "--slowest",          "--durations",
        "--trace",   "--annotations",   "--tag",    "--skip-tag",  "--find-interference"};
    const auto listed = [](const auto& names, std::string_view name) {
        return std::ranges::find(names, name) != names.end();
    };
    Options options;
    // The settings with a value seen so far. It serves to refuse duplicates, and after the loop to
    // tell a given `--repeat` or `--format` from a default.
    std::vector<std::string_view> given;
    bool ended = false;
    // These are collected apart from `options` because their meaning depends on the rest of the
    // line; judging them after the loop makes the order of arguments irrelevant.
    bool ignored = false;
    bool include_ignored = false;
    bool quiet = false;
    bool fail_fast = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        // Only the first `--` comes here. From then on an argument that starts with a dash is a
        // filter.
        if (!ended && argument == "--") {
            ended = true;
        } else if (argument == "--") {
            // A second `--` hands the rest to the program.
            options.program_arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                             arguments.end());
            break;
        } else if (ended || !argument.starts_with('-') || argument.size() == 1) {
            // An empty argument lands here because it does not start with a dash, and it rejects
            // the line. A lone `-` is an ordinary filter.
            if (argument.empty()) {
                return std::nullopt;
            }
            options.filters.push_back(argument);
        } else if (listed(flags, argument)) {
            // Each flag only ever switches its setting one way, so repeating a flag changes
            // nothing and is allowed.
            options.exact = options.exact || argument == "--exact";
            ignored = ignored || argument == "--ignored";
            include_ignored = include_ignored || argument == "--include-ignored";
            options.list = options.list || argument == "--list";
            options.capture = options.capture && argument != "--nocapture" && argument != "--no-capture";
            options.show_output = options.show_output || argument == "--show-output";
            options.report_time = options.report_time || argument == "--report-time";
            options.shuffle = options.shuffle || argument == "--shuffle";
            quiet = quiet || argument == "-q" || argument == "--quiet";
            options.help = options.help || argument == "-h" || argument == "--help";
            options.isolate = options.isolate || argument == "--isolate";
            fail_fast = fail_fast || argument == "--fail-fast";
            options.until_fail = options.until_fail || argument == "--until-fail";
        } else {
            // A long option's value may follow `=`, `-j`'s may follow it at once (`-j8`).
            const bool attached = argument.starts_with("-j") && argument.size() > 2;
            // `--skip=a=b` has its first `=` at 6, giving the name `--skip` and the value `a=b`.
            // For `-j8` the position is set to 1, so that `equals + 1` starts the value at the
            // `8`. In `-j=8` the value is therefore `=8`, which is no number. `npos` means that
            // the value is the next argument.
            const std::size_t equals =
                argument.starts_with("--") ? argument.find('=') : attached ? 1 : std::string_view::npos;
            const std::string_view name = argument.substr(0, attached ? 2 : equals);
            if (!listed(valued, name)) {
                return std::nullopt;
            }
            // Has to precede the `++at` below, which would otherwise read past the last argument.
            if (equals == std::string_view::npos && at + 1 == arguments.size()) {
                return std::nullopt;
            }
            // The next argument is taken whatever it looks like, and the loop then skips it:
            // `--skip --` skips the text `--` and does not end the options.
            const std::string_view value = equals == std::string_view::npos
                                               ? std::string_view(arguments[++at])
                                               : argument.substr(equals + 1);
            // `-j` is another spelling of `--test-threads`: together they set it twice.
            const std::string_view setting = name == "-j" ? std::string_view("--test-threads") : name;
            const bool repeatable = name == "--skip" || name == "--tag" || name == "--skip-tag";
            // A second setting is refused even when it repeats the same value, as in `-j4
            // --test-threads=4`.
            if (!repeatable && listed(given, setting)) {
                return std::nullopt;
            }
            given.push_back(setting);
            if (!model_apply(options, name, value)) {
                return std::nullopt;
            }
        }
    }
    if (ignored && include_ignored) {
        return std::nullopt;
    }
    // `shuffle` is also set by `--shuffle-seed`, so a seed conflicts with `--durations` just as
    // the flag does.
    if (options.durations_file && options.shuffle) {
        return std::nullopt;
    }
    if (fail_fast) {
        // Has to look at `max_fail` before setting it: `--fail-fast` stands for a maximum of 1 and
        // is refused beside an explicit one, even `--max-fail=1`.
        if (options.max_fail) {
            return std::nullopt;
        }
        options.max_fail = 1;
    }
    // Asks whether `--repeat` was given, not for its value, so `--until-fail --repeat=1` is
    // accepted.
    if (options.until_fail && !listed(given, "--repeat")) {
        return std::nullopt;
    }
    options.ignored = IgnoredMode::Report;
    if (ignored) {
        options.ignored = IgnoredMode::Only;
    } else if (include_ignored) {
        options.ignored = IgnoredMode::Include;
    }
    // An explicit format wins over `-q` without a conflict, in either order: `-q --format=json`
    // gives JSON.
    if (quiet && !listed(given, "--format")) {
        options.format = Format::Terse;
    }
    return options;
}

// Compares content and order, not addresses, since the two sides may view different buffers, as
// they do after the round trip.
bool same_texts(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right) {
    return std::ranges::equal(left, right);
}

// Lists the fields by hand, so a new option goes unchecked until it is added here. The partition's
// members are read only once both sides are known to have one or neither has.
bool same_options(const Options& left, const Options& right) {
    return same_texts(left.filters, right.filters) && same_texts(left.skips, right.skips) &&
           same_texts(left.tags, right.tags) && same_texts(left.skip_tags, right.skip_tags) &&
           same_texts(left.program_arguments, right.program_arguments) &&
           left.find_interference == right.find_interference && left.exact == right.exact &&
           left.ignored == right.ignored && left.list == right.list &&
           left.test_threads == right.test_threads && left.capture == right.capture &&
           left.show_output == right.show_output && left.color == right.color &&
           left.format == right.format && left.report_time == right.report_time &&
           left.shuffle == right.shuffle && left.shuffle_seed == right.shuffle_seed &&
           left.no_tests == right.no_tests && left.help == right.help && left.isolate == right.isolate &&
           left.timeout == right.timeout && left.capture_limit == right.capture_limit &&
           left.max_fail == right.max_fail && left.retries == right.retries &&
           left.flaky_fails == right.flaky_fails && left.repeat == right.repeat &&
           left.until_fail == right.until_fail && left.slow == right.slow && left.slowest == right.slowest &&
           left.junit_file == right.junit_file && left.durations_file == right.durations_file &&
           left.trace_file == right.trace_file && left.annotations == right.annotations &&
           left.partition.has_value() == right.partition.has_value() &&
           (!left.partition || (left.partition->index == right.partition->index &&
                                left.partition->count == right.partition->count));
}

// The UTF-8 check comes first because `has_control` steps over malformed bytes without judging
// them. No control byte is allowed here, so a line feed fails as well, which keeps the message to
// one line.
void check_rejection(const std::string& message) {
    require(!message.empty(), "a rejection has a reason");
    require(harness_fuzz::detail::valid_utf8(message), "a rejection is valid UTF-8");
    require(!harness_fuzz::detail::has_control(message), "a rejection holds no control byte");
}

void check_accepted(const Options& options, const std::vector<std::string>& arguments) {
    for (const std::string_view filter : options.filters) {
        require(!filter.empty(), "no filter is empty");
        require(inside_arguments(filter, arguments), "a filter views an argument");
    }
    for (const std::string_view skip : options.skips) {
        require(!skip.empty(), "no skip is empty");
        require(inside_arguments(skip, arguments), "a skip views an argument");
    }
    // A filter uses up one argument and a skip one or two, so together they cannot outnumber the
    // arguments.
    require(options.filters.size() + options.skips.size() <= arguments.size(),
            "each filter and skip comes from its own argument");
    if (options.test_threads) {
        require(*options.test_threads >= 1 && *options.test_threads <= harness::detail::max_test_threads,
                "the thread count is within its limits");
    }
    require(!options.shuffle_seed || options.shuffle, "a shuffle seed implies shuffling");

    // Has to live until the end of the function: `pointers` refers to its strings, and so do the
    // texts that `again` views.
    const std::vector<std::string> canonical = canonical_arguments(options);
    const std::vector<const char*> pointers = harness_fuzz::detail::argument_pointers(canonical);
    const auto again = harness::detail::parse_command_line(pointers);
    // Must hold before `*again` is read below; `require` does not return when it fails.
    require(again.has_value(), "the canonical spelling of an accepted line is accepted");
    require(same_options(options, *again), "the canonical spelling means the same");
}

} // namespace

// The entry point that libFuzzer calls for each input. It gives the same arguments to the real
// parser and to `model_parse`, first compares the verdicts, then the options, and finally checks
// the accepted line or the rejection on its own. A broken property aborts in `require`, and no
// state is kept between calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        harness_fuzz::detail::split_arguments(harness_fuzz::detail::as_text(data, size));
    // Splitting at NUL leaves no NUL inside an argument, so the C strings carry each one in full.
    // `arguments` must stay unchanged from here on, as the pointers and the parsed views refer to
    // it.
    const std::vector<const char*> pointers = harness_fuzz::detail::argument_pointers(arguments);
    const auto parsed = harness::detail::parse_command_line(pointers);
    const std::optional<Options> modelled = model_parse(arguments);
    // Covers both directions: a line that only the parser accepts fails just as one that only the
    // model accepts.
    require(parsed.has_value() == modelled.has_value(), "the parser accepts what the model accepts");
    if (parsed) {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the require above ties it to `parsed`
        require(same_options(*parsed, *modelled), "the parser reads what the model reads");
        check_accepted(*parsed, arguments);
    } else {
        check_rejection(parsed.error());
    }
    return 0;
}
