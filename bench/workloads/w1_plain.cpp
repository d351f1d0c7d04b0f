// The two integration scenarios without a framework: a static array of function pointers, a try/catch
// around each check and one printed line per check.
#include "mock_client.hpp"

#include "app/app.hpp"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using app_tests::MockClient;

// Ends the running check by throwing, which main turns into a FAILED line with this message.
// Nothing is built for a condition that holds.
void expect(bool holds, const char* message) {
    if (!holds) {
        throw std::runtime_error(message);
    }
}

void note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client() {
    app::DashboardState dashboard;
    const MockClient client;

    dashboard.begin_note_edit("r-1");
    const app::RecipientEdit* editing = dashboard.find_edit("r-1");
    // Must precede the dereference: the throw leaves the function before a null pointer is used.
    expect(editing != nullptr, "required value is absent");
    expect(editing->edit_state == app::EditState::EditingNote,
           "state should be EditingNote after begin_note_edit");

    dashboard.mark_saving("r-1");
    // Fetched again after the change instead of reusing the earlier pointer, which might not
    // outlast it.
    const app::RecipientEdit* saving = dashboard.find_edit("r-1");
    expect(saving != nullptr, "required value is absent");
    expect(saving->edit_state == app::EditState::Saving, "state should be Saving before dispatch");

    app::Command command = app::SaveNote{
        .recipient_id = "r-1",
        .package_id = "pkg-1",
        .note = "Important delivery note",
    };
    // Takes the client and the command only, so the dashboard's states are set by the calls before
    // and after it.
    const app::DispatchOutcome outcome = app::dispatch(client, std::move(command));
    expect(outcome.success, "SaveNote dispatch should succeed");

    dashboard.mark_save_complete("r-1");
    const app::RecipientEdit* completed = dashboard.find_edit("r-1");
    expect(completed != nullptr, "required value is absent");
    expect(completed->edit_state == app::EditState::Idle, "state should be Idle after mark_save_complete");
    const app::RecipientEdit* cleared = dashboard.find_edit("r-1");
    expect(cleared != nullptr, "required value is absent");
    // True only if no error is stored; an empty error text would fail.
    expect(cleared->error_text == std::nullopt, "no error after successful save");

    const auto calls = client.save_note_calls();
    // Asserted first, because at(0) on an empty list would throw std::out_of_range and report that
    // instead of this message.
    expect(calls->size() == std::size_t{1}, "exactly one save_note call");
    expect(calls->at(0).package_id == "pkg-1", "correct package_id forwarded");
    expect(calls->at(0).note == "Important delivery note", "exact note content forwarded");
}

void recipient_summary_data_flows_from_client_trait_to_app_layer() {
    app::RecipientSummary summary{
        .recipient_id = "r-1",
        .items_in_possession = {"Hoodie", "Poster"},
        .last_shipment_date = "2026-02-15",
        .last_shipment_products = {"Hoodie"},
        .last_status_update = "In Transit",
    };
    // Leaves the local summary moved from, so the expected values are written out again below.
    const MockClient client(std::move(summary));

    const std::optional<app::RecipientSummary> found = client.get_recipient_summary("r-1");
    // Dereferencing an empty optional is undefined, so this has to come first.
    expect(found.has_value(), "summary should be returned for known recipient");
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the assertion above ends the check without it
    const app::RecipientSummary& returned = *found;

    expect(returned.recipient_id == "r-1", "recipient id");
    expect(returned.items_in_possession == std::vector<std::string>{"Hoodie", "Poster"},
           "all items in possession");
    expect(returned.last_shipment_date == std::optional<std::string>("2026-02-15"),
           "last shipment date present");
    expect(returned.last_shipment_products == std::vector<std::string>{"Hoodie"},
           "products received in last shipment");
    expect(returned.last_status_update == std::optional<std::string>("In Transit"),
           "last status update present");

    // Covers the miss: the client was given a summary for "r-1" and must not return it for another
    // id.
    expect(!client.get_recipient_summary("unknown-id").has_value(), "unknown recipient should return None");
}

// Pairs a function with the name printed for it; the name must end in a null, as printf reads it
// with %s.
struct PlainCheck {
    const char* name;
    void (*body)();
};

// Nothing registers itself: a new scenario runs only once it has an entry here, and the checks run
// in this order.
constexpr PlainCheck checks[] = {
    {.name = "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client",
     .body = &note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client},
    {.name = "recipient_summary_data_flows_from_client_trait_to_app_layer",
     .body = &recipient_summary_data_flows_from_client_trait_to_app_layer},
};

} // namespace

int main() {
    int failed = 0;
    for (const PlainCheck& check : checks) {
        // The try stands inside the loop, so a failed check does not stop the next one. It catches
        // std::exception and what derives from it, which includes the runtime_error of expect.
        try {
            check.body();
            std::printf("test %s ... ok\n", check.name);
        } catch (const std::exception& error) {
            ++failed;
            std::printf("test %s ... FAILED: %s\n", check.name, error.what());
        }
    }
    // Gives the same status for one failure as for two, so the number of failures can be read only
    // from the printed lines.
    return failed == 0 ? 0 : 101;
}
