// The runner's memory per check, measured as the peak resident memory of `volume_fixture.cpp`: a run of
// many passing checks against a run of one check of the same table, in each report format, and a run of
// checks that print against the same run whose report shows their output.
#include "harness/harness.hpp"
#include "launch.hpp"
#include "scratch.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ios>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using harness_tests::EnvironmentChange;
using harness_tests::Finished;
using harness_tests::Launch;

constexpr std::string_view fixture = HARNESS_VOLUME_FIXTURE;
#ifdef HARNESS_UNDER_SANITIZER
constexpr bool under_sanitizer = true;
#else
constexpr bool under_sanitizer = false;
#endif

/// The fixture's counts (`volume_fixture.cpp`).
constexpr long quiet_checks = 40000;
constexpr long chatty_checks = 2000;
/// What all the chatty checks print together, in KiB.
constexpr long chatty_output_kib = chatty_checks * 16;

/// How many times its own size a sanitizer makes what the runner keeps: AddressSanitizer's shadow memory
/// and redzones, and ThreadSanitizer's shadow and the metadata it keeps for every address the workers
/// synchronise on, of which each check has its own.
#if defined(__SANITIZE_THREAD__)
constexpr long sanitizer_factor = 8;
#else
constexpr long sanitizer_factor = under_sanitizer ? 4 : 1;
#endif

/// The most a passing check that printed nothing may add to the run's peak, in bytes: its record, its
/// events, its place in the selection and its name prepared for the crash handlers.
constexpr long streamed_bytes_per_check = 256 * sanitizer_factor;
/// The JUnit document is built whole before it is written, so each check adds its element too.
constexpr long junit_bytes_per_check = 512 * sanitizer_factor;

/// Runs the fixture with `arguments`, its report written to a file in `scratch`, and returns its peak
/// memory in KiB; the run must pass and report `checks` results. A process started from this one starts
/// from this one's peak, which therefore never holds a report. AddressSanitizer's quarantine would keep
/// every freed block resident, which is not what the runner keeps, so it is off.
long peak_of_run(const harness_tests::ScratchFolder& scratch, const std::vector<std::string>& arguments, long checks) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asan_options =
        (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=0";
    const std::string report = (scratch.path() / "report.txt").string();
    const std::array environment{EnvironmentChange{.name = "ASAN_OPTIONS", .value = asan_options},
                                 EnvironmentChange{.name = "HARNESS_VOLUME_OUTPUT", .value = report}};
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    const Finished finished = harness_tests::launch(fixture, views, Launch{.environment = environment});
    harness::assert_eq(finished.status, harness::exit_success,
                       "the fixture passes\n--- stderr ---\n" + finished.err.substr(0, 2000));
    harness::assert_true(finished.out.empty(), "the report goes to its file");
    // The summary names the count in every format: `N passed` in the text reports, `"passed":N` in JSON.
    std::ifstream file(report, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::streamoff>(file.tellg());
    file.seekg(std::max<std::streamoff>(0, size - 4096));
    const std::string tail((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string count = std::to_string(checks);
    harness::assert_true(tail.find(count + " passed") != std::string::npos ||
                             tail.find("\"passed\":" + count) != std::string::npos,
                         "the run reports " + count +
                             " passed checks: " + tail.substr(tail.size() > 300 ? tail.size() - 300 : 0));
    return finished.peak_kib;
}

std::vector<std::string> with(std::vector<std::string> arguments, std::span<const std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

/// A report format, as the command line asks for it, and what a passing check may cost under it.
struct Format {
    std::string_view name;
    std::vector<std::string> (*arguments)(const harness_tests::ScratchFolder& scratch);
    long bytes_per_check;
};

const std::array formats{
    Format{.name = "pretty, one thread",
           .arguments =
               [](const harness_tests::ScratchFolder&) {
                   return std::vector<std::string>{"--test-threads", "1"};
               },
           .bytes_per_check = streamed_bytes_per_check},
    Format{.name = "pretty, default threads",
           .arguments = [](const harness_tests::ScratchFolder&) { return std::vector<std::string>{}; },
           .bytes_per_check = streamed_bytes_per_check},
    Format{.name = "terse",
           .arguments =
               [](const harness_tests::ScratchFolder&) {
                   return std::vector<std::string>{"--format", "terse"};
               },
           .bytes_per_check = streamed_bytes_per_check},
    Format{.name = "json",
           .arguments =
               [](const harness_tests::ScratchFolder&) {
                   return std::vector<std::string>{"--format", "json"};
               },
           .bytes_per_check = streamed_bytes_per_check},
    Format{.name = "pretty and a JUnit file",
           .arguments =
               [](const harness_tests::ScratchFolder& scratch) {
                   return std::vector<std::string>{"--junit", (scratch.path() / "report.xml").string()};
               },
           .bytes_per_check = junit_bytes_per_check},
};

/// Runs `measure` once per item of `items` at once, each in a scratch folder of its own (a run's peak is its
/// own process's), and returns what each measured, in the items' order.
template <typename Item, typename Measure>
auto measured_at_once(const Item& items, Measure measure) {
    std::vector<std::future<decltype(measure(*std::begin(items),
                                             std::declval<const harness_tests::ScratchFolder&>()))>>
        runs;
    runs.reserve(std::size(items));
    for (const auto& item : items) {
        runs.push_back(std::async(std::launch::async, [&measure, &item] {
            const harness_tests::ScratchFolder scratch("harness-memory");
            return measure(item, scratch);
        }));
    }
    std::vector<decltype(runs.front().get())> results;
    results.reserve(runs.size());
    for (auto& run : runs) {
        results.push_back(run.get());
    }
    return results;
}

/// A run of many passing checks that print nothing peaks above a run of one check of the same table by a
/// small record per check, in every format.
void a_passing_check_adds_a_small_record_to_the_peak() {
    const auto peaks =
        measured_at_once(formats, [](const Format& format, const harness_tests::ScratchFolder& scratch) {
            const std::vector<std::string> arguments = format.arguments(scratch);
            const std::array one{std::string("--exact"), std::string("quiet_000000")};
            const std::array all{std::string("quiet_")};
            const long baseline = peak_of_run(scratch, with(arguments, one), 1);
            return std::pair{baseline, peak_of_run(scratch, with(arguments, all), quiet_checks)};
        });
    for (std::size_t index = 0; index < formats.size(); ++index) {
        const Format& format = formats.at(index);
        const auto [baseline, peak] = peaks.at(index);
        const long allowed = baseline + (quiet_checks * format.bytes_per_check / 1024);
        harness::expect_true(peak <= allowed, std::string(format.name) + ": " + std::to_string(quiet_checks) +
                                                  " checks peak at " + std::to_string(peak) + " KiB, above " +
                                                  std::to_string(allowed) +
                                                  " KiB (one check: " + std::to_string(baseline) + " KiB)");
    }
}

/// The output of a passing check stays in memory only where a report shows it: `--show-output` keeps it
/// (so the measure sees it), a report without it drops it as the check ends.
void a_passing_check_keeps_its_output_only_for_a_report_that_shows_it() {
    constexpr std::array<std::string_view, 3> report_formats{"pretty", "terse", "json"};
    const auto growths = measured_at_once(
        report_formats, [](std::string_view format, const harness_tests::ScratchFolder& scratch) {
            const std::vector<std::string> arguments{"--format", std::string(format), "--test-threads", "1"};
            const std::array one{std::string("--exact"), std::string("quiet_000000")};
            const std::array chatty{std::string("chatty_")};
            const std::array shown{std::string("chatty_"), std::string("--show-output")};
            const long baseline = peak_of_run(scratch, with(arguments, one), 1);
            return std::pair{peak_of_run(scratch, with(arguments, chatty), chatty_checks) - baseline,
                             peak_of_run(scratch, with(arguments, shown), chatty_checks) - baseline};
        });
    for (std::size_t index = 0; index < report_formats.size(); ++index) {
        const auto [dropped, kept] = growths.at(index);
        const std::string context =
            std::string(report_formats.at(index)) + ": " + std::to_string(chatty_checks) +
            " checks printing " + std::to_string(chatty_output_kib) + " KiB in all grow the peak by " +
            std::to_string(dropped) + " KiB, and by " + std::to_string(kept) + " KiB with --show-output";
        harness::expect_true(kept >= chatty_output_kib * 3 / 4, "the output shown is held: " + context);
        harness::expect_true(dropped <= chatty_output_kib / 4,
                             "the output no report shows is dropped: " + context);
    }
}

constexpr std::array checks{
    harness::check<&a_passing_check_adds_a_small_record_to_the_peak>(
        "a_passing_check_adds_a_small_record_to_the_peak"),
    harness::check<&a_passing_check_keeps_its_output_only_for_a_report_that_shows_it>(
        "a_passing_check_keeps_its_output_only_for_a_report_that_shows_it"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
