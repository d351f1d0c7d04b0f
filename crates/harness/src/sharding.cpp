/*
 * Turns environment variables into a ShardingEnvironment and does two small file operations on
 * paths. Reading goes through variable and number, so an empty or malformed value is settled
 * before it reaches the result. Failures come back as message text in std::unexpected.
 */
#include "sharding.hpp"

#include "escape.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace harness::detail {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so an empty TEST_TOTAL_SHARDS alone does not turn
    // sharding on.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const char* const last = text.data() + text.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to `last`, no terminator
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The whole text must be digits that fit in 64 bits: "3x", "+3", " 3", "-1" and an overflowing
    // number all give nullopt.
    if (error != std::errc{} || end != last) {
        return std::nullopt;
    }
    return value;
}

// Reads errno, so call it directly after the failing system call.
std::string failed(std::string_view what, const std::string& path) {
    return std::string(what) + " " + quoted(path) + ": " + std::strerror(errno);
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
    if (!count || *count == 0) {
        return std::unexpected("invalid value " + quoted(*total) +
                               " for 'TEST_TOTAL_SHARDS': expected a positive integer");
    }
    const std::optional<std::uint64_t> position = number(*index);
    // The count is known to be at least 1 here, so the subtraction in the message cannot wrap.
    if (!position || *position >= *count) {
        return std::unexpected("invalid value " + quoted(*index) + " for 'TEST_SHARD_INDEX': expected 0 to " +
                               std::to_string(*count - 1));
    }
    // The variable counts from 0 and Partition from 1: index 0 of 3 becomes 1 of 3, index 2
    // becomes 3 of 3.
    environment.shard = Partition{.index = *position + 1, .count = *count};
    return environment;
}

std::expected<void, std::string> touch_file(const std::string& path) {
    constexpr mode_t file_mode = 0644;
    // Without O_TRUNC an existing file keeps its content; futimens with null then sets its times
    // to now, which opening alone would not do.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, file_mode);
    if (descriptor < 0) {
        return std::unexpected(failed("cannot create", path));
    }
    ::futimens(descriptor, nullptr);
    ::close(descriptor);
    return {};
}

std::expected<void, std::string> remove_file(const std::string& path) {
    // A file that is already absent counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(failed("cannot remove", path));
    }
    return {};
}

} // namespace harness::detail
