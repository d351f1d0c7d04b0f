#include "exit_guard.hpp"

#include "escape.hpp"
#include "harness/run.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace harness::detail {

namespace {

/// What the exit handler needs to know of the run in progress.
struct GuardState {
    std::mutex mutex;
    const Console* console = nullptr;
    std::vector<const Check*> running;
};

GuardState& state() {
    static GuardState shared;
    return shared;
}

thread_local const Check* current_check = nullptr;

std::string culprit(const std::vector<const Check*>& running) {
    // The thread that called exit is known when it is a check's own; otherwise any running check may be
    // the one, for instance through a thread it started.
    if (current_check != nullptr) {
        return "check " + quoted(current_check->name);
    }
    if (running.empty()) {
        return "a check";
    }
    std::string names = "check ";
    for (std::size_t index = 0; index < running.size(); ++index) {
        if (index > 0) {
            names += index + 1 == running.size() ? " or " : ", ";
        }
        names += quoted(running[index]->name);
    }
    return names;
}

void on_exit() {
    GuardState& guard = state();
    const std::scoped_lock lock(guard.mutex);
    if (guard.console == nullptr) {
        return;
    }
    guard.console->write_err("error: " + culprit(guard.running) + " ended the process\n");
    ::_exit(exit_failure);
}

void register_handlers() {
    // The state is made first so that it is destroyed only after the handler has run.
    static_cast<void>(state());
    static const bool registered = [] {
        static_cast<void>(std::atexit(&on_exit));
        static_cast<void>(std::at_quick_exit(&on_exit));
        return true;
    }();
    static_cast<void>(registered);
}

} // namespace

ExitGuard::ExitGuard(const Console& console) {
    register_handlers();
    GuardState& guard = state();
    const std::scoped_lock lock(guard.mutex);
    guard.console = &console;
}

ExitGuard::~ExitGuard() {
    GuardState& guard = state();
    const std::scoped_lock lock(guard.mutex);
    guard.console = nullptr;
}

RunningCheck::RunningCheck(const Check& check) : check_(&check), previous_(current_check) {
    current_check = &check;
    GuardState& guard = state();
    const std::scoped_lock lock(guard.mutex);
    guard.running.push_back(&check);
}

RunningCheck::~RunningCheck() {
    current_check = previous_;
    GuardState& guard = state();
    const std::scoped_lock lock(guard.mutex);
    if (const auto found = std::ranges::find(guard.running, check_); found != guard.running.end()) {
        guard.running.erase(found);
    }
}

} // namespace harness::detail
