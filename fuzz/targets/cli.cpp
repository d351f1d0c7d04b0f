// The command-line parser on arbitrary arguments (the input split at NUL bytes): it never crashes; a
// rejection is one line that a terminal cannot act on; an accepted line keeps its texts as views into
// the arguments, holds its limits, and means the same once written back in canonical spelling.
#include "cli.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using harness::detail::ColorChoice;
using harness::detail::Format;
using harness::detail::IgnoredMode;
using harness::detail::NoTests;
using harness::detail::Options;
using harness_fuzz::detail::require;

bool inside_arguments(std::string_view text, const std::vector<std::string>& arguments) {
    return std::ranges::any_of(arguments, [&](const std::string& argument) {
        const char* const first = argument.data();
        return text.data() >= first && text.data() + text.size() <= first + argument.size();
    });
}

std::string_view color_name(ColorChoice color) {
    switch (color) {
    case ColorChoice::Auto:
        return "auto";
    case ColorChoice::Always:
        return "always";
    case ColorChoice::Never:
        return "never";
    }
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
    }
    return "?";
}

/// Writes `options` back as one command line, each setting in a single spelling.
std::vector<std::string> canonical_arguments(const Options& options) {
    std::vector<std::string> out;
    const auto flag = [&](bool set, std::string_view name) {
        if (set) {
            out.emplace_back(name);
        }
    };
    flag(options.exact, "--exact");
    flag(options.ignored == IgnoredMode::Only, "--ignored");
    flag(options.ignored == IgnoredMode::Include, "--include-ignored");
    flag(options.list, "--list");
    flag(!options.capture, "--nocapture");
    flag(options.show_output, "--show-output");
    flag(options.report_time, "--report-time");
    flag(options.shuffle && !options.shuffle_seed, "--shuffle");
    flag(options.help, "--help");
    flag(options.no_tests == NoTests::Fail, "--no-tests=fail");
    for (const std::string_view skip : options.skips) {
        out.push_back("--skip=" + std::string(skip));
    }
    if (options.test_threads) {
        out.push_back("--test-threads=" + std::to_string(*options.test_threads));
    }
    if (options.shuffle_seed) {
        out.push_back("--shuffle-seed=" + std::to_string(*options.shuffle_seed));
    }
    out.push_back("--color=" + std::string(color_name(options.color)));
    out.push_back("--format=" + std::string(format_name(options.format)));
    out.emplace_back("--");
    for (const std::string_view filter : options.filters) {
        out.emplace_back(filter);
    }
    return out;
}

bool same_texts(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right) {
    return std::ranges::equal(left, right);
}

bool same_options(const Options& left, const Options& right) {
    return same_texts(left.filters, right.filters) && same_texts(left.skips, right.skips) &&
           left.exact == right.exact && left.ignored == right.ignored && left.list == right.list &&
           left.test_threads == right.test_threads && left.capture == right.capture &&
           left.show_output == right.show_output && left.color == right.color &&
           left.format == right.format && left.report_time == right.report_time &&
           left.shuffle == right.shuffle && left.shuffle_seed == right.shuffle_seed &&
           left.no_tests == right.no_tests && left.help == right.help;
}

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
    require(options.filters.size() + options.skips.size() <= arguments.size(),
            "each filter and skip comes from its own argument");
    if (options.test_threads) {
        require(*options.test_threads >= 1 && *options.test_threads <= harness::detail::max_test_threads,
                "the thread count is within its limits");
    }
    require(!options.shuffle_seed || options.shuffle, "a shuffle seed implies shuffling");

    const std::vector<std::string> canonical = canonical_arguments(options);
    const std::vector<const char*> pointers = harness_fuzz::detail::argument_pointers(canonical);
    const auto again = harness::detail::parse_command_line(pointers);
    require(again.has_value(), "the canonical spelling of an accepted line is accepted");
    require(same_options(options, *again), "the canonical spelling means the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        harness_fuzz::detail::split_arguments(harness_fuzz::detail::as_text(data, size));
    const std::vector<const char*> pointers = harness_fuzz::detail::argument_pointers(arguments);
    const auto parsed = harness::detail::parse_command_line(pointers);
    if (parsed) {
        check_accepted(*parsed, arguments);
    } else {
        check_rejection(parsed.error());
    }
    return 0;
}
