/*
 * Makes a uniquely named folder through `mkdtemp` and removes it again on destruction, where
 * errors are swallowed because a destructor must not throw.
 */
#include "scratch.hpp"

#include "harness/harness.hpp"

#include <cstdlib>
#include <system_error>

namespace harness_tests {

ScratchFolder::ScratchFolder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // `mkdtemp` writes the real name over the X's in place, so `pattern` is the folder's path only
    // after this call.
    harness::assert_true(::mkdtemp(pattern.data()) != nullptr, "a scratch folder is made");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace harness_tests
