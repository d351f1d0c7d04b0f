// What a client hands out of a recipient summary: field for field what the client holds, empty and absent
// values included. The recording mock serves here, the one client of the project.
#include "mock_client.hpp"
#include "summary_assertions.hpp"

#include "app/backend.hpp"

#include "harness/harness.hpp"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using app::RecipientSummary;
using app_tests::assert_same_summary;
using app_tests::MockClient;

/// A summary with long texts in every field.
RecipientSummary full_summary() {
    return {.recipient_id = "recipient-with-a-long-identifier-0001",
            .items_in_possession = {"parcel scanner of the north depot", "hand trolley with a squeaky wheel",
                                    "pallet jack number seventeen"},
            .last_shipment_date = "2026-02-15"s,
            .last_shipment_products = {"box of assorted replacement fuses", "spool of insulated copper wire"},
            .last_status_update = "In Transit, expected at the depot tomorrow morning"s};
}

/// A summary a client holds, named for the report.
struct HeldSummary {
    std::string name;
    RecipientSummary summary;
};

// Empty lists differ from lists of one empty text, and absent texts from present empty ones: a client must
// hand each back as it holds it.
std::vector<HeldSummary> held_summaries() {
    return {
        {.name = "full summary", .summary = full_summary()},
        {.name = "empty lists and absent texts",
         .summary = {.recipient_id = "r-1",
                     .items_in_possession = {},
                     .last_shipment_date = std::nullopt,
                     .last_shipment_products = {},
                     .last_status_update = std::nullopt}},
        {.name = "lists of one empty text and present empty texts",
         .summary = {.recipient_id = "r-1",
                     .items_in_possession = {""},
                     .last_shipment_date = ""s,
                     .last_shipment_products = {""},
                     .last_status_update = ""s}},
        {.name = "a default summary, served for the empty id", .summary = {}},
        {.name = "texts with zero and non-ascii bytes",
         .summary = {.recipient_id = "r\0-1"s,
                     .items_in_possession = {"Hoodie\0"s, "P\xC3\xB6ster"},
                     .last_shipment_date = "2026-02-15\0"s,
                     .last_shipment_products = {"\0"s},
                     .last_status_update = "In\tTransit"s}},
    };
}

void every_summary_is_served_for_its_own_id_field_for_field_as_the_client_holds_it() {
    for (const HeldSummary& held : held_summaries()) {
        const MockClient client(held.summary);
        const std::optional<RecipientSummary> served =
            client.get_recipient_summary(held.summary.recipient_id);
        if (!served) {
            harness::fail(held.name + ": not served for its own id");
        }
        assert_same_summary(*served, held.summary, held.name);
    }
}

constexpr harness::Check checks[] = {
    harness::check<&every_summary_is_served_for_its_own_id_field_for_field_as_the_client_holds_it>(
        "every_summary_is_served_for_its_own_id_field_for_field_as_the_client_holds_it"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
