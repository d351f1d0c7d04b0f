// Runs the serial fixture in both modes: a check marked to run alone sees no other check beside it, the
// checks of one group never meet, and a check of another group meets them.
#include "harness/harness.hpp"
#include "launch.hpp"
#include "scratch.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view fixture = HARNESS_SERIAL_FIXTURE;

struct Mode {
    std::string_view name;
    std::array<std::string_view, 3> arguments;
    std::size_t count;
};

constexpr std::array modes{
    Mode{.name = "two threads", .arguments = {"--test-threads", "2"}, .count = 2},
    Mode{.name = "four threads", .arguments = {"--test-threads", "4"}, .count = 2},
    Mode{.name = "four children", .arguments = {"--isolate", "--test-threads", "4"}, .count = 3},
};

} // namespace

HARNESS_CHECK(serial_checks_keep_apart_in_both_modes) {
    for (const Mode& mode : modes) {
        const harness_tests::ScratchFolder folder("serial");
        const std::string path = folder.path().string();
        const std::array environment{
            harness_tests::EnvironmentChange{.name = "SERIAL_FIXTURE_DIR", .value = path}};
        const harness_tests::Finished run = harness_tests::launch(
            fixture, std::span(mode.arguments.data(), mode.count), {.environment = environment});
        const harness::Context context("mode " + std::string(mode.name));
        harness::expect_eq(run.status, harness::exit_success, run.out + run.err);
        harness::expect_contains(run.out, "test result: ok. 10 passed");
    }
}
