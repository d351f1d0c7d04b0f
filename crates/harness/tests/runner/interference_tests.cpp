// `--find-interference` against a fixture where one check poisons a static that a later one reads: the
// finder names exactly the poisoner, the command it prints really fails, and a check that fails alone or
// never fails gets an error instead of a culprit.
#include "harness/harness.hpp"
#include "launch.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view fixture = HARNESS_INTERFERENCE_FIXTURE;

/// Returns the words of `line` that follow `program` on it, which the finder printed for a shell.
std::vector<std::string_view> words_after(std::string_view line, std::string_view program) {
    std::vector<std::string_view> words;
    line.remove_prefix(line.find(program) + program.size());
    while (!line.empty()) {
        line.remove_prefix(line.find_first_not_of(' '));
        words.push_back(line.substr(0, line.find(' ')));
        line.remove_prefix(words.back().size());
    }
    return words;
}

} // namespace

HARNESS_CHECK(the_finder_names_exactly_the_poisoner_and_its_command_fails) {
    const auto found = harness_tests::launch(fixture, {"--find-interference", "scales_a_length"});
    harness::assert_eq(found.status, harness::exit_success, found.out + found.err);
    harness::assert_contains(found.out,
                             "'scales_a_length' fails after 1 check:\n    sets_the_scale\nreproduce: ");
    const std::size_t at = found.out.find("reproduce: ");
    const std::string line = found.out.substr(at, found.out.find('\n', at) - at);
    const std::vector<std::string_view> words = words_after(line, fixture);
    harness::assert_eq(words, std::vector<std::string_view>{"--exact", "sets_the_scale", "scales_a_length",
                                                            "--test-threads", "1"});
    const auto again = harness_tests::launch(fixture, words);
    harness::assert_eq(again.status, harness::exit_failure, again.out + again.err);
    harness::assert_contains(again.out, "test scales_a_length ... FAILED");
}

struct Refusal {
    std::string_view target;
    std::string_view error;
};

constexpr std::array refusals{
    Refusal{.target = "fails_alone", .error = "error: 'fails_alone' fails alone: "},
    Refusal{.target = "clamps_a_length",
            .error = "error: 'clamps_a_length' passes after the checks before it"},
    Refusal{.target = "no_such_check", .error = "error: --find-interference: no selected check is named"},
};

HARNESS_CHECK(the_finder_refuses_a_check_it_cannot_blame_on_others) {
    for (const Refusal& refusal : refusals) {
        const harness::Context context(std::string(refusal.target));
        const auto found = harness_tests::launch(fixture, {"--find-interference", refusal.target});
        harness::expect_eq(found.status, harness::exit_failure, found.out + found.err);
        harness::expect_contains(found.err, refusal.error);
    }
}
