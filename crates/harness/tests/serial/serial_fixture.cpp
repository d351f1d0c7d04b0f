// Checks with serial marks, each leaving a file named after itself in the folder SERIAL_FIXTURE_DIR while
// it runs, so that a check sees the checks running beside it in one process and under `--isolate` alike;
// without the variable, a folder of the process's own (in one process only: a child has its own).
#include "harness/harness.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// Marks the check `name` as running for its lifetime.
class Running {
public:
    explicit Running(std::string_view name) : path_(folder() / std::string(name)) { std::ofstream{path_}; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running(Running&&) = delete;
    Running& operator=(Running&&) = delete;
    ~Running() { std::filesystem::remove(path_); }

    /// Returns the first other running check whose name starts with `prefix`, or an empty text.
    [[nodiscard]] std::string beside(std::string_view prefix) const {
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            const std::string name = entry.path().filename().string();
            if (entry.path() != path_ && name.starts_with(prefix)) {
                return name;
            }
        }
        return {};
    }

private:
    static std::filesystem::path folder() {
        if (const char* given = std::getenv("SERIAL_FIXTURE_DIR")) {
            return given;
        }
        static const Scratch own;
        return own.path;
    }

    /// A temporary folder, removed when the process ends.
    struct Scratch {
        std::filesystem::path path;
        Scratch() {
            std::string name = (std::filesystem::temp_directory_path() / "serial-fixture-XXXXXX").string();
            harness::assert_true(::mkdtemp(name.data()) != nullptr, "a temporary folder can be made");
            path = name;
        }
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        Scratch(Scratch&&) = delete;
        Scratch& operator=(Scratch&&) = delete;
        ~Scratch() { std::filesystem::remove_all(path); }
    };

    std::filesystem::path path_;
};

/// Runs as `name` for a while, failing if a check whose name starts with `excluded` runs beside it at its
/// start or at its end; every name starts with the empty text.
void run_apart_from(std::string_view name, std::string_view excluded) {
    const Running running(name);
    harness::assert_eq(running.beside(excluded), "", "no excluded check runs beside it at its start");
    std::this_thread::sleep_for(30ms);
    harness::assert_eq(running.beside(excluded), "", "no excluded check runs beside it at its end");
}

/// Runs as `name` for a while, beside any check.
void run_beside_any(std::string_view name) {
    const Running running(name);
    std::this_thread::sleep_for(30ms);
}

} // namespace

HARNESS_CHECK(beside_1) {
    run_beside_any("beside_1");
}
HARNESS_CHECK(alone_1, harness::serial()) {
    run_apart_from("alone_1", "");
}
HARNESS_CHECK(beside_2) {
    run_beside_any("beside_2");
}
HARNESS_CHECK(beside_3) {
    run_beside_any("beside_3");
}
HARNESS_CHECK(alone_2, harness::serial()) {
    run_apart_from("alone_2", "");
}
HARNESS_CHECK(beside_4) {
    run_beside_any("beside_4");
}
HARNESS_CHECK(group_a_1, harness::serial("a")) {
    run_apart_from("group_a_1", "group_a");
}
// A check of another group runs beside those of group a: it waits for one of them.
HARNESS_CHECK(group_b_meets_a, harness::serial("b")) {
    const Running running("group_b_meets_a");
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    std::string met;
    while ((met = running.beside("group_a")).empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    harness::assert_ne(met, "", "a check of group a ran beside it");
}
HARNESS_CHECK(group_a_2, harness::serial("a")) {
    run_apart_from("group_a_2", "group_a");
}
HARNESS_CHECK(group_a_3, harness::serial("a")) {
    run_apart_from("group_a_3", "group_a");
}
