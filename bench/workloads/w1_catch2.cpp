/*
 * Runs two scenarios through the app layer with Catch2. The first takes one recipient's edit from
 * editing through saving to idle, dispatches a SaveNote in between and reads back what the mock
 * client recorded; the second gives the mock a summary and fetches it again. Dispatch receives the
 * client and the command but no dashboard, so the test itself must mark each state around it.
 * REQUIRE ends a test at its first failure, so presence is asserted before a pointer or optional
 * is used.
 */
#include "mock_client.hpp"

#include "app/app.hpp"

#include <catch2/catch.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Catch2's REQUIRE takes `a == b` apart as `Decomposer() <= a == b`, which bugprone-chained-comparison
// reports at every use.
// NOLINTBEGIN(bugprone-chained-comparison)
namespace {

using app_tests::MockClient;

TEST_CASE("note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client") {
    app::DashboardState dashboard;
    const MockClient client;

    dashboard.begin_note_edit("r-1");
    // Looked up anew after every state change, so the test does not rely on an earlier pointer
    // staying valid.
    const app::RecipientEdit* editing = dashboard.find_edit("r-1");
    REQUIRE(editing != nullptr);
    {
        // INFO lasts to the end of its scope; the braces keep the message from showing up with
        // later failures.
        INFO("state should be EditingNote after begin_note_edit");
        REQUIRE(editing->edit_state == app::EditState::EditingNote);
    }

    dashboard.mark_saving("r-1");
    const app::RecipientEdit* saving = dashboard.find_edit("r-1");
    REQUIRE(saving != nullptr);
    {
        INFO("state should be Saving before dispatch");
        REQUIRE(saving->edit_state == app::EditState::Saving);
    }

    app::Command command = app::SaveNote{
        .recipient_id = "r-1",
        .package_id = "pkg-1",
        .note = "Important delivery note",
    };
    // The command is given away here and not used again.
    const app::DispatchOutcome outcome = app::dispatch(client, std::move(command));
    {
        INFO("SaveNote dispatch should succeed");
        REQUIRE(outcome.success);
    }

    // Reached only after a successful outcome, since the assertion above would have ended the
    // test.
    dashboard.mark_save_complete("r-1");
    const app::RecipientEdit* completed = dashboard.find_edit("r-1");
    REQUIRE(completed != nullptr);
    {
        INFO("state should be Idle after mark_save_complete");
        REQUIRE(completed->edit_state == app::EditState::Idle);
    }
    const app::RecipientEdit* cleared = dashboard.find_edit("r-1");
    REQUIRE(cleared != nullptr);
    {
        INFO("no error after successful save");
        // An empty optional equals only another empty one, so even an error of "" would fail here.
        REQUIRE(cleared->error_text == std::optional<std::string>());
    }

    const auto calls = client.save_note_calls();
    {
        INFO("exactly one save_note call");
        // Comes before the at(0) calls, which would throw on an empty list.
        REQUIRE(calls->size() == std::size_t{1});
    }
    {
        INFO("correct package_id forwarded");
        // save_note takes the package and the note only, so the command's recipient id has no
        // counterpart to compare.
        REQUIRE(calls->at(0).package_id == "pkg-1");
    }
    {
        INFO("exact note content forwarded");
        REQUIRE(calls->at(0).note == "Important delivery note");
    }
}

TEST_CASE("recipient_summary_data_flows_from_client_trait_to_app_layer") {
    app::RecipientSummary summary{
        .recipient_id = "r-1",
        .items_in_possession = {"Hoodie", "Poster"},
        .last_shipment_date = "2026-02-15",
        .last_shipment_products = {"Hoodie"},
        .last_status_update = "In Transit",
    };
    // The summary is moved from, so the expectations below spell out their values again.
    const MockClient client(std::move(summary));

    const std::optional<app::RecipientSummary> found = client.get_recipient_summary("r-1");
    {
        INFO("summary should be returned for known recipient");
        REQUIRE(found.has_value());
    }
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the assertion above ends the check without it
    const app::RecipientSummary& returned = *found;

    REQUIRE(returned.recipient_id == "r-1");
    {
        INFO("all items in possession");
        // REQUIRE is variadic, so the comma inside the braces does no harm.
        REQUIRE(returned.items_in_possession == std::vector<std::string>{"Hoodie", "Poster"});
    }
    {
        INFO("last shipment date present");
        REQUIRE(returned.last_shipment_date == std::optional<std::string>("2026-02-15"));
    }
    {
        INFO("products received in last shipment");
        REQUIRE(returned.last_shipment_products == std::vector<std::string>{"Hoodie"});
    }
    {
        INFO("last status update present");
        REQUIRE(returned.last_status_update == std::optional<std::string>("In Transit"));
    }

    {
        INFO("unknown recipient should return None");
        // The client does hold a summary, for "r-1", so an empty result shows that the id matters.
        REQUIRE_FALSE(client.get_recipient_summary("unknown-id").has_value());
    }
}

} // namespace
// NOLINTEND(bugprone-chained-comparison)
