#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace harness_tests {

/// A folder of a test's own under the system's temporary folder, named `PREFIX-XXXXXX`, removed with
/// everything in it when the object goes; a folder that cannot be made fails the calling check.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ScratchFolder(ScratchFolder&&) = delete;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    /// Returns the path of the entry `name` in the folder.
    [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace harness_tests
