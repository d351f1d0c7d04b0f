#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harness::detail {

/// Writes `content` as the whole content of what stands at `path`, never replacing anything but a regular
/// file: a regular file or an absent path gets a new file through a temporary file and a rename in its own
/// directory (made in `scratch_directory` first when that is given), so a reader sees the old content or
/// all of the new; a new file gets `0666` less the umask, a replaced one keeps its mode (and its owner where
/// the process may give it); a symbolic link, or a chain of them, is followed and its last target replaced
/// or made so, the links staying links; a link to one of the process's own descriptors (`/dev/stdout`,
/// `/dev/fd/N`, `/proc/self/fd/N`) is written through that descriptor, one of another process at its end;
/// a FIFO, a device or a socket is opened and written to as it stands (a FIFO without a reader is an error,
/// not a wait); a directory, or something else put there since the path was looked at, is an error.
/// Returns the reason it failed, which begins with `path` quoted.
[[nodiscard]] std::expected<void, std::string> write_file(const std::string& path, std::string_view content,
                                                          std::string_view scratch_directory);

/// The regular file that `touch_file` found or made, identified so that `remove_touched` removes it and
/// nothing else.
struct TouchedFile {
    /// The path as it was given, for messages.
    std::string path;
    /// The file's path at the end of the links; empty when the path led to no regular file.
    std::string target;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

/// Makes sure something stands at `path`, never replacing or truncating anything: an absent path (or the
/// missing last target of its links) gets an empty regular file, a regular file gets its times updated,
/// and a FIFO, a device, a socket or a descriptor link is left untouched; a directory is an error. Returns
/// what it found or made, or the reason it failed, which begins with `path` quoted.
[[nodiscard]] std::expected<TouchedFile, std::string> touch_file(const std::string& path);

/// Removes the regular file that `touched` names if that same file still stands there; returns the reason
/// it could not. A path that led to no regular file, or whose file was replaced since, is left as it
/// stands.
[[nodiscard]] std::expected<void, std::string> remove_touched(const TouchedFile& touched);

} // namespace harness::detail
