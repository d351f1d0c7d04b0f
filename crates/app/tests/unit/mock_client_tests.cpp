/*
 * Checks a mock client and the guarded cell type used alongside it. The client checks cover lookup
 * by recipient id, the copies that lookups hand out, and the record that `save_note` leaves
 * behind. The cell checks open read and write guards in overlapping and separate scopes, because
 * an access lasts as long as its guard. Refusals surface as assertion failures, which `failure_of`
 * turns into report text and `assert_breach` compares. `main` hands the table of checks to the
 * harness, which runs them.
 */
#include "access_cell.hpp"
#include "mock_client.hpp"
#include "summary_assertions.hpp"
#include "text.hpp"

#include "app/app.hpp"
#include "harness/harness.hpp"
#include "harness/probe.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using app_tests::AccessCell;
using app_tests::assert_same_summary;
using app_tests::MockClient;

// Builds a fresh value per call, so a check can compare against it after altering a served copy.
app::RecipientSummary sample_summary() {
    return {
        .recipient_id = "r-1",
        .items_in_possession = {"Hoodie", "Poster"},
        .last_shipment_date = "2026-02-15",
        .last_shipment_products = {"Hoodie"},
        .last_status_update = "In Transit",
    };
}

// Runs `action` and returns the report of the check failure it raises, or nothing when it raises none.
template <typename Action>
std::optional<std::string> failure_of(Action&& action) {
    const harness::AssertionProbe probe;
    try {
        // Only an assertion failure is caught here; an exception of another type leaves
        // `failure_of` and reaches the calling check.
        std::forward<Action>(action)();
    } catch (const harness::AssertionFailure& failure) {
        return failure.report();
    }
    return std::nullopt;
}

// Expects a refusal whose report closes with `message`. Only the ending is compared because a
// report also carries the location of the failure.
void assert_breach(const std::optional<std::string>& report, std::string_view message) {
    if (!report) {
        // `fail` does not return, so the dereference below is reached only with a report present.
        harness::fail("the access should have been refused");
    }
    harness::assert_true(report->ends_with(message),
                         "report should end with " + harness_tests::quoted(message));
}

void an_empty_mock_serves_no_summary() {
    const MockClient client;
    for (const std::string_view id : {"r-1", "", "unknown-id"}) {
        harness::assert_true(!client.get_recipient_summary(id).has_value(),
                             "no summary for " + harness_tests::quoted(id));
    }
}

// The match must be exact: a change of case, padding, a shorter or longer id and an embedded null
// byte must all miss.
void a_summary_is_served_only_for_its_exact_recipient_id() {
    const MockClient client(sample_summary());
    const std::optional<app::RecipientSummary> found = client.get_recipient_summary("r-1");
    assert_same_summary(harness::require(found), sample_summary());

    // The last entry needs its explicit length of 4: without it the view would stop at the null
    // byte, equal "r-1" and be found.
    constexpr std::array near_misses = {
        std::string_view("R-1"),        std::string_view("r-1 "),     std::string_view(" r-1"),
        std::string_view("r-"),         std::string_view("r-11"),     std::string_view(""),
        std::string_view("unknown-id"), std::string_view("r-1\0", 4),
    };
    for (const std::string_view id : near_misses) {
        harness::assert_true(!client.get_recipient_summary(id).has_value(),
                             "no summary for " + harness_tests::quoted(id));
    }
}

// Takes one copy before the edits and one after them, so storage shared with another copy or with
// the client's own summary would show.
void each_lookup_returns_an_independent_copy() {
    const MockClient client(sample_summary());
    std::optional<app::RecipientSummary> first = client.get_recipient_summary("r-1");
    const std::optional<app::RecipientSummary> second = client.get_recipient_summary("r-1");
    // `require` on an lvalue optional returns a reference into it, so the edits below land in
    // `first` itself.
    app::RecipientSummary& changed = harness::require(first);
    changed.recipient_id = "r-2";
    changed.items_in_possession.emplace_back("Mug");
    changed.last_shipment_date.reset();
    changed.last_shipment_products.clear();
    changed.last_status_update = "Delivered";

    assert_same_summary(harness::require(second), sample_summary());
    const std::optional<app::RecipientSummary> third = client.get_recipient_summary("r-1");
    assert_same_summary(harness::require(third), sample_summary());
    harness::assert_true(!client.get_recipient_summary("r-2").has_value(), "the copy's id is not served");
}

void every_save_note_call_is_recorded_in_call_order() {
    const MockClient client;
    // Three of the four pairs are identical and one differs in third place, so dropping
    // duplicates, grouping by package or reordering would all change the result.
    for (const auto& [package_id, note] : {std::pair("pkg-1", "note"), std::pair("pkg-1", "note"),
                                           std::pair("pkg-2", "other"), std::pair("pkg-1", "note")}) {
        harness::assert_true(client.save_note(package_id, note).has_value(), "save_note should succeed");
    }
    // Fetched after the last `save_note`, since holding this result open makes a further
    // `save_note` fail.
    const auto calls = client.save_note_calls();
    // Checking the size first makes a missing entry fail with a count instead of an out-of-range
    // exception from `at`.
    harness::assert_eq(calls->size(), std::size_t{4}, "one entry per call");
    const std::vector<std::string> package_ids = {calls->at(0).package_id, calls->at(1).package_id,
                                                  calls->at(2).package_id, calls->at(3).package_id};
    const std::vector<std::string> notes = {calls->at(0).note, calls->at(1).note, calls->at(2).note,
                                            calls->at(3).note};
    harness::assert_eq(package_ids, std::vector<std::string>{"pkg-1", "pkg-1", "pkg-2", "pkg-1"},
                       "package ids");
    harness::assert_eq(notes, std::vector<std::string>{"note", "note", "other", "note"}, "notes");
}

void save_note_records_empty_texts_and_owns_its_copies() {
    const MockClient client;
    harness::assert_true(client.save_note("", "").has_value(), "save_note should succeed");
    {
        // These strings are changed and then destroyed before the record is read, so an entry that
        // merely referred to them could not pass.
        std::string package_id = "pkg-9";
        std::string note = "kept note";
        harness::assert_true(client.save_note(package_id, note).has_value(), "save_note should succeed");
        package_id.assign("changed");
        // Overwrites the text at its old length: a view of it would now show nine 'x' characters
        // instead of "kept note".
        note.assign(note.size(), 'x');
    }
    const auto calls = client.save_note_calls();
    harness::assert_eq(calls->size(), std::size_t{2}, "one entry per call");
    harness::assert_eq(calls->at(0).package_id, std::string(), "empty package id");
    harness::assert_eq(calls->at(0).note, std::string(), "empty note");
    harness::assert_eq(calls->at(1).package_id, std::string("pkg-9"), "package id as passed");
    harness::assert_eq(calls->at(1).note, std::string("kept note"), "note as passed");
}

void other_commands_succeed_and_leave_the_recorded_calls_unchanged() {
    const MockClient client;
    harness::assert_true(client.save_note("pkg-1", "note").has_value(), "save_note should succeed");

    // The one `save_note` above is the baseline; `submit_entry` and the three dispatched commands
    // must not add to it.
    const app::SubmitResult submitted = client.submit_entry("a", "b", "c", std::nullopt);
    harness::assert_eq(harness::require(submitted), std::string(), "submit_entry carries an empty text");

    std::vector<app::Command> commands;
    commands.emplace_back(app::SubmitEntry{.recipient_id = "r-1",
                                           .first_text = "first",
                                           .second_text = "second",
                                           .first_optional = "",
                                           .second_optional = std::nullopt});
    commands.emplace_back(app::ApplyValue{.recipient_id = "r-1", .value = "value"});
    commands.emplace_back(app::ApplyPair{.first_text = "first", .second_text = "second"});
    for (app::Command& command : commands) {
        // The command is moved from, so the elements of `commands` are not read again after this.
        const app::DispatchOutcome outcome = app::dispatch(client, std::move(command));
        harness::assert_true(outcome.success, "dispatch should succeed");
        harness::assert_eq(outcome.error, std::optional<std::string>(), "no error text");
    }

    const auto calls = client.save_note_calls();
    harness::assert_eq(calls->size(), std::size_t{1}, "only the save_note call is recorded");
    harness::assert_eq(calls->at(0).package_id, std::string("pkg-1"), "recorded package id");
    harness::assert_eq(calls->at(0).note, std::string("note"), "recorded note");
}

void a_cell_admits_many_readers_or_one_writer() {
    // The cell is const yet grants writes, as a const client must in order to record its calls.
    const AccessCell<int> cell("value", 1);
    {
        const auto first = cell.read();
        const auto second = cell.read();
        harness::assert_eq(*first + *second, 2, "both readers see the value");
    }
    *cell.write() = 5;
    *cell.write() += 1;
    // Each write guard was a temporary that closed at the end of its statement, so the second
    // write was admitted: 1 becomes 5, then 6.
    harness::assert_eq(*cell.read(), 6, "writes in turn both apply");
}

void a_refused_access_fails_and_leaves_the_cell_usable() {
    const AccessCell<int> cell("value", 1);
    {
        const auto reading = cell.read();
        assert_breach(failure_of([&] { *cell.write() = 2; }), "cannot write 'value' while it is read");
        // Repeated to show that the first refusal neither let the writer in nor disturbed the open
        // reader.
        assert_breach(failure_of([&] { *cell.write() = 2; }), "cannot write 'value' while it is read");
        harness::assert_eq(*reading, 1, "the refused write changed nothing");
    }
    {
        // An open writer excludes both kinds of access, a second writer included.
        const auto writing = cell.write();
        assert_breach(failure_of([&] { (void)*cell.read(); }), "cannot read 'value' while it is written");
        assert_breach(failure_of([&] { *cell.write() = 3; }), "cannot write 'value' while it is written");
        *writing = 4;
    }
    // Every guard above has closed, refused ones included, so both kinds of access open again.
    harness::assert_eq(*cell.read(), 4, "the cell reads after refusals");
    *cell.write() = 7;
    harness::assert_eq(*cell.read(), 7, "the cell writes after refusals");
}

void save_note_while_the_calls_are_read_is_refused() {
    const MockClient client;
    // This read stays open to the end of the check, which is what makes the `save_note` below a
    // conflicting write.
    const auto calls = client.save_note_calls();
    assert_breach(failure_of([&] { (void)client.save_note("pkg-1", "note"); }),
                  "cannot write 'save_note_calls' while it is read");
    // Looks through the same open read, so an entry added despite the refusal would be counted.
    harness::assert_eq(calls->size(), std::size_t{0}, "the refused call recorded nothing");
}

// A new check must be entered here as well as defined, since `main` passes nothing but this table
// to the harness.
constexpr std::array checks = {
    harness::check<&an_empty_mock_serves_no_summary>("an_empty_mock_serves_no_summary"),
    harness::check<&a_summary_is_served_only_for_its_exact_recipient_id>(
        "a_summary_is_served_only_for_its_exact_recipient_id"),
    harness::check<&each_lookup_returns_an_independent_copy>("each_lookup_returns_an_independent_copy"),
    harness::check<&every_save_note_call_is_recorded_in_call_order>(
        "every_save_note_call_is_recorded_in_call_order"),
    harness::check<&save_note_records_empty_texts_and_owns_its_copies>(
        "save_note_records_empty_texts_and_owns_its_copies"),
    harness::check<&other_commands_succeed_and_leave_the_recorded_calls_unchanged>(
        "other_commands_succeed_and_leave_the_recorded_calls_unchanged"),
    harness::check<&a_cell_admits_many_readers_or_one_writer>("a_cell_admits_many_readers_or_one_writer"),
    harness::check<&a_refused_access_fails_and_leaves_the_cell_usable>(
        "a_refused_access_fails_and_leaves_the_cell_usable"),
    harness::check<&save_note_while_the_calls_are_read_is_refused>(
        "save_note_while_the_calls_are_read_is_refused"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
