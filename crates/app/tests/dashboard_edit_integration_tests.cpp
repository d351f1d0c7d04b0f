/*
 * Runs two scenarios against a mock client and hands them to the harness as a constant table. The
 * first walks one recipient's edit from note editing through saving to idle, with a SaveNote
 * dispatched in between, and then reads back what the client received. The second gives the client
 * a summary and checks each field that comes out. The scenarios share no state, as each builds its
 * own client, so they can run on separate threads.
 */
#include "mock_client.hpp"

#include "app/app.hpp"
#include "harness/harness.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using app_tests::MockClient;

void note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client() {
    app::DashboardState dashboard;
    const MockClient client;

    dashboard.begin_note_edit("r-1");
    const app::RecipientEdit& editing = harness::require(dashboard.find_edit("r-1"));
    harness::assert_eq(editing.edit_state, app::EditState::EditingNote,
                       "state should be EditingNote after begin_note_edit");

    // The state just asserted is overwritten here. Each assertion on the edit therefore has to
    // stand before the next transition.
    dashboard.mark_saving("r-1");
    const app::RecipientEdit& saving = harness::require(dashboard.find_edit("r-1"));
    harness::assert_eq(saving.edit_state, app::EditState::Saving, "state should be Saving before dispatch");

    // The dashboard and the command are linked only by the recipient id written in both; dispatch
    // neither reads nor changes the dashboard, so the test makes the state changes itself.
    app::Command command = app::SaveNote{
        .recipient_id = "r-1",
        .package_id = "pkg-1",
        .note = "Important delivery note",
    };
    const app::DispatchOutcome outcome = app::dispatch(client, std::move(command));
    harness::assert_true(outcome.success, "SaveNote dispatch should succeed");

    dashboard.mark_save_complete("r-1");
    const app::RecipientEdit& completed = harness::require(dashboard.find_edit("r-1"));
    harness::assert_eq(completed.edit_state, app::EditState::Idle,
                       "state should be Idle after mark_save_complete");
    const app::RecipientEdit& cleared = harness::require(dashboard.find_edit("r-1"));
    // Demands an absent text; a present but empty one would fail.
    harness::assert_eq(cleared.error_text, std::optional<std::string>(), "no error after successful save");

    // Read only after the dispatch is over, because the mock refuses to record a save_note while
    // its calls are being read.
    const auto calls = client.save_note_calls();
    harness::assert_eq(calls->size(), std::size_t{1}, "exactly one save_note call");
    harness::assert_eq(calls->at(0).package_id, std::string("pkg-1"), "correct package_id forwarded");
    harness::assert_eq(calls->at(0).note, std::string("Important delivery note"),
                       "exact note content forwarded");
}

void recipient_summary_data_flows_from_client_trait_to_app_layer() {
    app::RecipientSummary summary{
        .recipient_id = "r-1",
        .items_in_possession = {"Hoodie", "Poster"},
        .last_shipment_date = "2026-02-15",
        .last_shipment_products = {"Hoodie"},
        .last_status_update = "In Transit",
    };
    // The summary is moved into the client, so the expected values below are spelled out again
    // instead of being taken from it.
    const MockClient client(std::move(summary));

    const std::optional<app::RecipientSummary> found = client.get_recipient_summary("r-1");
    harness::assert_true(found.has_value(), "summary should be returned for known recipient");
    const app::RecipientSummary& returned = harness::require(found);

    harness::assert_eq(returned.recipient_id, std::string("r-1"));
    // Order counts here: the same two items the other way round would differ at index 0.
    harness::assert_eq(returned.items_in_possession, std::vector<std::string>{"Hoodie", "Poster"},
                       "all items in possession");
    harness::assert_eq(returned.last_shipment_date, std::optional<std::string>("2026-02-15"),
                       "last shipment date present");
    harness::assert_eq(returned.last_shipment_products, std::vector<std::string>{"Hoodie"},
                       "products received in last shipment");
    harness::assert_eq(returned.last_status_update, std::optional<std::string>("In Transit"),
                       "last status update present");

    // Guards against a client that hands its one summary to whoever asks.
    harness::assert_true(!client.get_recipient_summary("unknown-id").has_value(),
                         "unknown recipient should return None");
}

// Each name must equal its function's name, since filters and result lines use it. The columns
// count from one and the end lies just past the name: it starts at 6 and has 75 characters in the
// first entry, which gives 81.
constexpr std::array<harness::Check, 2> checks = {{
    {
        .name = "note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client",
        .ignored = false,
        .ignore_reason = std::nullopt,
        .source_file = "crates/app/tests/dashboard_edit_integration_tests.cpp",
        .start_line = 17,
        .start_column = 6,
        .end_line = 17,
        .end_column = 81,
        .expected_failure = {},
        .kind = harness::Kind::Integration,
        .entry = harness::entry<&note_edit_roundtrip_note_content_flows_from_edit_through_dispatch_to_client>,
    },
    {
        .name = "recipient_summary_data_flows_from_client_trait_to_app_layer",
        .ignored = false,
        .ignore_reason = std::nullopt,
        .source_file = "crates/app/tests/dashboard_edit_integration_tests.cpp",
        .start_line = 52,
        .start_column = 6,
        .end_line = 52,
        .end_column = 65,
        .expected_failure = {},
        .kind = harness::Kind::Integration,
        .entry = harness::entry<&recipient_summary_data_flows_from_client_trait_to_app_layer>,
    },
}};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
