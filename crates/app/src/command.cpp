/*
 * Turns a command variant into one client call and that call's result into a flat outcome.
 * dispatch visits the variant with Forward, whose overloads pick the client operation, and
 * outcome_of reads success, error text and conflict mark from the result type they share.
 */
#include "app/command.hpp"

#include <utility>

namespace app {
namespace {

constexpr std::string_view conflict_marker = "conflict";

// Calls the one client operation that belongs to each command, with the fields it forwards.
struct Forward {
    const BackendClient& client;

    CommandResult operator()(const SubmitEntry& command) const {
        SubmitResult submitted = client.submit_entry(command.first_text, command.second_text,
                                                     command.first_optional, command.second_optional);
        // The value of a successful submission is dropped, because std::visit needs the same
        // return type from every overload.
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
        return client.save_note(command.package_id, command.note);
    }
};

DispatchOutcome outcome_of(CommandResult result) {
    if (result) {
        return {.success = true, .error = std::nullopt, .conflict = false};
    }
    // Searched before the move below takes the text away. "version conflict" sets the mark,
    // "Conflict" does not, since case counts.
    const bool conflict = result.error().find(conflict_marker) != std::string::npos;
    return {.success = false, .error = std::move(result.error()), .conflict = conflict};
}

} // namespace

DispatchOutcome dispatch(const BackendClient& client, Command command) {
    return outcome_of(std::visit(Forward{client}, command));
}

} // namespace app
