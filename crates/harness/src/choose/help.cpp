// The text of `--help`: the option table's rows wrapped to 80 columns, the environment and examples.
#include "choose/cli.hpp"

#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace harness::detail {

namespace {

constexpr std::size_t help_width = 80;
constexpr std::size_t help_column = 29;

/// Appends `words` from the current column of the last line of `text`, wrapped to `help_width` columns,
/// each further line from `indent` on.
void append_wrapped(std::string& text, std::string_view words, std::size_t indent = help_column) {
    for (bool first = true; !words.empty(); first = false) {
        const std::size_t end = std::min(words.find(' '), words.size());
        const std::size_t column = text.size() - (text.rfind('\n') + 1);
        if (!first) {
            text += column + 1 + end > help_width ? '\n' + std::string(indent, ' ') : std::string(" ");
        }
        text += words.substr(0, end);
        words.remove_prefix(std::min(end + 1, words.size()));
    }
    text += '\n';
}

/// Appends a row: `left` in its column, then `help` wrapped beside it, or below it when `left` is too wide.
void append_row(std::string& text, const std::string& left, std::string_view help) {
    text += left.size() < help_column ? left + std::string(help_column - left.size(), ' ')
                                      : left + '\n' + std::string(help_column, ' ');
    append_wrapped(text, help);
}

} // namespace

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
    for (const Option& option : options_table()) {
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
    for (const Option& option : options_table()) {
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
        append_escaped(text, program.substr(program.rfind('/') + 1), no_quote);
        text += std::string(after) + "\n        ";
        append_wrapped(text, meaning, 8);
    }
    return text;
}

} // namespace harness::detail
