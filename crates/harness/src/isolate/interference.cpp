// The interference finder: the named check runs after subsets of the checks that run before it, each run a
// child of this program on one thread, until the smallest subset after which it still fails is left (the
// halving of delta debugging: halves first, then smaller parts and what is left without each).
#include "isolate/isolate.hpp"

#include "harness/run.hpp"
#include "report/console.hpp"
#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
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

/// The command line of a run of `before` and then `target` alone, on one thread, by `program`.
std::string command_of(std::string_view program, const std::vector<const Check*>& before,
                       const Check& target) {
    std::string command = shell_word(program) + " --exact";
    for (const Check* check : before) {
        command += " " + shell_word(check->name);
    }
    return command + " " + shell_word(target.name) + " --test-threads 1";
}

/// Runs `command` with the shell and returns what it printed, its standard output and error together.
std::string output_of(const std::string& command) {
    FILE* pipe = ::popen(("exec " + command + " </dev/null 2>&1").c_str(), "re");
    if (pipe == nullptr) {
        return {};
    }
    std::string output = read_all(::fileno(pipe));
    ::pclose(pipe);
    return output;
}

/// Returns a smallest part of `suspects` after which `fails` holds, as it holds after all of them.
std::vector<const Check*> smallest(std::vector<const Check*> suspects, const auto& fails) {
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
            reduced = true;
            if (fails(part)) {
                suspects = std::move(part);
                parts = 2;
            } else if (parts > 2 && fails(rest)) { // with two parts, the rest is the other part
                suspects = std::move(rest);
                parts = std::max<std::size_t>(parts - 1, 2);
            } else {
                reduced = false;
            }
        }
        if (!reduced && parts >= suspects.size()) {
            break;
        }
        parts = reduced ? parts : std::min(parts * 2, suspects.size());
    }
    return suspects;
}

} // namespace

int find_interference(std::span<const Check* const> selection, std::string_view name,
                      std::string_view program, const Console& console) {
    const auto found = std::ranges::find(selection, name, &Check::name);
    if (found == selection.end()) {
        console.write_err("error: --find-interference: no selected check is named " + quoted(name) + "\n");
        return exit_failure;
    }
    const Check& target = **found;
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
    // Whether the target, run after `before`, started and did not pass.
    const auto fails_after = [&](const std::vector<const Check*>& before) {
        const std::string output = output_of(command_of(self, before, target));
        const std::string line = "test " + terminal_safe(target.name) + " ... ";
        const bool fails =
            output.find(line) != std::string::npos && output.find(line + "ok") == std::string::npos;
        console.write_out("after " + counted(before.size(), "check", "checks") +
                          (fails ? ": fails\n" : ": passes\n"));
        return fails;
    };
    const std::vector<const Check*> before(selection.begin(), found);
    console.write_out("finding what makes " + quoted(name) +
                      " fail: " + counted(before.size(), "check", "checks") + " run before it\n");
    if (fails_after({})) {
        console.write_err("error: " + quoted(name) + " fails alone: " + command_of(program, {}, target) +
                          "\n");
        return exit_failure;
    }
    if (!fails_after(before)) {
        console.write_err(
            "error: " + quoted(name) +
            " passes after the checks before it, one at a time: no interference to find there\n");
        return exit_failure;
    }
    const std::vector<const Check*> culprits = smallest(before, fails_after);
    std::string text = quoted(name) + " fails after " + counted(culprits.size(), "check", "checks") + ":\n";
    for (const Check* check : culprits) {
        text += "    " + terminal_safe(check->name) + "\n";
    }
    console.write_out(text + "reproduce: " + command_of(program, culprits, target) + "\n");
    return exit_success;
}

} // namespace harness::detail
