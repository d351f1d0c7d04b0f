// A faulty replacement for the app library's command source, linked in its place; `DASHBOARD_EDIT_FAULT`
// names the fault.
#include "app/command.hpp"

#include <string_view>
#include <utility>

namespace app {
namespace {

constexpr std::string_view fault = DASHBOARD_EDIT_FAULT;
static_assert(fault == "no_success" || fault == "swapped_arguments", "unknown command fault");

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
        if constexpr (fault == "swapped_arguments") {
            return client.save_note(command.note, command.package_id);
        }
        return client.save_note(command.package_id, command.note);
    }
};

} // namespace

DispatchOutcome dispatch(const BackendClient& client, Command command) {
    CommandResult result = std::visit(Forward{client}, command);
    if constexpr (fault == "no_success") {
        return {.success = false, .error = std::nullopt, .conflict = false};
    }
    if (!result) {
        return {.success = false, .error = std::move(result.error()), .conflict = false};
    }
    return {.success = true, .error = std::nullopt, .conflict = false};
}

} // namespace app
