#include "text.hpp"

#include "app/dashboard.hpp"

#include "harness/harness.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using app::DashboardState;
using app::EditState;
using app::RecipientEdit;

// The state takes one byte with uint8_t beneath it. The check on unnamed states relies on that
// range when it casts numbers up to 255 to EditState.
static_assert(sizeof(EditState) == 1);
static_assert(std::is_same_v<std::underlying_type_t<EditState>, std::uint8_t>);
// As a static_assert this also requires edit_state_name to be usable in a constant expression;
// dropping constexpr from it would stop the build here.
static_assert(app::edit_state_name(EditState::SaveError) == "SaveError");

// Starting states for the transition check. The list is kept by hand, so a new enumerator gets no
// coverage as a starting state until it is added here.
constexpr std::array all_states = {EditState::Idle, EditState::EditingNote, EditState::EditingItems,
                                   EditState::Saving, EditState::SaveError};

/// One of the three edit operations with the state it sets and whether it keeps the error text.
struct Operation {
    // Used in failure labels. It is not tied to the member pointer by the compiler, so both must
    // be changed together.
    std::string_view name;
    // The three operations share this signature, which is what lets one table and one call site
    // serve them all.
    void (DashboardState::*apply)(std::string_view);
    EditState target;
    // When false, the operation must leave error_text absent, even if the record held a text
    // before.
    bool keeps_error_text;
};

// The order matters: the checks on the flow and on the shown names walk this array as begin, save,
// complete, and flow_names further down is matched to it by index. Only mark_saving keeps an
// existing error text.
constexpr std::array operations = {
    Operation{.name = "begin_note_edit",
              .apply = &DashboardState::begin_note_edit,
              .target = EditState::EditingNote,
              .keeps_error_text = false},
    Operation{.name = "mark_saving",
              .apply = &DashboardState::mark_saving,
              .target = EditState::Saving,
              .keeps_error_text = true},
    Operation{.name = "mark_save_complete",
              .apply = &DashboardState::mark_save_complete,
              .target = EditState::Idle,
              .keeps_error_text = false},
};

// Calls through the member pointer; the parentheses around dashboard.*operation.apply are needed
// because the call operator binds tighter than .* does.
void apply(DashboardState& dashboard, const Operation& operation, std::string_view recipient_id) {
    (dashboard.*operation.apply)(recipient_id);
}

// Joins up to three parts with ", " and leaves out an empty second or third part. For example,
// label("mark_saving", "entries") gives "mark_saving, entries", with no trailing separator for the
// missing third part. The first part is taken as it is, even when empty.
std::string label(std::string_view first, std::string_view second = {}, std::string_view third = {}) {
    std::string text(first);
    for (const std::string_view part : {second, third}) {
        if (!part.empty()) {
            text.append(", ").append(part);
        }
    }
    return text;
}

// Names the error text of a case for its context: quoted, or absent.
std::string error_text_label(const std::optional<std::string>& error_text) {
    // Absent and present but empty must read differently in a report: the first gives "error_text
    // absent", the second "error_text ''".
    if (!error_text) {
        return "error_text absent";
    }
    return "error_text '" + *error_text + "'";
}

// Returns an owned string so that callers can join it to a literal with +, as in "from " +
// name_of(start).
std::string name_of(EditState state) {
    return std::string(app::edit_state_name(state));
}

// Expects the optional members to be absent, not merely false or empty, so a panel whose optional
// flag holds false fails here.
void assert_fresh_panel(const app::PanelState& panel, std::string_view context) {
    harness::assert_eq(panel.panel_text, ""s, label(context, "panel_text"));
    harness::assert_true(panel.first_text_set.empty(), label(context, "first_text_set is empty"));
    harness::assert_true(panel.second_text_set.empty(), label(context, "second_text_set is empty"));
    harness::assert_true(!panel.panel_optional_flag.has_value(),
                         label(context, "panel_optional_flag is absent"));
    harness::assert_true(!panel.panel_optional_text.has_value(),
                         label(context, "panel_optional_text is absent"));
    harness::assert_eq(panel.panel_flag, false, label(context, "panel_flag"));
}

// Covers the parts of the dashboard that lie outside the edits map, which the edit operations must
// leave alone.
void assert_initial_panel_group_and_path_record(const DashboardState& dashboard, std::string_view context) {
    const auto& panels = dashboard.panel_group.panels;
    for (std::size_t position = 0; position < panels.size(); ++position) {
        // The joined label is a temporary that lives until the call returns, so passing it on as a
        // string_view is valid here.
        assert_fresh_panel(panels[position], label(context, "panel " + std::to_string(position)));
    }
    harness::assert_true(!dashboard.panel_group.time_mark.has_value(), label(context, "time_mark is absent"));
    harness::assert_eq(dashboard.panel_group.group_flag, false, label(context, "group_flag"));
    harness::assert_true(!dashboard.path_record.path.has_value(), label(context, "path is absent"));
    harness::assert_true(dashboard.path_record.keyed_values.empty(), label(context, "keyed_values is empty"));
}

/// Asserts that `edit` is the record of a fresh edit moved to `state` and nothing else.
void assert_fresh_edit_in(const RecipientEdit& edit, EditState state, std::string_view context) {
    // The state is the one field that may differ from a default record; the remaining assertions
    // pin the others to absent or false, so an operation that also set a flag would fail.
    harness::assert_eq(edit.edit_state, state, label(context, "edit_state"));
    harness::assert_true(!edit.error_text.has_value(), label(context, "error_text is absent"));
    harness::assert_true(!edit.extra_text.has_value(), label(context, "extra_text is absent"));
    harness::assert_eq(edit.first_flag, false, label(context, "first_flag"));
    harness::assert_eq(edit.second_flag, false, label(context, "second_flag"));
    harness::assert_true(!edit.optional_flag.has_value(), label(context, "optional_flag is absent"));
}

// The ids include the empty string and near variants of "r-1", so a lookup that falls back to some
// default record would be noticed.
void a_fresh_dashboard_holds_no_edit_and_a_lookup_of_any_recipient_id_yields_nothing() {
    // Being const, this object also requires find_edit to be callable on a const dashboard, where
    // it cannot insert through the map's operator[].
    const DashboardState dashboard;
    harness::assert_true(dashboard.edits.empty(), "a fresh dashboard holds no edit");
    for (const std::string_view id :
         {"r-1"sv, ""sv, "R-1"sv, "r-1 "sv, "recipient-without-any-edit-0001"sv}) {
        harness::assert_true(dashboard.find_edit(id) == nullptr,
                             label("lookup yields nothing", harness_tests::quoted(id)));
    }
    harness::assert_eq(dashboard.edits.size(), std::size_t{0}, "lookups add no entry");
}

// Runs three operations on each of four ids, twelve calls in all, and then looks at the panels and
// the path record once at the end. The state is read back after each call, which proves that the
// operations really took effect.
void panel_group_and_path_record_keep_their_initial_values_through_any_sequence_of_edit_operations() {
    DashboardState dashboard;
    for (const std::string_view id : {"r-1"sv, ""sv, "R-1"sv, "r-2"sv}) {
        for (const Operation& operation : operations) {
            apply(dashboard, operation, id);
            harness::assert_eq(harness::require(dashboard.find_edit(id)).edit_state, operation.target,
                               label(operation.name, harness_tests::quoted(id), "looked up"));
        }
    }
    // Twelve calls leave four entries, because the three operations on an id share its record, and
    // "r-1", "R-1" and the empty id count as different recipients.
    harness::assert_eq(dashboard.edits.size(), std::size_t{4}, "one edit per recipient");
    assert_initial_panel_group_and_path_record(dashboard, "after edit operations");
}

// Would fail if the edits were held in storage shared between instances. The same id is used on
// both sides so that a shared map could not hide behind different keys.
void two_dashboards_are_independent_so_an_edit_on_one_is_invisible_in_the_other() {
    DashboardState first;
    DashboardState second;
    first.begin_note_edit("r-1");
    harness::assert_true(second.find_edit("r-1") == nullptr, "second dashboard has no edit for 'r-1'");
    harness::assert_eq(second.edits.size(), std::size_t{0}, "second dashboard stays empty");

    // The second dashboard now gets its own record for the same id in a different state, so a leak
    // in either direction shows up as a wrong state below.
    second.mark_saving("r-1");
    harness::assert_eq(harness::require(first.find_edit("r-1")).edit_state, EditState::EditingNote,
                       "first dashboard keeps its own state");
    harness::assert_eq(harness::require(second.find_edit("r-1")).edit_state, EditState::Saving,
                       "second dashboard holds its own state");
}

/// A non-fresh value of the fields that no operation may change.
struct Untouched {
    // The fields mirror those of RecipientEdit other than edit_state and error_text. A new field
    // there that operations must preserve needs a place here and in the comparisons of the
    // transition check.
    std::optional<std::string> extra_text;
    bool first_flag;
    bool second_flag;
    std::optional<bool> optional_flag;
};

// Tries three operations from five states with three error texts and two sets of other fields, 90
// cases, each on a new dashboard.
void each_operation_sets_state_and_error_text_as_the_transition_table_says_from_every_state() {
    // The three cases are absent, present but empty, and a real text. The empty one catches code
    // that treats an empty text as no text.
    const std::array<std::optional<std::string>, 3> error_texts = {
        std::nullopt, ""s, "save failed: the backend reported a write conflict"s};
    // The second set holds an empty text and a false flag as present values, so an operation that
    // resets them to absent is caught. second_flag is true in both sets, since a reset to false
    // would go unseen if it started out false.
    const std::array<Untouched, 2> untouched_values = {
        Untouched{.extra_text = "extra text of the edit"s,
                  .first_flag = true,
                  .second_flag = true,
                  .optional_flag = true},
        Untouched{.extra_text = ""s, .first_flag = false, .second_flag = true, .optional_flag = false},
    };
    for (const Operation& operation : operations) {
        for (const EditState start : all_states) {
            for (const std::optional<std::string>& error_text : error_texts) {
                for (const Untouched& untouched : untouched_values) {
                    const std::string context =
                        label(operation.name, "from " + name_of(start), error_text_label(error_text));
                    DashboardState dashboard;
                    // Writes the record straight into the map, because EditingItems and SaveError
                    // cannot be reached through the three operations.
                    dashboard.edits["r-1"] = RecipientEdit{.edit_state = start,
                                                           .error_text = error_text,
                                                           .extra_text = untouched.extra_text,
                                                           .first_flag = untouched.first_flag,
                                                           .second_flag = untouched.second_flag,
                                                           .optional_flag = untouched.optional_flag};
                    apply(dashboard, operation, "r-1");

                    const RecipientEdit& edit = harness::require(dashboard.find_edit("r-1"));
                    harness::assert_eq(edit.edit_state, operation.target, label(context, "edit_state"));
                    // For example, mark_saving from SaveError with an empty text must still hold a
                    // present empty text afterwards, while mark_save_complete from the same record
                    // must leave it absent.
                    const std::optional<std::string> expected_error =
                        operation.keeps_error_text ? error_text : std::nullopt;
                    harness::assert_eq(edit.error_text, expected_error, label(context, "error_text"));
                    harness::assert_eq(edit.extra_text, untouched.extra_text, label(context, "extra_text"));
                    harness::assert_eq(edit.first_flag, untouched.first_flag, label(context, "first_flag"));
                    harness::assert_eq(edit.second_flag, untouched.second_flag,
                                       label(context, "second_flag"));
                    harness::assert_eq(edit.optional_flag, untouched.optional_flag,
                                       label(context, "optional_flag"));
                    harness::assert_eq(dashboard.edits.size(), std::size_t{1}, label(context, "entries"));
                }
            }
        }
    }
}

// For each operation the entry count goes 1, 2, 2: "r-1" is created, "r-2" is created, and the
// repeat on "r-1" finds the existing record. It follows that any of the operations may come first
// for a recipient; none needs begin_note_edit before it.
void an_operation_on_an_unknown_recipient_creates_exactly_one_fresh_edit_in_its_target_state() {
    for (const Operation& operation : operations) {
        DashboardState dashboard;
        apply(dashboard, operation, "r-1");
        harness::assert_eq(dashboard.edits.size(), std::size_t{1}, label(operation.name, "entries"));
        assert_fresh_edit_in(harness::require(dashboard.find_edit("r-1")), operation.target,
                             label(operation.name, "new edit"));

        apply(dashboard, operation, "r-2");
        harness::assert_eq(dashboard.edits.size(), std::size_t{2},
                           label(operation.name, "entries after 'r-2'"));
        assert_fresh_edit_in(harness::require(dashboard.find_edit("r-2")), operation.target,
                             label(operation.name, "second new edit"));

        // A repeat must neither add an entry nor change the record, which therefore still passes
        // the check for a fresh edit.
        apply(dashboard, operation, "r-1");
        harness::assert_eq(dashboard.edits.size(), std::size_t{2},
                           label(operation.name, "entries on repeat"));
        assert_fresh_edit_in(harness::require(dashboard.find_edit("r-1")), operation.target,
                             label(operation.name, "repeated edit"));
    }
}

void recipient_ids_are_compared_byte_for_byte_and_changing_one_edit_leaves_every_other_unchanged() {
    // The ids differ by case, by leading or trailing space, by length, by a zero byte and by
    // non-ASCII bytes. The s suffix matters for "r-1\0": it keeps the zero byte and gives four
    // bytes, while a plain literal converted to a string would stop at three and collide with
    // "r-1".
    const std::array<std::string, 8> ids = {"r-1"s, "R-1"s, "r-1 "s,  " r-1"s,
                                            "r-"s,  ""s,    "r-1\0"s, "r\xC3\xA9-1"s};
    DashboardState dashboard;
    // A model of the dashboard's records, matched to ids by index. Each operation is applied to
    // both, and the two are then compared.
    std::vector<RecipientEdit> expected(ids.size());
    for (std::size_t index = 0; index < ids.size(); ++index) {
        // A distinct error text per recipient shows which record an operation touched.
        const std::string error_text = "error of recipient " + std::to_string(index);
        // begin_note_edit comes before the text is set because it clears error_text; in the other
        // order the distinct texts would be lost.
        dashboard.begin_note_edit(ids[index]);
        // Here operator[] must find the record just created. If it inserted a second one, the size
        // check after the loop would fail.
        dashboard.edits[ids[index]].error_text = error_text;
        expected[index] = RecipientEdit{.edit_state = EditState::EditingNote,
                                        .error_text = error_text,
                                        .extra_text = std::nullopt,
                                        .first_flag = false,
                                        .second_flag = false,
                                        .optional_flag = std::nullopt};
    }
    harness::assert_eq(dashboard.edits.size(), ids.size(), "one entry per distinct id");

    // After each operation all eight records are compared, not just the target. Recipients whose
    // turn has not come still hold their own error text, so an operation that reached the wrong
    // record would show in its state or its text.
    for (std::size_t target = 0; target < ids.size(); ++target) {
        for (const Operation& operation : operations) {
            apply(dashboard, operation, ids[target]);
            expected[target].edit_state = operation.target;
            // The first operation already clears the target's text, so the later two must leave it
            // absent; the texts of the other recipients stay as they were.
            if (!operation.keeps_error_text) {
                expected[target].error_text.reset();
            }
            harness::assert_eq(dashboard.edits.size(), ids.size(), label(operation.name, "entries"));
            for (std::size_t index = 0; index < ids.size(); ++index) {
                const std::string context = label(operation.name, "on " + harness_tests::quoted(ids[target]),
                                                  "edit of " + harness_tests::quoted(ids[index]));
                const RecipientEdit& edit = harness::require(dashboard.find_edit(ids[index]));
                harness::assert_eq(edit.edit_state, expected[index].edit_state, label(context, "edit_state"));
                harness::assert_eq(edit.error_text, expected[index].error_text, label(context, "error_text"));
            }
        }
    }
}

// Here the map is not empty, so near misses can go wrong: "r-" is a prefix of the stored id and
// "r-11" extends it. The size is checked after each lookup, so an insertion is pinned to the id
// that caused it.
void a_lookup_of_a_recipient_without_an_edit_yields_nothing_and_adds_no_entry() {
    DashboardState dashboard;
    dashboard.begin_note_edit("r-1");
    for (const std::string_view id : {"r-2"sv, "R-1"sv, "r-1 "sv, ""sv, "r-"sv, "r-11"sv}) {
        harness::assert_true(dashboard.find_edit(id) == nullptr,
                             label("lookup yields nothing", harness_tests::quoted(id)));
        harness::assert_eq(dashboard.edits.size(), std::size_t{1},
                           label("entries after lookup", harness_tests::quoted(id)));
    }
    const RecipientEdit* const found = dashboard.find_edit("r-1");
    // Compares addresses, not contents: a find_edit that returned a pointer to a copy would fail
    // even with equal fields.
    harness::assert_true(found == &dashboard.edits.at("r-1"), "lookup yields the map's own record");
    harness::assert_eq(dashboard.edits.size(), std::size_t{1}, "entries after a successful lookup");
}

void the_note_edit_of_r_1_goes_through_editing_note_and_saving_back_to_idle_in_a_single_entry() {
    DashboardState dashboard;
    for (const Operation& step : operations) {
        // Each step runs twice in a row to show that repeating an operation changes nothing, so
        // six calls still leave one entry.
        for (int repeat = 0; repeat < 2; ++repeat) {
            apply(dashboard, step, "r-1");
            harness::assert_eq(dashboard.edits.size(), std::size_t{1}, label(step.name, "entries"));
            assert_fresh_edit_in(harness::require(dashboard.find_edit("r-1")), step.target, step.name);
        }
    }
}

/// Returns how `state` shows: written with `operator<<`, and as a failure report renders it.
std::pair<std::string, std::string> shown(EditState state) {
    // Takes both routes, since a type can print correctly through its operator<< and still be
    // rendered differently by the harness.
    std::ostringstream out;
    out << state;
    return {out.str(), harness::render(state)};
}

void an_edit_shows_each_state_of_its_flow_by_its_bare_name() {
    // The names the operations' states show as, in the order of `operations`.
    constexpr std::array<std::string_view, 3> flow_names = {"EditingNote", "Saving", "Idle"};
    DashboardState dashboard;
    // The step indexes operations and flow_names together, so flow_names needs an entry for each
    // operation.
    for (std::size_t step = 0; step < operations.size(); ++step) {
        apply(dashboard, operations[step], "r-1");
        // An owned string, so that the expected pair has the same type as the one returned by
        // shown.
        const std::string name(flow_names[step]);
        const EditState state = harness::require(dashboard.find_edit("r-1")).edit_state;
        harness::assert_eq(shown(state), std::pair{name, name}, label(operations[step].name, "shown as"));
        harness::assert_eq(app::edit_state_name(state), flow_names[step],
                           label(operations[step].name, "edit_state_name"));
    }
    // The states no operation sets, as a caller sets them on the edit's record.
    for (const auto& [state, name] :
         {std::pair{EditState::EditingItems, "EditingItems"s}, std::pair{EditState::SaveError, "SaveError"s}}) {
        // Uses at because the flow above has already created the record; a missing one would throw
        // instead of being silently added.
        dashboard.edits.at("r-1").edit_state = state;
        const EditState found = harness::require(dashboard.find_edit("r-1")).edit_state;
        harness::assert_eq(shown(found), std::pair{name, name}, label(name, "shown as"));
        harness::assert_eq(app::edit_state_name(found), std::string_view(name), label(name, "edit_state_name"));
    }
}

void each_edit_state_has_its_fixed_number_and_the_number_names_it() {
    struct Numbered {
        EditState state;
        unsigned number;
        std::string_view name;
    };
    constexpr std::array<Numbered, 5> numbered = {{
        {.state = EditState::Idle, .number = 0, .name = "Idle"},
        {.state = EditState::EditingNote, .number = 1, .name = "EditingNote"},
        {.state = EditState::EditingItems, .number = 2, .name = "EditingItems"},
        {.state = EditState::Saving, .number = 3, .name = "Saving"},
        {.state = EditState::SaveError, .number = 4, .name = "SaveError"},
    }};
    harness::assert_eq(numbered.size(), all_states.size(), "every state is numbered");
    for (const Numbered& entry : numbered) {
        harness::assert_eq(static_cast<unsigned>(entry.state), entry.number, label(entry.name, "number"));
        // A byte read back as a state, as a stored edit is, names the state of that number.
        const auto from_number = static_cast<EditState>(entry.number);
        harness::assert_eq(from_number, entry.state, label(entry.name, "from its number"));
        harness::assert_eq(shown(from_number), std::pair{std::string(entry.name), std::string(entry.name)},
                           label(entry.name, "shown from its number"));
    }
}

// Both ways of naming a state must fall back to the same form with the number in decimal; 255 is
// the largest value a uint8_t can hold.
void an_edit_state_outside_the_enumeration_renders_with_its_number() {
    constexpr std::array<std::pair<unsigned, std::string_view>, 3> unknown = {
        {{5, "EditState(5)"}, {70, "EditState(70)"}, {255, "EditState(255)"}}};
    for (const auto& [value, name] : unknown) {
        // The cast is well defined for values that match no enumerator, because EditState has a
        // fixed underlying type and the numbers fit in it.
        const auto state = static_cast<EditState>(value);
        std::ostringstream out;
        out << state;
        harness::assert_eq(out.str(), std::string(name), label("operator<<", name));
        harness::assert_eq(app::edit_state_name(state), name, label("edit_state_name", name));
    }
}

constexpr harness::Check checks[] = {
    harness::check<&a_fresh_dashboard_holds_no_edit_and_a_lookup_of_any_recipient_id_yields_nothing>(
        "a_fresh_dashboard_holds_no_edit_and_a_lookup_of_any_recipient_id_yields_nothing"),
    harness::check<
        &panel_group_and_path_record_keep_their_initial_values_through_any_sequence_of_edit_operations>(
        "panel_group_and_path_record_keep_their_initial_values_through_any_sequence_of_edit_operations"),
    harness::check<&two_dashboards_are_independent_so_an_edit_on_one_is_invisible_in_the_other>(
        "two_dashboards_are_independent_so_an_edit_on_one_is_invisible_in_the_other"),
    harness::check<&each_operation_sets_state_and_error_text_as_the_transition_table_says_from_every_state>(
        "each_operation_sets_state_and_error_text_as_the_transition_table_says_from_every_state"),
    harness::check<&an_operation_on_an_unknown_recipient_creates_exactly_one_fresh_edit_in_its_target_state>(
        "an_operation_on_an_unknown_recipient_creates_exactly_one_fresh_edit_in_its_target_state"),
    harness::check<
        &recipient_ids_are_compared_byte_for_byte_and_changing_one_edit_leaves_every_other_unchanged>(
        "recipient_ids_are_compared_byte_for_byte_and_changing_one_edit_leaves_every_other_unchanged"),
    harness::check<&a_lookup_of_a_recipient_without_an_edit_yields_nothing_and_adds_no_entry>(
        "a_lookup_of_a_recipient_without_an_edit_yields_nothing_and_adds_no_entry"),
    harness::check<&the_note_edit_of_r_1_goes_through_editing_note_and_saving_back_to_idle_in_a_single_entry>(
        "the_note_edit_of_r_1_goes_through_editing_note_and_saving_back_to_idle_in_a_single_entry"),
    harness::check<&an_edit_shows_each_state_of_its_flow_by_its_bare_name>(
        "an_edit_shows_each_state_of_its_flow_by_its_bare_name"),
    harness::check<&each_edit_state_has_its_fixed_number_and_the_number_names_it>(
        "each_edit_state_has_its_fixed_number_and_the_number_names_it"),
    harness::check<&an_edit_state_outside_the_enumeration_renders_with_its_number>(
        "an_edit_state_outside_the_enumeration_renders_with_its_number"),
};

} // namespace

// The result of the run becomes the exit status of the program.
int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
