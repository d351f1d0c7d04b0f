#pragma once

#include "app/backend.hpp"

#include <optional>
#include <string>
#include <variant>

namespace app {

/// Submits an entry; `recipient_id` is carried, not sent.
struct SubmitEntry {
    std::string recipient_id;
    std::string first_text;
    std::string second_text;
    std::optional<std::string> first_optional;
    std::optional<std::string> second_optional;
};

/// Applies a value; `recipient_id` is carried, not sent.
struct ApplyValue {
    std::string recipient_id;
    std::string value;
};

/// Applies a pair of texts.
struct ApplyPair {
    std::string first_text;
    std::string second_text;
};

/// Saves a note on a package; `recipient_id` is carried, not sent.
struct SaveNote {
    std::string recipient_id;
    std::string package_id;
    std::string note;
};

/// One backend action with all of its texts.
using Command = std::variant<SubmitEntry, ApplyValue, ApplyPair, SaveNote>;

/// What became of a dispatched command. `success` is set exactly when `error` is absent; `conflict` is set
/// when the error text contains "conflict".
struct DispatchOutcome {
    bool success = false;
    std::optional<std::string> error;
    bool conflict = false;
};

/// Executes `command` through the one client operation that belongs to it and folds the result into an
/// outcome. Whatever the client throws passes through unchanged.
[[nodiscard]] DispatchOutcome dispatch(const BackendClient& client, Command command);

} // namespace app
