#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

/// What the backend knows of one recipient. Every field is opaque text.
struct RecipientSummary {
    std::string recipient_id;
    std::vector<std::string> items_in_possession;
    std::optional<std::string> last_shipment_date;
    std::vector<std::string> last_shipment_products;
    std::optional<std::string> last_status_update;
};

/// The result of `submit_entry`: a text on success, an error text on failure.
using SubmitResult = std::expected<std::string, std::string>;

/// The result of the other command operations: nothing on success, an error text on failure.
using CommandResult = std::expected<void, std::string>;

/// The interface to the backend service. Text arguments are views that are valid for the call only; an
/// implementation that keeps one stores its own copy.
class BackendClient {
public:
    virtual ~BackendClient() = default;

    /// Submits an entry made of two texts and two optional texts.
    [[nodiscard]] virtual SubmitResult
    submit_entry(std::string_view first_text, std::string_view second_text,
                 std::optional<std::string_view> first_optional,
                 std::optional<std::string_view> second_optional) const = 0;

    /// Applies one value.
    [[nodiscard]] virtual CommandResult apply_value(std::string_view value) const = 0;

    /// Applies a pair of texts.
    [[nodiscard]] virtual CommandResult apply_pair(std::string_view first_text,
                                                   std::string_view second_text) const = 0;

    /// Stores `note` for the package `package_id`.
    [[nodiscard]] virtual CommandResult save_note(std::string_view package_id,
                                                  std::string_view note) const = 0;

    /// Returns a copy of the summary of `recipient_id`, or nothing when the backend holds none for it.
    [[nodiscard]] virtual std::optional<RecipientSummary>
    get_recipient_summary(std::string_view recipient_id) const = 0;

protected:
    BackendClient() = default;
    BackendClient(const BackendClient&) = default;
    BackendClient(BackendClient&&) = default;
    BackendClient& operator=(const BackendClient&) = default;
    BackendClient& operator=(BackendClient&&) = default;
};

} // namespace app
