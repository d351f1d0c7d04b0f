// fault: begin
// A faulty replacement for the app library's command source, linked in its place; `DASHBOARD_EDIT_FAULT`
// names the fault. Outside its fault regions it is a copy of that source, as a run test checks.
// fault: end
#include "app/command.hpp"

#include <utility>

namespace app {
namespace {

constexpr std::string_view conflict_marker = "conflict";
// fault: begin
constexpr std::string_view fault = DASHBOARD_EDIT_FAULT;
static_assert(fault == "no_success" || fault == "swapped_arguments", "unknown command fault");
// fault: end

// Calls the one client operation that belongs to each command, with the fields it forwards.
struct Forward {
    const BackendClient& client;

    CommandResult operator()(const SubmitEntry& command) const {
        SubmitResult submitted = client.submit_entry(command.first_text, command.second_text,
                                                     command.first_optional, command.second_optional);
        if (!submitted) {
            return std::unexpected(std::move(submitted.error()));
        }
        return {};
    }
    CommandResult operator()(const ApplyValue& command) const { return client.apply_value(command.value); }
    CommandResult operator()(const ApplyPair& command) const {
        return client.apply_pair(command.first_text, command.second_text);
    }
    CommandResult operator()(const SaveNote& command) const {
        // fault: begin
        if constexpr (fault == "swapped_arguments") {
            return client.save_note(command.note, command.package_id);
        }
        // fault: end
        return client.save_note(command.package_id, command.note);
    }
};

DispatchOutcome outcome_of(CommandResult result) {
    // fault: begin
    if constexpr (fault == "no_success") {
        return {.success = false, .error = std::nullopt, .conflict = false};
    }
    // fault: end
    if (result) {
        return {.success = true, .error = std::nullopt, .conflict = false};
    }
    const bool conflict = result.error().find(conflict_marker) != std::string::npos;
    return {.success = false, .error = std::move(result.error()), .conflict = conflict};
}

} // namespace

DispatchOutcome dispatch(const BackendClient& client, Command command) {
    return outcome_of(std::visit(Forward{client}, command));
}

} // namespace app
