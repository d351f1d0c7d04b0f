// The command line: one table holds each option (its spellings, value, environment variable, help line and
// what it sets); the parser, the environment, the suggestions and `--help` all read it.
#include "choose/cli.hpp"

#include "harness/detail/tags.hpp"
#include "report/attempts.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

namespace harness::detail {

namespace {

/// What a value parser returns: nothing, or what was expected instead of the value.
using Applied = std::expected<void, std::string>;

/// One option, or a heading of `--help` (a row of help alone). A flag has no `value` (its placeholder in
/// the help); `apply` reads the value, or for a flag gets an empty one. `also` is another spelling: a short
/// one (`-j`, which may hold its value: `-j8`) or a second long one.
struct Option {
    // An empty `name` marks a heading, whose `apply` stays null. Such a row must never be looked
    // up as an option, so `find_option` is not to be given an empty name, which would match the
    // first heading.
    std::string_view name, also, value, help;
    Applied (*apply)(Options&, std::string_view value) = nullptr;
    /// The environment variable that sets the option when the command line does not.
    std::string_view variable = {};
    /// Whether the option may be given more than once; any other repeated value is rejected, since one of
    /// the values would be dropped unseen. A repeated flag changes nothing.
    bool repeatable = false;
};

// Reads all of `text` as a decimal number, or returns why it is none. `std::from_chars` takes no
// leading space and no `+`, and a `-` only for a signed `Number`, so `-1` read as an unsigned type
// is an invalid argument rather than a wrapped value.
template <typename Number>
std::expected<Number, std::errc> parse_number(std::string_view text) {
    Number number{};
    const char* const last = text.data() + text.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to `last`, no terminator
    const auto [end, error] = std::from_chars(text.data(), last, number);
    // Digits followed by something else leave `end` before `last`, which counts as malformed even
    // when the digits alone would overflow. `99999999999999999999` read as 64 bits is out of
    // range, while `99999999999999999999x` is an invalid argument. Empty text ends at `last` with
    // the error that `from_chars` itself reports.
    if (end != last || error != std::errc{}) {
        return std::unexpected(end == last ? error : std::errc::invalid_argument);
    }
    return number;
}

/// Reads all of `text` as a whole number from `lowest` (0 or 1) to `highest`, or returns what was expected:
/// `expected` when it is given, else the bounds.
template <typename Number>
std::expected<Number, std::string> number_in_range(std::string_view text, Number lowest, Number highest,
                                                   std::string_view expected = {}) {
    // The parse runs in the target type, so a value may fail in two ways: it overflows `Number`,
    // or it fits but lies outside the bounds. Both are sorted out below for the message.
    const auto number = parse_number<Number>(text);
    if (number && *number >= lowest && *number <= highest) {
        return *number;
    }
    if (!expected.empty()) {
        return std::unexpected(std::string(expected));
    }
    // A number too large for the type is reported like one above `highest`: with a bound of 1024,
    // both `5000` and `99999999999` give `at most 1024`. `number.error()` is read only when there
    // is no number. What remains is malformed or below `lowest`, such as `0` where 1 is the least.
    if (number ? *number > highest : number.error() == std::errc::result_out_of_range) {
        return std::unexpected("at most " + std::to_string(highest));
    }
    return std::unexpected(lowest == 0 ? "a non-negative integer" : "a positive integer");
}

/// Reads all of `text` as a limit in seconds with up to three decimals (`2`, `0.25`, `2s`) or in
/// milliseconds (`250ms`), from one millisecond to `max_limit`.
std::expected<std::chrono::milliseconds, std::string> limit_in_range(std::string_view text) {
    // The bound is compared with milliseconds throughout, in the unsigned type that
    // `decimal_number` returns.
    const auto most = static_cast<std::uint64_t>(max_limit.count());
    std::optional<std::uint64_t> milliseconds;
    // The `ms` suffix has to be tested before the single `s`, since `250ms` ends with both and
    // would otherwise be cut to `250m` and refused.
    if (text.ends_with("ms")) {
        milliseconds = decimal_number(text.substr(0, text.size() - 2));
    } else {
        text.remove_suffix(text.ends_with('s') ? 1 : 0);
        const std::size_t point = text.find('.');
        // Without a point the fraction is `0`, so whole seconds take the same path. `2.` leaves
        // the fraction empty and `.5` leaves the seconds empty; both are refused.
        std::string decimals(point == std::string_view::npos ? "0" : text.substr(point + 1));
        const auto seconds = decimal_number(text.substr(0, point));
        // The bound on the seconds is checked before they are multiplied by 1000, so the product
        // cannot overflow. A fraction on top of the largest whole second still passes here and is
        // refused by the range check below.
        if (seconds && *seconds <= most / 1000 && !decimals.empty() && decimals.size() <= 3) {
            // Padding on the right turns the digits into thousandths: for `0.25`, `25` becomes
            // `250`, and 0 * 1000 + 250 gives 250 ms. The padded text is parsed as a whole, so a
            // stray character such as the second point in `1.2.3` is refused there.
            decimals.resize(3, '0');
            const auto thousandths = decimal_number(decimals);
            milliseconds = thousandths ? std::optional((*seconds * 1000) + *thousandths) : std::nullopt;
        }
    }
    // Zero is refused in each spelling (`0`, `0.000`, `0ms`), as are all the forms that left
    // `milliseconds` unset above.
    if (!milliseconds || *milliseconds < 1 || *milliseconds > most) {
        return std::unexpected(
            "seconds such as 2 or 0.25, or milliseconds such as 250ms, from 1ms to " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(max_limit).count()) + " s");
    }
    // The cast to the signed count loses nothing, as the value is at most `most`, which came from
    // such a count.
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*milliseconds));
}

/// Returns the value that `choices` names `text`, or the names expected instead: `'a', 'b' or 'c'`.
template <typename Value, std::size_t Size>
std::expected<Value, std::string>
choice(std::string_view text, const std::array<std::pair<std::string_view, Value>, Size>& choices) {
    // The list of names is built while searching and dropped on a match. The match is exact, so
    // case matters.
    std::string expected;
    for (std::size_t at = 0; at < Size; ++at) {
        if (choices[at].first == text) {
            return choices[at].second;
        }
        if (at > 0) {
            // The last name is joined by `or`, the earlier ones by commas: for three names, index
            // 1 adds a comma and index 2 adds `or`.
            expected += at + 1 == Size ? " or " : ", ";
        }
        expected += quoted(choices[at].first);
    }
    return std::unexpected(expected);
}

// The flag answers whether a flaky check fails the run, hence `pass` is false. In this and the
// following arrays the order is the one in which an error message lists the names, and the
// placeholder in the option's row repeats them by hand, so a new name has to be added in both
// places.
constexpr std::array<std::pair<std::string_view, bool>, 2> flaky_values{{{"pass", false}, {"fail", true}}};
constexpr std::array<std::pair<std::string_view, NoTests>, 2> no_tests_values{
    {{"pass", NoTests::Pass}, {"fail", NoTests::Fail}}};
constexpr std::array<std::pair<std::string_view, bool>, 2> annotation_values{
    {{"github", true}, {"none", false}}};
constexpr std::array<std::pair<std::string_view, ColorChoice>, 3> color_values{
    {{"auto", ColorChoice::Auto}, {"always", ColorChoice::Always}, {"never", ColorChoice::Never}}};
constexpr std::array<std::pair<std::string_view, Format>, 4> format_values{
    {{"pretty", Format::Pretty}, {"terse", Format::Terse}, {"json", Format::Json}, {"junit", Format::Junit}}};

// Returns `text` itself, a view of the caller's characters, or `what` as the error. `what` has to
// read well after the word `expected`, where `invalid_value` puts it.
std::expected<std::string_view, std::string> non_empty(std::string_view text, std::string_view what) {
    if (text.empty()) {
        return std::unexpected(std::string(what));
    }
    return text;
}

// The error spells out in words what `valid_tag` accepts, so a change to that rule needs a change
// here.
std::expected<std::string_view, std::string> tag(std::string_view text) {
    if (!valid_tag(text)) {
        return std::unexpected(std::string("a tag: letters, digits, '_', '-', '.' and ':'"));
    }
    return text;
}

// Moves a parsed value into `target`, or passes the error on and leaves `target` as it was. For a
// repeatable option the target is an element just appended, which stays in its list after an
// error; `parse_command_line` then returns the error in place of the options, so no caller sees
// it.
template <typename Target, typename Value>
Applied assign(Target& target, std::expected<Value, std::string> value) {
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    target = std::move(*value);
    return {};
}

// Cannot fail; it returns an empty `Applied` so that a flag's row can be a single expression.
template <typename Target, typename Value>
Applied set(Target& target, Value value) {
    target = value;
    return {};
}

// Reads `K/N`, with K counted from 1. Without a slash the whole text is taken as K and N is empty,
// which is refused; in `1/2/3`, N would be `2/3`, which is refused too.
std::expected<Partition, std::string> parse_partition(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto index = parse_number<std::uint64_t>(text.substr(0, slash));
    const auto count =
        parse_number<std::uint64_t>(slash == std::string_view::npos ? "" : text.substr(slash + 1));
    // N needs no zero check of its own: K is at least 1 and at most N, so `1/0` fails the last
    // comparison.
    if (!index || !count || *index == 0 || *index > *count) {
        return std::unexpected(std::string("K/N with 1 <= K <= N"));
    }
    return Partition{.index = *index, .count = *count};
}

using O = Options;
using V = std::string_view;

// A new option is a row here, under the heading of `--help` it belongs to: name, other spelling, value,
// help line, what it sets, then its environment variable, if any; read as columns, hence not designated.
// NOLINTBEGIN(modernize-use-designated-initializers)
constexpr auto table = std::to_array<Option>({
    {"", "", "", "selection:"},
    {"--exact", "", "", "a filter or skip must equal the whole name",
     [](O& o, V) { return set(o.exact, true); }},
    {"--skip", "", "TEXT", "leave out checks whose names contain TEXT (repeatable)",
     [](O& o, V v) { return assign(o.skips.emplace_back(), non_empty(v, "a non-empty text")); },
     /*variable=*/{}, /*repeatable=*/true},
    {"--tag", "", "TAG", "select only checks tagged TAG (repeatable: any of them)",
     [](O& o, V v) { return assign(o.tags.emplace_back(), tag(v)); }, /*variable=*/{}, /*repeatable=*/true},
    {"--skip-tag", "", "TAG", "leave out checks tagged TAG (repeatable)",
     [](O& o, V v) { return assign(o.skip_tags.emplace_back(), tag(v)); }, /*variable=*/{},
     /*repeatable=*/true},
    {"--ignored", "", "", "run only the ignored checks",
     [](O& o, V) { return set(o.ignored, IgnoredMode::Only); }},
    {"--include-ignored", "", "", "run the ignored checks as well",
     [](O& o, V) { return set(o.ignored, IgnoredMode::Include); }},
    {"--shuffle", "", "", "run the checks in a random order and print its seed",
     [](O& o, V) { return set(o.shuffle, true); }},
    {"--shuffle-seed", "", "N", "run the checks in the random order of seed N, 0 to 18446744073709551615",
     [](O& o, V v) {
         // A seed implies shuffling, and the conflict check with `--durations` relies on this
         // field being set here too. Setting it before the seed is read does no harm, as a
         // rejected seed ends the whole parse with an error.
         o.shuffle = true;
         return assign(o.shuffle_seed,
                       number_in_range<std::uint64_t>(v, 0, UINT64_MAX, "an unsigned 64-bit integer"));
     }},
    {"--partition", "", "K/N",
     "run only the K-th of N slices of the selection (every N-th check from the K-th on), 1 <= K <= N <= "
     "18446744073709551615",
     [](O& o, V v) { return assign(o.partition, parse_partition(v)); }},
    {"--no-tests", "", "pass|fail", "exit status of a run that selects no check (default: pass)",
     [](O& o, V v) { return assign(o.no_tests, choice(v, no_tests_values)); }},
    {"", "", "", "running:"},
    {"--test-threads", "-j", "N", "run on N threads, 1 to 1024 (default: the available parallelism)",
     [](O& o, V v) { return assign(o.test_threads, number_in_range<unsigned>(v, 1, max_test_threads)); },
     "HARNESS_TEST_THREADS"},
    {"--nocapture", "--no-capture", "", "let the checks' output through instead of capturing it",
     [](O& o, V) { return set(o.capture, false); }},
    {"--isolate", "", "", "run each check in a child process of its own",
     [](O& o, V) { return set(o.isolate, true); }},
    {"--timeout", "", "SECS",
     "fail a check still running after SECS seconds (0.25, or 250ms), 1ms to 86400 (without --isolate the "
     "run ends there)",
     [](O& o, V v) { return assign(o.timeout, limit_in_range(v)); }, "HARNESS_TIMEOUT"},
    {"--capture-limit", "", "BYTES",
     "keep at most BYTES of each check's output, head and tail, 1 to 18446744073709551615 (default: "
     "1048576)",
     [](O& o, V v) {
         // The wording given here replaces the bounds in the error for zero, malformed and
         // overflowing values alike.
         return assign(o.capture_limit,
                       number_in_range<std::size_t>(v, 1, SIZE_MAX, "a positive number of bytes"));
     }},
    {"--slow", "", "SECS",
     "name a check still running after SECS seconds (as --timeout), 1ms to 86400 (default: 60)",
     [](O& o, V v) { return assign(o.slow, limit_in_range(v)); }},
    {"--fail-fast", "", "", "start no further check after the first failure",
     [](O&, V) { return Applied{}; }},
    {"--max-fail", "", "N", "start no further check after N failures, 1 to 1000000000",
     [](O& o, V v) { return assign(o.max_fail, number_in_range<std::size_t>(v, 1, max_fail_limit)); }},
    {"--retries", "", "N",
     "run a failed check again, up to N more times, 0 to 100 (default: 0); one that then passes is flaky",
     [](O& o, V v) { return assign(o.retries, number_in_range<unsigned>(v, 0, max_retries)); },
     "HARNESS_RETRIES"},
    {"--flaky-result", "", "pass|fail", "whether a flaky check passes or fails the run (default: pass)",
     [](O& o, V v) { return assign(o.flaky_fails, choice(v, flaky_values)); }},
    {"--repeat", "", "N", "run the selection N times, one round after the other, 1 to 1000000",
     [](O& o, V v) { return assign(o.repeat, number_in_range<unsigned>(v, 1, max_repeat)); }},
    {"--until-fail", "", "", "with --repeat, start no further run after the first failure",
     [](O& o, V) { return set(o.until_fail, true); }},
    {"--find-interference", "", "NAME",
     "rerun NAME after parts of the checks before it, one thread, and name the fewest after which it fails, "
     "with the command to reproduce it",
     [](O& o, V v) { return assign(o.find_interference, non_empty(v, "a check's name")); }},
    {"--durations", "", "FILE",
     "start the checks FILE recorded as longest first (unrecorded ones before them), then record this "
     "run's durations there; not with --shuffle",
     [](O& o, V v) { return assign(o.durations_file, non_empty(v, "a file path")); }},
    {"", "", "", "reporting:"},
    {"--list", "", "", "list the selected checks instead of running them",
     [](O& o, V) { return set(o.list, true); }},
    {"--format", "", "pretty|terse|json|junit",
     "report one line per check, one character per check, JSON lines, or one JUnit XML document at the end",
     [](O& o, V v) { return assign(o.format, choice(v, format_values)); }, "HARNESS_FORMAT"},
    {"--junit", "", "PATH", "also write a JUnit XML document of the run to PATH",
     [](O& o, V v) { return assign(o.junit_file, non_empty(v, "a file path")); }},
    {"--trace", "", "PATH",
     "also write the run's timeline to PATH as trace-event JSON, one track per worker thread or child slot, "
     "one slice per attempt of a check",
     [](O& o, V v) { return assign(o.trace_file, non_empty(v, "a file path")); }},
    {"--annotations", "", "github|none",
     "print a CI workflow annotation after each failure (default: github when GITHUB_ACTIONS is 'true' and "
     "the format pretty or terse)",
     [](O& o, V v) { return assign(o.annotations, choice(v, annotation_values)); }},
    {"--quiet", "-q", "", "the same as --format terse", [](O&, V) { return Applied{}; }},
    {"--show-output", "", "", "show the captured output of passing checks too",
     [](O& o, V) { return set(o.show_output, true); }},
    {"--color", "", "auto|always|never",
     "colour the report (auto: on a terminal unless NO_COLOR is set or TERM is dumb)",
     [](O& o, V v) { return assign(o.color, choice(v, color_values)); }, "HARNESS_COLOR"},
    {"--report-time", "", "", "show how long each check took",
     [](O& o, V) { return set(o.report_time, true); }},
    {"--slowest", "", "N", "list the N slowest checks at the end, 1 to 1000000",
     [](O& o, V v) { return assign(o.slowest, number_in_range<std::size_t>(v, 1, max_slowest)); }},
    {"--help", "-h", "", "print this help", [](O& o, V) { return set(o.help, true); }},
});
// NOLINTEND(modernize-use-designated-initializers)

const Option* find_option(std::string_view name) {
    // Both spellings are compared in full, without prefixes or abbreviations. The pointer returned
    // is to a row of the constant table, so it stays valid for the whole run and can be kept in a
    // list.
    const auto* const found = std::ranges::find_if(
        table, [&](const Option& option) { return option.name == name || option.also == name; });
    return found == table.end() ? nullptr : &*found;
}

/// Returns whether `a` becomes `b` by inserting, removing or replacing one character.
bool one_edit_apart(std::string_view a, std::string_view b) {
    // From here on `a` is the shorter text, so a removal from one is handled as an insertion into
    // the other.
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    if (a == b || b.size() - a.size() > 1) {
        return false;
    }
    // The texts agree up to `at`. With equal lengths one character is skipped in both (a
    // replacement), else only in `b` (an insertion), and the rests must be equal. For `--lst` and
    // `--list`, `at` is 3 and both rests are `st`. Two swapped letters, as in `--lsit`, are two
    // edits and do not match. When `a` is a prefix of `b`, both rests are empty.
    const auto at = static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
    return a.substr(std::min(a.size(), at + (a.size() == b.size() ? 1 : 0))) == b.substr(at + 1);
}

// Suggests the first spelling in table order that is one edit away, if there is one.
std::string unknown_option(std::string_view name) {
    std::string text = "unknown option " + quoted(name);
    for (const Option& option : table) {
        for (const std::string_view spelling : {option.name, option.also}) {
            // Only long spellings are compared: any two short options are one replacement apart,
            // so `-x` would otherwise be answered with `-j`. The test also passes over headings
            // and empty second spellings.
            if (name.starts_with("--") && spelling.starts_with("--") && one_edit_apart(name, spelling)) {
                return text + ": did you mean " + quoted(spelling) + "?";
            }
        }
    }
    return text;
}

// `source` is the option as it was typed or the environment variable's name, so the message points
// to where the value came from. For example, `-j 0` gives an invalid value for `-j`, with a
// positive integer expected.
std::string invalid_value(std::string_view value, std::string_view source, const std::string& expected) {
    return "invalid value " + quoted(value) + " for " + quoted(source) + ": expected " + expected;
}

// `--help`: the option table's rows wrapped to 80 columns, then the environment and examples.
constexpr std::size_t help_width = 80;
// The column where the help of each row starts. Text on the left has to be shorter than this to
// share the line, so that at least one space separates the two.
constexpr std::size_t help_column = 29;

/// Appends `words` from the current column of the last line of `text`, wrapped to `help_width` columns,
/// each further line from `indent` on.
void append_wrapped(std::string& text, std::string_view words, std::size_t indent = help_column) {
    // The first word goes where the caller left off, with neither space nor break before it. Words
    // are never split, so one longer than the line runs past the width.
    for (bool first = true; !words.empty(); first = false) {
        // The last word has no space after it; the minimum turns `npos` into its length.
        const std::size_t end = std::min(words.find(' '), words.size());
        // Counts the bytes since the last line break. Without a break, `npos + 1` wraps to 0 and
        // the whole text counts as the line.
        const std::size_t column = text.size() - (text.rfind('\n') + 1);
        if (!first) {
            // The 1 is the space before the word. A word may end exactly at `help_width`; only one
            // that would pass it starts a new line.
            text += column + 1 + end > help_width ? '\n' + std::string(indent, ' ') : std::string(" ");
        }
        text += words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
    }
    text += '\n';
}

/// Appends a row: `left` in its column, then `help` wrapped beside it, or below it when `left` is too wide.
void append_row(std::string& text, const std::string& left, std::string_view help) {
    // `    -j, --test-threads N` has 24 characters and gets 5 spaces of padding. `    --nocapture,
    // --no-capture` has exactly 29, which would leave no gap, so its help goes on the next line.
    text += left.size() < help_column ? left + std::string(help_column - left.size(), ' ')
                                      : left + '\n' + std::string(help_column, ' ');
    append_wrapped(text, help);
}

} // namespace

// Gives up the reason for a failure: empty, signed, malformed and overflowing texts all return
// nothing.
std::optional<std::uint64_t> decimal_number(std::string_view text) {
    const auto number = parse_number<std::uint64_t>(text);
    return number ? std::optional(*number) : std::nullopt;
}

// Applies the arguments from left to right, checks combinations once all are known, then fills in
// from the environment. The first error ends the parse and no partial options are returned.
// `arguments` must not hold the program's name, as its first element is parsed like the others.
// `environment` may be null, and then no variable is read.
std::expected<Options, std::string> parse_command_line(std::span<const char* const> arguments,
                                                       Environment environment) {
    Options options;
    // Holds one entry per option on the command line, flags included. `was_given` compares the
    // main name, so `-q` is found by asking for `--quiet`, not for `-q`. Options set by the
    // environment are not entered.
    std::vector<const Option*> given;
    const auto was_given = [&](std::string_view name) {
        return std::ranges::any_of(given, [&](const Option* option) { return option->name == name; });
    };
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // The first `--` makes the later arguments filters even when they start with a dash; the
        // second hands the rest to the program, further `--` included. A `--` that follows an
        // option wanting a value is consumed as that value and never gets here.
        if (argument == "--") {
            if (options_ended) {
                options.program_arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                                 arguments.end());
                break;
            }
            options_ended = true;
            continue;
        }
        // A lone `-` is a filter. The size is tested before `front()`, which must not be called on
        // an empty argument.
        if (options_ended || argument.size() < 2 || argument.front() != '-') {
            if (argument.empty()) {
                return std::unexpected("invalid filter '': expected a non-empty text");
            }
            options.filters.push_back(argument);
            continue;
        }
        // A long option takes the `--name=value` spelling, a short one its value right after it (`-j8`).
        const bool long_name = argument.starts_with("--");
        // `split` is where the name ends, or `npos` when no value is attached: 9 for
        // `--timeout=0.5`. Only the first `=` counts, so a value may contain others.
        std::size_t split = long_name ? argument.find('=') : std::string_view::npos;
        // Only a short option that takes a value is split after two characters. `-qh` therefore
        // stays whole and is reported as unknown, so short flags cannot be combined, and `-j=8`
        // passes `=8` as the value, which is refused as a number.
        if (!long_name && argument.size() > 2) {
            const Option* const short_option = find_option(argument.substr(0, 2));
            split = short_option != nullptr && !short_option->value.empty() ? 2 : split;
        }
        const std::string_view name = argument.substr(0, split);
        const Option* const option = find_option(name);
        if (option == nullptr) {
            // `--=x` has no name before its `=`: naming what was given beats naming the separator `--`.
            return std::unexpected(unknown_option(name == "--" ? argument : name));
        }
        // Kept apart from the value, because `--skip=` attaches an empty one: that goes to the
        // option's own check instead of taking the next argument.
        const bool attached = split != std::string_view::npos;
        std::string_view value = attached ? argument.substr(split + (long_name ? 1 : 0)) : "";
        if (option->value.empty() && attached) {
            return std::unexpected("unexpected value " + quoted(value) + " for " + quoted(name) +
                                   ": it takes none");
        }
        // The next argument is taken as the value whatever it looks like, even with a leading
        // dash. Advancing `index` keeps the loop from reading it again as an option or filter.
        if (!option->value.empty() && !attached) {
            if (index + 1 == arguments.size()) {
                return std::unexpected("missing value for " + quoted(name));
            }
            value = arguments[++index];
        }
        // This has to come before the option is added to `given`, or each one would count as its
        // own repetition. As the main name is compared, `-j2 --test-threads 4` is refused too.
        if (!option->value.empty() && !option->repeatable && was_given(option->name)) {
            return std::unexpected(quoted(option->name) + " given more than once");
        }
        given.push_back(option);
        if (auto applied = option->apply(options, value); !applied) {
            return std::unexpected(invalid_value(value, name, applied.error()));
        }
    }
    // Both flags write the same field, so without this check the later one would win silently.
    if (was_given("--ignored") && was_given("--include-ignored")) {
        return std::unexpected("'--ignored' conflicts with '--include-ignored'");
    }
    // Tests the field rather than the flag, so that `--shuffle-seed` is covered as well. None of
    // the options in these combination checks has an environment variable, so checking before the
    // environment is read misses nothing.
    if (options.durations_file && options.shuffle) {
        return std::unexpected("'--durations' conflicts with '--shuffle' and '--shuffle-seed'");
    }
    // The option's row sets nothing; its meaning is resolved here, once all arguments are read, so
    // the conflict is found in either order.
    if (was_given("--fail-fast")) {
        if (options.max_fail) {
            return std::unexpected("'--fail-fast' conflicts with '--max-fail'");
        }
        options.max_fail = 1;
    }
    // Asks whether the option was given, not for its value, so `--repeat 1` is enough.
    if (options.until_fail && !was_given("--repeat")) {
        return std::unexpected("'--until-fail' needs '--repeat'");
    }
    // The environment sets what the command line leaves (but not for `--help`, which a bad variable must not
    // keep from printing); an empty variable counts as unset.
    for (const Option& option : table) {
        // The name is copied into a string because the call needs a terminated one. That copy is
        // gone after this statement, so `environment` must not return a pointer into its argument.
        const char* const value =
            option.variable.empty() || environment == nullptr || options.help || was_given(option.name)
                ? nullptr
                : environment(std::string(option.variable).c_str());
        if (value == nullptr || *value == '\0') {
            continue;
        }
        // A variable goes through the same `apply` as the option, hence the same bounds and
        // wording.
        if (auto applied = option.apply(options, value); !applied) {
            return std::unexpected(invalid_value(value, option.variable, applied.error()));
        }
    }
    // An explicit `--format` outranks `--quiet`, whatever their order; `--quiet` outranks the environment.
    if (was_given("--quiet") && !was_given("--format")) {
        // This runs after the environment pass so that `-q` with `HARNESS_FORMAT=json` ends as
        // terse. The variable is still read before that, so an invalid value in it is an error
        // even with `--quiet`.
        options.format = Format::Terse;
    }
    return options;
}

// Builds the whole text from the option table in row order, so a row's place decides which heading
// it is printed under. The usage line shows `program` as given, the examples only its last path
// component.
std::string help_text(std::string_view program) {
    std::string text = "usage: ";
    append_escaped(text, program, no_quote);
    text += R"( [OPTIONS] [FILTERS...]

Runs the checks of this executable whose names contain any of FILTERS (all
checks without a filter). Options and filters may come in any order; '--' ends
the options, and a second '--' the filters: the arguments after it are the
program's own. A value follows its option as the next argument or after '=',
or right after a short option (-j8).
)";
    for (const Option& option : table) {
        if (option.name.empty()) {
            text += "\n" + std::string(option.help) + "\n";
            continue;
        }
        // A short spelling comes first (`-j, --test-threads N`), a second long one after the name.
        const bool short_also = !option.also.empty() && !option.also.starts_with("--");
        std::string left = "    " + std::string(short_also ? option.also : option.name);
        left += option.also.empty() ? "" : ", " + std::string(short_also ? option.name : option.also);
        append_row(text, left + (option.value.empty() ? "" : " " + std::string(option.value)), option.help);
    }
    text += "\nenvironment (the command line wins; an empty variable counts as unset):\n";
    for (const Option& option : table) {
        if (!option.variable.empty()) {
            append_row(text, "    " + std::string(option.variable), "as " + std::string(option.name));
        }
    }
    // The variables the runner reads beside the options' own: a new one is a row here.
    for (const auto& [variable, meaning] : std::array<std::pair<std::string_view, std::string_view>, 12>{
             {{"NO_COLOR", "when not empty, no colour under --color auto"},
              {"CLICOLOR_FORCE", "set, not 0: --color auto colours even a pipe"},
              {"FORCE_COLOR", "the same (NO_COLOR wins over both)"},
              {"TERM", "'dumb': no colour under --color auto"},
              {"TEST_TOTAL_SHARDS", "with TEST_SHARD_INDEX, run one shard of the selection (as --partition "
                                    "TEST_SHARD_INDEX+1/TEST_TOTAL_SHARDS unless --partition is given)"},
              {"TEST_SHARD_STATUS_FILE", "touched to say the runner knows the sharding variables"},
              {"GITHUB_ACTIONS", "'true': CI annotations unless --annotations none"},
              {"GITHUB_WORKSPACE", "with it, annotation paths below it are relative"},
              {"HARNESS_ANNOTATION_ROOT", "makes them relative to this directory instead"},
              {"XML_OUTPUT_FILE", "also write the JUnit XML document of the run there"},
              {"TEST_PREMATURE_EXIT_FILE", "touched at the start and removed when the run ends as it should"},
              {"TEST_TMPDIR", "where the runner's temporary files go"}}}) {
        // The number of rows is written in the array's type and has to grow with them: one row too
        // many does not compile, while one too few leaves an empty entry that prints as a blank
        // row.
        append_row(text, "    " + std::string(variable), meaning);
    }
    text += R"(
exit status: 0 when every selected check passed, 101 when one failed or the
command line was rejected.

examples:
)";
    // Each example: what comes before the program's name, what follows it, and what it does.
    constexpr std::array<std::array<std::string_view, 3>, 4> examples{{
        {"", " -j4 parser", "the checks whose names hold 'parser', on 4 threads"},
        {"", " --exact --list reads_the_name", "whether the check 'reads_the_name' exists"},
        {"", " --isolate --timeout 0.5 --retries 2",
         "each check in a child process of its own, for at most 0.5 s, a failed one run up to twice more"},
        {"HARNESS_FORMAT=terse ", "", "the whole run, one character per check"},
    }};
    for (const auto& [before, after, meaning] : examples) {
        text += "    " + std::string(before);
        // Cuts a path to its last component: `build/checks` becomes `checks`. Without a slash,
        // `npos + 1` wraps to 0 and the name stays whole.
        append_escaped(text, program.substr(program.rfind('/') + 1), no_quote);
        text += std::string(after) + "\n        ";
        // The indent of 8 matches the spaces appended just before, so that wrapped lines start
        // under the first one.
        append_wrapped(text, meaning, 8);
    }
    return text;
}

} // namespace harness::detail
