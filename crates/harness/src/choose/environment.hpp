#pragma once

#include "choose/cli.hpp"
#include "report/reporter.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace harness::detail {

class Console;

/// What the test-sharding protocol of distributed build systems asks of a run through its environment
/// (`--help` says what each variable does).
struct ShardingEnvironment {
    /// From `TEST_TOTAL_SHARDS` and the 0-based `TEST_SHARD_INDEX`.
    std::optional<Partition> shard;
    std::optional<std::string> shard_status_file;   ///< `TEST_SHARD_STATUS_FILE`
    std::optional<std::string> xml_output_file;     ///< `XML_OUTPUT_FILE`
    std::optional<std::string> premature_exit_file; ///< `TEST_PREMATURE_EXIT_FILE`
    std::string scratch_directory;                  ///< `TEST_TMPDIR`; empty when it is not set
};

/// Reads the protocol's variables (an empty one counts as unset), or returns why their values are
/// rejected: a shard count or index that is no number, an index without a count or the other way round,
/// an index not below the count.
[[nodiscard]] std::expected<ShardingEnvironment, std::string> read_sharding_environment();

/// Returns where the run reports beside its standard output: the JUnit files of `--junit` and of the
/// environment's `XML_OUTPUT_FILE`, the `--trace` file, the annotations (`--annotations`, or by default on a
/// CI workflow beside the text reports), its scratch folder, and the suite named after `program`.
[[nodiscard]] ReportTargets report_targets(const Options& options, const ShardingEnvironment& environment,
                                           std::string_view program);

/// Returns how the run's reports look: in colour under `--color always`, or by default on a terminal unless
/// `NO_COLOR` is set or `TERM` is `dumb`, never in JSON; with the times and output the options ask for.
[[nodiscard]] ReportStyle report_style(const Options& options, const Console& console);

/// Whether `format` is one of the text reports (pretty or terse), beside which annotations may go.
[[nodiscard]] bool text_format(Format format);

} // namespace harness::detail
