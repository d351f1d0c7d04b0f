/*
 * Turns the environment variables of the sharding protocol into settings for a run. The file and
 * directory settings are taken as they stand, while the shard count and index are checked together
 * and converted to the 1-based `Partition` that selection uses. A bad pair rejects the whole
 * environment, the other settings included.
 */
#include "choose/sharding.hpp"

#include "text/escape.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace harness::detail {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Accepts decimal digits only: trailing characters, an empty text or a value beyond 64 bits give
// nothing.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const char* const last = text.data() + text.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to `last`, no terminator
    const auto [end, error] = std::from_chars(text.data(), last, value);
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

} // namespace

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
    const std::optional<std::uint64_t> count = number(*total);
    // Refusing zero also keeps `*count - 1` in the message below from wrapping around.
    if (!count || *count == 0) {
        return std::unexpected("invalid value " + quoted(*total) +
                               " for 'TEST_TOTAL_SHARDS': expected a positive integer");
    }
    const std::optional<std::uint64_t> position = number(*index);
    if (!position || *position >= *count) {
        return std::unexpected("invalid value " + quoted(*index) + " for 'TEST_SHARD_INDEX': expected 0 to " +
                               std::to_string(*count - 1));
    }
    // Shifts the index to count from 1: index 2 of 5 becomes partition 3/5, which keeps positions
    // 2, 7, 12 and so on of the selection.
    environment.shard = Partition{.index = *position + 1, .count = *count};
    return environment;
}

} // namespace harness::detail
