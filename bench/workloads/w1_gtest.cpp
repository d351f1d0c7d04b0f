/*
 * Runs two scenarios through the app layer with GoogleTest. One leads a recipient's edit through
 * its states around a dispatched SaveNote and inspects the call recorded by the mock client; the
 * other fetches a summary that the mock was given. The test marks the states itself, as dispatch
 * is handed no dashboard. The ASSERT macros return from the test function on failure, so each
 * guards the lines after it.
 */
#include "mock_client.hpp"

#include "app/app.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using app_tests::MockClient;

TEST(DashboardEdit, note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client) {
    app::DashboardState dashboard;
    const MockClient client;

    dashboard.begin_note_edit("r-1");
    // A new lookup follows each state change, so no pointer is used across one.
    const app::RecipientEdit* editing = dashboard.find_edit("r-1");
    ASSERT_NE(editing, nullptr);
    // The streamed text is added to the output only if the assertion fails.
    ASSERT_EQ(editing->edit_state, app::EditState::EditingNote)
        << "state should be EditingNote after begin_note_edit";

    dashboard.mark_saving("r-1");
    const app::RecipientEdit* saving = dashboard.find_edit("r-1");
    ASSERT_NE(saving, nullptr);
    ASSERT_EQ(saving->edit_state, app::EditState::Saving) << "state should be Saving before dispatch";

    app::Command command = app::SaveNote{
        .recipient_id = "r-1",
        .package_id = "pkg-1",
        .note = "Important delivery note",
    };
    // Runs between mark_saving and mark_save_complete, the order in which a real save would pass
    // through the states.
    const app::DispatchOutcome outcome = app::dispatch(client, std::move(command));
    ASSERT_TRUE(outcome.success) << "SaveNote dispatch should succeed";

    dashboard.mark_save_complete("r-1");
    const app::RecipientEdit* completed = dashboard.find_edit("r-1");
    ASSERT_NE(completed, nullptr);
    ASSERT_EQ(completed->edit_state, app::EditState::Idle) << "state should be Idle after mark_save_complete";
    const app::RecipientEdit* cleared = dashboard.find_edit("r-1");
    ASSERT_NE(cleared, nullptr);
    // Expects no error at all; an optional holding "" would not be equal.
    ASSERT_EQ(cleared->error_text, std::optional<std::string>()) << "no error after successful save";

    const auto calls = client.save_note_calls();
    // Guards the at(0) calls below against an empty list.
    ASSERT_EQ(calls->size(), std::size_t{1}) << "exactly one save_note call";
    ASSERT_EQ(calls->at(0).package_id, "pkg-1") << "correct package_id forwarded";
    ASSERT_EQ(calls->at(0).note, "Important delivery note") << "exact note content forwarded";
}

TEST(DashboardEdit, recipient_summary_data_flows_from_client_trait_to_app_layer) {
    app::RecipientSummary summary{
        .recipient_id = "r-1",
        .items_in_possession = {"Hoodie", "Poster"},
        .last_shipment_date = "2026-02-15",
        .last_shipment_products = {"Hoodie"},
        .last_status_update = "In Transit",
    };
    // Empties the local summary, so the comparisons below use literals.
    const MockClient client(std::move(summary));

    const std::optional<app::RecipientSummary> found = client.get_recipient_summary("r-1");
    ASSERT_TRUE(found.has_value()) << "summary should be returned for known recipient";
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the assertion above ends the check without it
    const app::RecipientSummary& returned = *found;

    ASSERT_EQ(returned.recipient_id, "r-1");
    // The extra parentheses keep the preprocessor from splitting the argument at the comma in the
    // braces; the one-element list further down has no comma and needs none.
    ASSERT_EQ(returned.items_in_possession, (std::vector<std::string>{"Hoodie", "Poster"}))
        << "all items in possession";
    ASSERT_EQ(returned.last_shipment_date, std::optional<std::string>("2026-02-15"))
        << "last shipment date present";
    ASSERT_EQ(returned.last_shipment_products, std::vector<std::string>{"Hoodie"})
        << "products received in last shipment";
    ASSERT_EQ(returned.last_status_update, std::optional<std::string>("In Transit"))
        << "last status update present";

    // The id differs from the "r-1" the client was given, so this covers a miss on a client that
    // does hold a summary.
    ASSERT_FALSE(client.get_recipient_summary("unknown-id").has_value())
        << "unknown recipient should return None";
}

} // namespace
