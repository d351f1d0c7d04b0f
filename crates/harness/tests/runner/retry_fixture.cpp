// Checks that fail their first attempts and then pass, for `--retries`, and one that fails its third run,
// for `--repeat`: each counts its attempts in a file of its own in a folder that the runner's process makes
// for the run (and removes after it), so that the count holds across the child processes of `--isolate`.
#include "harness/harness.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

constexpr const char* state_variable = "HARNESS_RETRY_FIXTURE_STATE";

/// Counts one more attempt of the check `name` and returns its number, from 1.
int next_attempt(std::string_view name) {
    const char* folder = std::getenv(state_variable);
    harness::assert_true(folder != nullptr, "the fixture's state folder is set");
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    int attempts = 0;
    if (std::ifstream in(path); in) {
        in >> attempts;
    }
    ++attempts;
    std::ofstream(path, std::ios::trunc) << attempts;
    return attempts;
}

void passes() {}

void fails_first_attempt() {
    const int attempt = next_attempt("fails_first_attempt");
    harness::assert_true(attempt >= 2, "attempt " + std::to_string(attempt) + " fails");
}

void fails_two_attempts() {
    const int attempt = next_attempt("fails_two_attempts");
    harness::assert_true(attempt >= 3, "attempt " + std::to_string(attempt) + " fails");
}

void always_fails() {
    const int attempt = next_attempt("always_fails");
    harness::fail("attempt " + std::to_string(attempt) + " fails");
}

void exits_on_first_attempt() {
    if (next_attempt("exits_on_first_attempt") == 1) {
        std::_Exit(3);
    }
}

// Its first attempt outlasts the short timeouts the tests give it, yet ends by itself, so that a run in
// one process without a timeout still ends normally and removes the fixture's folder.
void hangs_on_first_attempt() {
    if (next_attempt("hangs_on_first_attempt") == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
}

void fails_on_third_run() {
    const int attempt = next_attempt("fails_on_third_run");
    harness::assert_true(attempt != 3, "run " + std::to_string(attempt) + " fails");
}

constexpr harness::Check checks[] = {
    harness::check<&passes>("passes"),
    harness::check<&fails_first_attempt>("fails_first_attempt"),
    harness::check<&fails_two_attempts>("fails_two_attempts"),
    harness::check<&always_fails>("always_fails"),
    harness::check<&exits_on_first_attempt>("exits_on_first_attempt"),
    harness::check<&hangs_on_first_attempt>("hangs_on_first_attempt"),
    harness::check<&fails_on_third_run>("fails_on_third_run"),
};

} // namespace

int main(int argc, char** argv) {
    // The runner's process makes the folder; the children of an isolated run inherit it.
    std::filesystem::path folder;
    if (std::getenv(state_variable) == nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "harness-retry-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return harness::exit_failure;
        }
        folder = pattern;
        ::setenv(state_variable, pattern.c_str(), 1);
    }
    const int status = harness::run(argc, argv, checks);
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return status;
}
