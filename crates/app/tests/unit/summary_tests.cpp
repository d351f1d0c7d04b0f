#include "summary_assertions.hpp"

#include "app/backend.hpp"

#include "harness/harness.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using app::RecipientSummary;
using app_tests::assert_same_summary;

/// A summary whose every text is longer than a short-string buffer, so a shallow copy would show.
RecipientSummary full_summary() {
    return {.recipient_id = "recipient-with-a-long-identifier-0001",
            .items_in_possession = {"parcel scanner of the north depot", "hand trolley with a squeaky wheel",
                                    "pallet jack number seventeen"},
            .last_shipment_date = "2026-02-15"s,
            .last_shipment_products = {"box of assorted replacement fuses", "spool of insulated copper wire"},
            .last_status_update = "In Transit, expected at the depot tomorrow morning"s};
}

void change_every_field(RecipientSummary& summary) {
    summary.recipient_id[0] = 'X';
    summary.items_in_possession[0][0] = 'X';
    summary.items_in_possession.push_back("an item added afterwards");
    summary.last_shipment_date.reset();
    summary.last_shipment_products.erase(summary.last_shipment_products.begin());
    summary.last_status_update->append(", then delayed");
}

void a_copied_summary_is_independent_of_its_source_in_both_directions() {
    const RecipientSummary original = full_summary();

    const RecipientSummary source = full_summary();
    RecipientSummary copy = source;
    assert_same_summary(copy, original, "fresh copy");
    change_every_field(copy);
    assert_same_summary(source, original, "source after changing the copy");

    RecipientSummary changed_source = full_summary();
    const RecipientSummary kept_copy = changed_source;
    change_every_field(changed_source);
    assert_same_summary(kept_copy, original, "copy after changing the source");

    RecipientSummary assigned;
    assigned.recipient_id = "to be overwritten";
    assigned = source;
    change_every_field(assigned);
    assert_same_summary(source, original, "source after changing an assigned copy");
}

void a_copied_summary_survives_the_destruction_of_its_source() {
    auto source = std::make_unique<RecipientSummary>(full_summary());
    const RecipientSummary copy = *source;
    source.reset();
    assert_same_summary(copy, full_summary(), "copy after its source is gone");
}

void a_summary_with_empty_lists_and_absent_optionals_is_a_valid_value_that_copies_to_an_equal_value() {
    const RecipientSummary empty;
    harness::assert_eq(empty.recipient_id, ""s, "recipient_id");
    harness::assert_true(empty.items_in_possession.empty(), "items_in_possession is empty");
    harness::assert_true(!empty.last_shipment_date.has_value(), "last_shipment_date is absent");
    harness::assert_true(empty.last_shipment_products.empty(), "last_shipment_products is empty");
    harness::assert_true(!empty.last_status_update.has_value(), "last_status_update is absent");

    const RecipientSummary copy = empty;
    assert_same_summary(copy, empty, "copy of an empty summary");

    RecipientSummary overwritten = full_summary();
    overwritten = empty;
    assert_same_summary(overwritten, empty, "full summary assigned an empty one");
}

void copies_keep_an_empty_list_apart_from_one_empty_text_and_an_absent_text_apart_from_an_empty_one() {
    const RecipientSummary empty{.recipient_id = "r-1",
                                 .items_in_possession = {},
                                 .last_shipment_date = std::nullopt,
                                 .last_shipment_products = {},
                                 .last_status_update = std::nullopt};
    const RecipientSummary of_empty_texts{.recipient_id = "r-1",
                                          .items_in_possession = {""},
                                          .last_shipment_date = ""s,
                                          .last_shipment_products = {""},
                                          .last_status_update = ""s};
    const RecipientSummary copy_of_empty = empty;
    const RecipientSummary copy_of_empty_texts = of_empty_texts;

    harness::assert_eq(copy_of_empty.items_in_possession, std::vector<std::string>{},
                       "copied empty item list");
    harness::assert_eq(copy_of_empty.last_shipment_products, std::vector<std::string>{},
                       "copied empty product list");
    harness::assert_eq(copy_of_empty.last_shipment_date, std::optional<std::string>(), "copied absent date");
    harness::assert_eq(copy_of_empty.last_status_update, std::optional<std::string>(),
                       "copied absent status");

    harness::assert_eq(copy_of_empty_texts.items_in_possession, std::vector<std::string>{""},
                       "copied item list of one empty text");
    harness::assert_eq(copy_of_empty_texts.last_shipment_products, std::vector<std::string>{""},
                       "copied product list of one empty text");
    harness::assert_eq(copy_of_empty_texts.last_shipment_date, std::optional<std::string>(""),
                       "copied present empty date");
    harness::assert_eq(copy_of_empty_texts.last_status_update, std::optional<std::string>(""),
                       "copied present empty status");
}

constexpr harness::Check checks[] = {
    harness::check<&a_copied_summary_is_independent_of_its_source_in_both_directions>(
        "a_copied_summary_is_independent_of_its_source_in_both_directions"),
    harness::check<&a_copied_summary_survives_the_destruction_of_its_source>(
        "a_copied_summary_survives_the_destruction_of_its_source"),
    harness::check<
        &a_summary_with_empty_lists_and_absent_optionals_is_a_valid_value_that_copies_to_an_equal_value>(
        "a_summary_with_empty_lists_and_absent_optionals_is_a_valid_value_that_copies_to_an_equal_value"),
    harness::check<
        &copies_keep_an_empty_list_apart_from_one_empty_text_and_an_absent_text_apart_from_an_empty_one>(
        "copies_keep_an_empty_list_apart_from_one_empty_text_and_an_absent_text_apart_from_an_empty_one"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
