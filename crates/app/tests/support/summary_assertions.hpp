#pragma once

#include "app/backend.hpp"

#include "harness/assert.hpp"

#include <source_location>
#include <string>
#include <string_view>

namespace app_tests {

/// Fails the running check at `where` unless `actual` equals `expected` field by field; the report names
/// the first field that differs, after `context` when one is given.
inline void assert_same_summary(const app::RecipientSummary& actual, const app::RecipientSummary& expected,
                                std::string_view context = {},
                                std::source_location where = std::source_location::current()) {
    const std::string prefix = context.empty() ? std::string() : std::string(context).append(": ");
    harness::assert_eq(actual.recipient_id, expected.recipient_id, prefix + "recipient_id", where);
    harness::assert_eq(actual.items_in_possession, expected.items_in_possession,
                       prefix + "items_in_possession", where);
    harness::assert_eq(actual.last_shipment_date, expected.last_shipment_date, prefix + "last_shipment_date",
                       where);
    harness::assert_eq(actual.last_shipment_products, expected.last_shipment_products,
                       prefix + "last_shipment_products", where);
    harness::assert_eq(actual.last_status_update, expected.last_status_update, prefix + "last_status_update",
                       where);
}

} // namespace app_tests
