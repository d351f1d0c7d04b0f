// What the environment and the options make of a run beside the checks it runs: the shard of the
// test-sharding protocol, where the run reports and how its reports look.
#include "choose/environment.hpp"

#include "choose/cli.hpp"
#include "report/console.hpp"
#include "text/escape.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace harness::detail {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

bool text_format(Format format) {
    return format == Format::Pretty || format == Format::Terse;
}

std::expected<ShardingEnvironment, std::string> read_sharding_environment() {
    ShardingEnvironment environment{.shard = std::nullopt,
                                    .shard_status_file = variable("TEST_SHARD_STATUS_FILE"),
                                    .xml_output_file = variable("XML_OUTPUT_FILE"),
                                    .premature_exit_file = variable("TEST_PREMATURE_EXIT_FILE"),
                                    .scratch_directory = variable("TEST_TMPDIR").value_or("")};
    const std::optional<std::string> total = variable("TEST_TOTAL_SHARDS");
    const std::optional<std::string> index = variable("TEST_SHARD_INDEX");
    if (!total && !index) {
        return environment;
    }
    if (!total || !index) {
        return std::unexpected(std::string(total ? "'TEST_TOTAL_SHARDS' is set without 'TEST_SHARD_INDEX'"
                                                 : "'TEST_SHARD_INDEX' is set without 'TEST_TOTAL_SHARDS'"));
    }
    const std::optional<std::uint64_t> count = decimal_number(*total);
    if (!count || *count == 0) {
        return std::unexpected("invalid value " + quoted(*total) +
                               " for 'TEST_TOTAL_SHARDS': expected a positive integer");
    }
    const std::optional<std::uint64_t> position = decimal_number(*index);
    if (!position || *position >= *count) {
        return std::unexpected("invalid value " + quoted(*index) + " for 'TEST_SHARD_INDEX': expected 0 to " +
                               std::to_string(*count - 1));
    }
    environment.shard = Partition{.index = *position + 1, .count = *count};
    return environment;
}

ReportTargets report_targets(const Options& options, const ShardingEnvironment& environment,
                             std::string_view program) {
    // The environment turns the annotations on beside the text reports only: a line of its own would break
    // the JSON lines or the JUnit document that a tool reads from the standard output.
    const bool github = variable("GITHUB_ACTIONS") == "true";
    ReportTargets targets{
        .suite_name = program.substr(program.rfind('/') + 1),
        .selected = {},
        .junit_files = {},
        .scratch_directory = environment.scratch_directory,
        .trace_file = options.trace_file ? std::optional<std::string>(*options.trace_file) : std::nullopt,
        .isolated = options.isolate,
        .annotations = options.annotations.value_or(text_format(options.format) && github),
        .annotation_root = variable("HARNESS_ANNOTATION_ROOT")
                               .value_or(github ? variable("GITHUB_WORKSPACE").value_or("") : "")};
    if (options.junit_file) {
        targets.junit_files.emplace_back(*options.junit_file);
    }
    if (environment.xml_output_file) {
        targets.junit_files.push_back(*environment.xml_output_file);
    }
    return targets;
}

ReportStyle report_style(const Options& options, const Console& console) {
    // A terminal that names itself dumb takes no escape sequences. NO_COLOR wins over CLICOLOR_FORCE and
    // FORCE_COLOR (set, not to 0 or false), which win over the output.
    const bool terminal = console.out_is_terminal() && variable("TERM") != "dumb";
    const auto forced = [](const char* name) {
        const std::optional<std::string> value = variable(name);
        return value && *value != "0" && *value != "false";
    };
    const bool colour =
        options.color == ColorChoice::Auto
            ? !variable("NO_COLOR") && (forced("CLICOLOR_FORCE") || forced("FORCE_COLOR") || terminal)
            : options.color == ColorChoice::Always;
    return {.color = options.format != Format::Json && colour,
            .report_time = options.report_time,
            .show_output = options.show_output,
            .progress = options.capture && terminal};
}

} // namespace harness::detail
