// The interference finder: the named check runs after subsets of the checks that run before it, each run a
// child of this program on one thread, until the smallest subset after which it still fails is left (the
// halving of delta debugging: halves first, then smaller parts and what is left without each).
#include "isolate/isolate.hpp"

#include "harness/run.hpp"
#include "report/console.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

/// Returns `word` as a shell reads it back: itself when it holds only characters no shell takes apart.
std::string shell_word(std::string_view word) {
    constexpr std::string_view plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:+,@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char character : word) {
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return quoted + "'";
}

/// The arguments of a run of `before` and then `target` alone, on one thread.
std::vector<std::string> arguments_of(std::string_view program, const std::vector<const Check*>& before,
                                      const Check& target) {
    std::vector<std::string> arguments{std::string(program), "--exact"};
    for (const Check* check : before) {
        arguments.emplace_back(check->name);
    }
    arguments.emplace_back(target.name);
    arguments.emplace_back("--test-threads");
    arguments.emplace_back("1");
    return arguments;
}

/// Runs this program with `arguments` and returns what it printed, its standard output and error together.
std::string output_of(std::vector<std::string> arguments) {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return {};
    }
    const Descriptor read_end(ends[0]);
    Descriptor write_end(ends[1]);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    std::string output;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while (spawned == 0 && (got = ::read(read_end.get(), buffer.data(), buffer.size())) != 0) {
        if (got > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (spawned == 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return output;
}

/// One search: the target, the checks that may have made it fail, and the console its runs are told on.
struct Search {
    const Check& target;
    std::string_view program;
    const Console& console;

    /// Whether the target, run after `before`, started and did not pass.
    bool fails_after(const std::vector<const Check*>& before) const {
        const std::string output = output_of(arguments_of(program, before, target));
        const std::string line = "test " + terminal_safe(target.name) + " ... ";
        const bool fails =
            output.find(line) != std::string::npos && output.find(line + "ok") == std::string::npos;
        console.write_out("after " + counted(before.size(), "check", "checks") + ": " +
                          (fails ? "fails" : "passes") + "\n");
        return fails;
    }

    /// Returns a smallest part of `suspects` after which the target still fails, which it does after all.
    std::vector<const Check*> smallest(std::vector<const Check*> suspects) const {
        std::size_t parts = 2;
        while (suspects.size() >= 2) {
            const std::size_t size = (suspects.size() + parts - 1) / parts;
            bool reduced = false;
            for (std::size_t start = 0; start < suspects.size() && !reduced; start += size) {
                const auto from = suspects.begin() + static_cast<std::ptrdiff_t>(start);
                const auto to =
                    suspects.begin() + static_cast<std::ptrdiff_t>(std::min(start + size, suspects.size()));
                std::vector<const Check*> part(from, to);
                std::vector<const Check*> rest(suspects.begin(), from);
                rest.insert(rest.end(), to, suspects.end());
                if (fails_after(part)) {
                    suspects = std::move(part);
                    parts = 2;
                    reduced = true;
                } else if (parts > 2 && fails_after(rest)) {
                    suspects = std::move(rest);
                    parts = std::max<std::size_t>(parts - 1, 2);
                    reduced = true;
                }
            }
            if (!reduced && parts >= suspects.size()) {
                break;
            }
            parts = reduced ? parts : std::min(parts * 2, suspects.size());
        }
        return suspects;
    }
};

std::string command_of(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        command += (command.empty() ? "" : " ") + shell_word(argument);
    }
    return command;
}

} // namespace

int find_interference(std::span<const Check* const> selection, std::string_view name,
                      std::string_view program, const Console& console) {
    const auto found = std::ranges::find(selection, name, &Check::name);
    if (found == selection.end()) {
        console.write_err("error: --find-interference: no selected check is named " + quoted(name) + "\n");
        return exit_failure;
    }
    const Search search{.target = **found, .program = program, .console = console};
    const std::vector<const Check*> before(selection.begin(), found);
    console.write_out("finding what makes " + quoted(name) +
                      " fail: " + counted(before.size(), "check", "checks") + " run before it\n");
    if (search.fails_after({})) {
        console.write_err("error: " + quoted(name) +
                          " fails alone: " + command_of(arguments_of(program, {}, search.target)) + "\n");
        return exit_failure;
    }
    if (!search.fails_after(before)) {
        console.write_err(
            "error: " + quoted(name) +
            " passes after the checks before it, one at a time: no interference to find there\n");
        return exit_failure;
    }
    const std::vector<const Check*> culprits = search.smallest(before);
    std::string found_text =
        quoted(name) + " fails after " + counted(culprits.size(), "check", "checks") + ":\n";
    for (const Check* check : culprits) {
        found_text += "    " + terminal_safe(check->name) + "\n";
    }
    console.write_out(found_text +
                      "reproduce: " + command_of(arguments_of(program, culprits, search.target)) + "\n");
    return exit_success;
}

} // namespace harness::detail
