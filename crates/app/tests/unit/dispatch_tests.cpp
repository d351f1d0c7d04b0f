/*
 * Checks app::dispatch, which turns a Command into one call on a BackendClient and the client's
 * answer into a DispatchOutcome. A recording client stands in for the backend: its way of
 * answering is fixed when it is built, and it notes each call before it answers, so failing and
 * throwing calls are counted too. The checks dispatch tables of commands to such clients, then
 * compare the recorded calls with the expected ones and the outcome with the answer given.
 * Together they pin down which fields are forwarded, how an error text becomes a conflict mark,
 * and that exceptions are not swallowed.
 */
#include "app/backend.hpp"
#include "app/command.hpp"

#include "harness/harness.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using app::Command;
using app::DispatchOutcome;

/// The carried recipient id of every command in these checks; no client call may receive it.
constexpr std::string_view carried_id = "carried-id-that-never-reaches-the-client";

/// One recorded call: the operation's name and owned copies of its arguments in order, an absent
/// optional argument recorded as absent.
struct Call {
    // A view without ownership, so it must refer to text that outlives the record; the operation
    // names in use here are string literals.
    std::string_view operation;
    std::vector<std::optional<std::string>> arguments;
};

/// How the recording client answers every call.
enum class Reply : std::uint8_t {
    // The operation returns normally; the client's text is used only by submit_entry.
    Succeed,
    // The operation returns the client's text as its error.
    Fail,
    ThrowFault,
    // Throws std::out_of_range, so that a handler for standard exceptions inside dispatch would be
    // noticed as well as one for other types.
    ThrowStandard,
};

/// What the recording client throws for `Reply::ThrowFault`; deliberately not a standard exception.
struct ClientFault {
    // Compared after the catch to show that the object arrived with its content intact.
    std::string detail;
};

// Keeps absent and present but empty apart: nullopt stays nullopt, while an empty view becomes an
// empty string. The copy also frees the record from the lifetime of the caller's argument.
std::optional<std::string> copy_of(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    return std::string(*text);
}

/// A client that records every call of every operation and answers all of them alike: success (with
/// `text` as the success text of `submit_entry`), failure with `text`, or an exception carrying `text`.
class RecordingClient final : public app::BackendClient {
public:
    // The defaults give a client that succeeds with an empty text, which suffices for checks that
    // look only at the recorded calls.
    explicit RecordingClient(Reply reply = Reply::Succeed, std::string text = {})
        : reply_(reply), text_(std::move(text)) {}

    // Differs from the other commands in that its success carries a text. The answer helper yields
    // only success or an error, so the error is moved over into the SubmitResult, and on success
    // the text is supplied here.
    [[nodiscard]] app::SubmitResult
    submit_entry(std::string_view first_text, std::string_view second_text,
                 std::optional<std::string_view> first_optional,
                 std::optional<std::string_view> second_optional) const override {
        if (app::CommandResult answered =
                answer({.operation = "submit_entry",
                        .arguments = {std::string(first_text), std::string(second_text),
                                      copy_of(first_optional), copy_of(second_optional)}});
            !answered) {
            return std::unexpected(std::move(answered.error()));
        }
        return text_;
    }

    [[nodiscard]] app::CommandResult apply_value(std::string_view value) const override {
        return answer({.operation = "apply_value", .arguments = {std::string(value)}});
    }

    [[nodiscard]] app::CommandResult apply_pair(std::string_view first_text,
                                                std::string_view second_text) const override {
        return answer(
            {.operation = "apply_pair", .arguments = {std::string(first_text), std::string(second_text)}});
    }

    [[nodiscard]] app::CommandResult save_note(std::string_view package_id,
                                               std::string_view note) const override {
        return answer({.operation = "save_note", .arguments = {std::string(package_id), std::string(note)}});
    }

    // Does not go through answer, so it returns nothing whatever the reply mode, and it neither
    // fails nor throws. It is still recorded, so a dispatch that looked up a summary would exceed
    // the expected number of calls.
    [[nodiscard]] std::optional<app::RecipientSummary>
    get_recipient_summary(std::string_view recipient_id) const override {
        calls_.push_back({.operation = "get_recipient_summary", .arguments = {std::string(recipient_id)}});
        return std::nullopt;
    }

    /// Returns every call so far, in order.
    [[nodiscard]] const std::vector<Call>& calls() const noexcept { return calls_; }

private:
    // Records first and answers second. In the other order, a throwing reply would leave no trace,
    // and the check that exceptions pass through could not count the call.
    app::CommandResult answer(Call call) const {
        calls_.push_back(std::move(call));
        switch (reply_) {
        case Reply::Succeed:
            return {};
        case Reply::Fail:
            return std::unexpected(text_);
        case Reply::ThrowFault:
            throw ClientFault{.detail = text_};
        case Reply::ThrowStandard:
            throw std::out_of_range(text_);
        }
        // Each enumerator returns or throws above, so control cannot get here with a valid Reply.
        // Reaching it is undefined behaviour, so a new enumerator needs its own case.
        std::unreachable();
    }

    Reply reply_;
    std::string text_;
    // Mutable because the overridden operations are const and yet must append to the list; it also
    // lets the checks declare their clients const.
    mutable std::vector<Call> calls_;
};

// Builds a present argument for an expected call, so text("") means present and empty while
// std::nullopt means absent. The length comes from the view, so zero bytes inside the text are
// kept.
std::optional<std::string> text(std::string_view value) {
    return std::string(value);
}

/// A command and the one call that dispatching it must make.
struct ForwardCase {
    // Prefixes the failure messages, so it should tell the case apart from the others in the
    // table.
    std::string name;
    Command command;
    // Leaves out the command's recipient id, which dispatch must not forward.
    Call expected;
};

// Builds the table anew on each call. It covers the four kinds of command, with extra cases where
// a forwarding mistake would be easy to miss: absent optionals, empty ones, empty texts and zero
// bytes.
std::vector<ForwardCase> forward_cases() {
    // Used as the recipient id by most commands that have one. The exceptions are the case with
    // empty texts throughout, which has an empty id, and the "r-1" note.
    const std::string id(carried_id);
    // Within the first case each field has its own text, so two swapped arguments cannot compare
    // equal. The two cases with one empty and one absent optional mirror each other and catch both
    // a swap and a collapse of empty into absent. In the last case the s and sv suffixes keep the
    // zero byte: "pkg\0-2" has six bytes, and forwarding it as a C string would cut it to three.
    return {
        {.name = "submit_entry with both optionals present",
         .command = app::SubmitEntry{.recipient_id = id,
                                     .first_text = "first-text",
                                     .second_text = "second-text",
                                     .first_optional = "first-optional",
                                     .second_optional = "second-optional"},
         .expected = {.operation = "submit_entry",
                      .arguments = {text("first-text"), text("second-text"), text("first-optional"),
                                    text("second-optional")}}},
        {.name = "submit_entry with both optionals absent",
         .command = app::SubmitEntry{.recipient_id = id,
                                     .first_text = "first-text",
                                     .second_text = "second-text",
                                     .first_optional = std::nullopt,
                                     .second_optional = std::nullopt},
         .expected = {.operation = "submit_entry",
                      .arguments = {text("first-text"), text("second-text"), std::nullopt, std::nullopt}}},
        {.name = "submit_entry with a present empty first optional",
         .command = app::SubmitEntry{.recipient_id = id,
                                     .first_text = "first-text",
                                     .second_text = "second-text",
                                     .first_optional = ""s,
                                     .second_optional = std::nullopt},
         .expected = {.operation = "submit_entry",
                      .arguments = {text("first-text"), text("second-text"), text(""), std::nullopt}}},
        {.name = "submit_entry with a present empty second optional",
         .command = app::SubmitEntry{.recipient_id = id,
                                     .first_text = "first-text",
                                     .second_text = "second-text",
                                     .first_optional = std::nullopt,
                                     .second_optional = ""s},
         .expected = {.operation = "submit_entry",
                      .arguments = {text("first-text"), text("second-text"), std::nullopt, text("")}}},
        {.name = "submit_entry with empty texts throughout",
         .command = app::SubmitEntry{.recipient_id = "",
                                     .first_text = "",
                                     .second_text = "",
                                     .first_optional = ""s,
                                     .second_optional = ""s},
         .expected = {.operation = "submit_entry", .arguments = {text(""), text(""), text(""), text("")}}},
        {.name = "apply_value",
         .command = app::ApplyValue{.recipient_id = id, .value = "the-value"},
         .expected = {.operation = "apply_value", .arguments = {text("the-value")}}},
        {.name = "apply_pair",
         .command = app::ApplyPair{.first_text = "first-of-pair", .second_text = "second-of-pair"},
         .expected = {.operation = "apply_pair",
                      .arguments = {text("first-of-pair"), text("second-of-pair")}}},
        {.name = "apply_pair with empty texts",
         .command = app::ApplyPair{.first_text = "", .second_text = ""},
         .expected = {.operation = "apply_pair", .arguments = {text(""), text("")}}},
        {.name = "save_note of r-1",
         .command =
             app::SaveNote{.recipient_id = "r-1", .package_id = "pkg-1", .note = "Important delivery note"},
         .expected = {.operation = "save_note",
                      .arguments = {text("pkg-1"), text("Important delivery note")}}},
        {.name = "save_note with embedded zero and non-ascii bytes",
         .command = app::SaveNote{.recipient_id = id,
                                  .package_id = "pkg\0-2"s,
                                  .note = "Zustellung an der Hintert\xC3\xBCr \0 bitte klingeln"s},
         .expected = {.operation = "save_note",
                      .arguments = {text("pkg\0-2"sv),
                                    text("Zustellung an der Hintert\xC3\xBCr \0 bitte klingeln"sv)}}},
    };
}

/// One command of each variant, in variant order, with distinct texts in every field.
std::vector<Command> one_command_per_variant() {
    // The long id is placed in the three commands that take one; ApplyPair is built from its two
    // texts alone.
    const std::string id(carried_id);
    return {
        app::SubmitEntry{.recipient_id = id,
                         .first_text = "submitted first text",
                         .second_text = "submitted second text",
                         .first_optional = "submitted first optional",
                         .second_optional = std::nullopt},
        app::ApplyValue{.recipient_id = id, .value = "applied value of some length"},
        app::ApplyPair{.first_text = "first text of the applied pair",
                       .second_text = "second text of the pair"},
        app::SaveNote{.recipient_id = id, .package_id = "pkg-1", .note = "Important delivery note"},
    };
}

// Matched by index to the list from one_command_per_variant: entry 2, "apply_pair", is the
// operation expected for the third command. Both lists must change together when a variant is
// added or moved.
constexpr std::array<std::string_view, 4> variant_operations = {"submit_entry", "apply_value", "apply_pair",
                                                                "save_note"};

// Compares the operation, then the number of arguments, then each argument, so that a message
// names the first point of difference.
void assert_call(const Call& observed, const Call& expected, std::string_view context) {
    const std::string where(context);
    harness::assert_eq(observed.operation, expected.operation, where + ": operation");
    // Must come before the loop, which runs to the expected size and uses the same index on the
    // observed arguments.
    harness::assert_eq(observed.arguments.size(), expected.arguments.size(), where + ": number of arguments");
    for (std::size_t position = 0; position < expected.arguments.size(); ++position) {
        harness::assert_eq(observed.arguments[position], expected.arguments[position],
                           where + ": argument " + std::to_string(position));
    }
}

// Checks what a failed command must yield. An empty error text still has to arrive as a present
// value, so a failure with "" expects an optional holding an empty string, not an absent one.
void assert_failure_outcome(const DispatchOutcome& outcome, std::string_view error_text, bool conflict,
                            std::string_view context) {
    const std::string where(context);
    harness::assert_eq(outcome.success, false, where + ": success");
    // Checked apart from the value so that a missing error is reported as missing and not only as
    // a mismatch of texts.
    harness::assert_true(outcome.error.has_value(), where + ": error is present");
    harness::assert_eq(outcome.error, std::optional<std::string>(error_text), where + ": error");
    harness::assert_eq(outcome.conflict, conflict, where + ": conflict");
}

// Each case gets a new client, so the call count starts at zero and the first recorded call
// belongs to that case.
void dispatch_makes_exactly_one_call_with_exactly_the_forwarded_fields_in_order() {
    for (const ForwardCase& entry : forward_cases()) {
        const RecordingClient client;
        const DispatchOutcome outcome = app::dispatch(client, entry.command);
        // Also guards the next line, since front on an empty list would be undefined.
        harness::assert_eq(client.calls().size(), std::size_t{1}, entry.name + ": number of calls");
        assert_call(client.calls().front(), entry.expected, entry.name);
        harness::assert_eq(outcome.success, true, entry.name + ": success");
    }
}

// Complements the exact comparison of arguments by searching for the id itself, and does so for
// failing clients too, where dispatch takes its error path.
void dispatch_never_passes_the_carried_recipient_id_to_the_client() {
    for (const ForwardCase& entry : forward_cases()) {
        for (const Reply reply : {Reply::Succeed, Reply::Fail}) {
            const RecordingClient client(reply, "some error");
            (void)app::dispatch(client, entry.command);
            for (const Call& call : client.calls()) {
                for (const std::optional<std::string>& argument : call.arguments) {
                    // Names both non-empty ids found in the table, since one case carries "r-1"
                    // instead of the long id. An absent argument compares unequal to any string
                    // and so passes. The match is on the whole argument, not on a part of it.
                    harness::assert_true(argument != std::string(carried_id) && argument != "r-1"s,
                                         entry.name + ": no argument is the carried recipient id");
                }
            }
        }
    }
}

// Runs four success texts against four commands, 16 cases. The text "conflict" is the telling one:
// on submit_entry it reaches dispatch as a success value, and it must not set the conflict mark,
// which belongs to errors.
void a_success_yields_success_without_error_or_conflict_whatever_the_variant_and_success_text() {
    for (const std::string_view success_text :
         {""sv, "accepted"sv, "conflict"sv, "entry 4711 accepted after a long and winding review"sv}) {
        const std::vector<Command> commands = one_command_per_variant();
        for (std::size_t variant = 0; variant < commands.size(); ++variant) {
            const std::string where = std::string(variant_operations[variant]) + " with success text '" +
                                      std::string(success_text) + "'";
            const RecordingClient client(Reply::Succeed, std::string(success_text));
            const DispatchOutcome outcome = app::dispatch(client, commands[variant]);
            harness::assert_eq(outcome.success, true, where + ": success");
            // The expected value is an absent optional, so a success that carried an empty error
            // string would fail.
            harness::assert_eq(outcome.error, std::optional<std::string>(), where + ": error");
            harness::assert_eq(outcome.conflict, false, where + ": conflict");
            harness::assert_eq(client.calls().size(), std::size_t{1}, where + ": number of calls");
            harness::assert_eq(client.calls().front().operation, variant_operations[variant],
                               where + ": operation");
        }
    }
}

/// An error text and whether it marks a conflict.
struct FailureCase {
    // Some entries use the sv suffix because they hold zero bytes: "con\0flict"sv has nine bytes,
    // while a view built from the plain literal would end after "con".
    std::string_view error_text;
    bool conflict;
};

// The mark depends on the eight letters standing together in lower case anywhere in the text.
// "nonconflicting" holds them from offset 3 and counts. "cconflict" and "conflicconflict" contain
// a false start: in the latter the match breaks at the eighth letter, c instead of t, and that
// same c begins the real occurrence, so a scan that skips it would miss the word. "conflic t and
// onflict" has all the pieces but never the unbroken word.
constexpr std::array failure_cases = {
    FailureCase{.error_text = "conflict", .conflict = true},
    FailureCase{.error_text = "nonconflicting", .conflict = true},
    FailureCase{.error_text = "merge conflict", .conflict = true},
    FailureCase{.error_text = "conflict: version 7 is stale", .conflict = true},
    FailureCase{.error_text = "cconflict", .conflict = true},
    FailureCase{.error_text = "conflicconflict", .conflict = true},
    FailureCase{.error_text = "\0conflict\0"sv, .conflict = true},
    FailureCase{.error_text = "the backend reported a conflict while storing the note of pkg-1",
                .conflict = true},
    FailureCase{.error_text = "Conflict", .conflict = false},
    FailureCase{.error_text = "CONFLICT", .conflict = false},
    FailureCase{.error_text = "merge confliCt", .conflict = false},
    FailureCase{.error_text = "confl", .conflict = false},
    FailureCase{.error_text = "conflic", .conflict = false},
    FailureCase{.error_text = "", .conflict = false},
    FailureCase{.error_text = "timeout", .conflict = false},
    FailureCase{.error_text = "con flict", .conflict = false},
    FailureCase{.error_text = "con\0flict"sv, .conflict = false},
    FailureCase{.error_text = "conflic t and onflict", .conflict = false},
};

// Pairs the 18 error texts with the four commands, 72 dispatches, so the conflict rule is shown to
// hold for each kind of command and not just for notes.
void a_failure_copies_the_error_text_and_marks_a_conflict_exactly_when_it_holds_the_lowercase_literal() {
    for (const FailureCase& entry : failure_cases) {
        const std::vector<Command> commands = one_command_per_variant();
        for (std::size_t variant = 0; variant < commands.size(); ++variant) {
            const std::string where = std::string(variant_operations[variant]) + " failing with '" +
                                      std::string(entry.error_text) + "'";
            // The conversion to a string goes by the length of the view, so the texts with zero
            // bytes reach dispatch whole.
            const RecordingClient client(Reply::Fail, std::string(entry.error_text));
            const DispatchOutcome outcome = app::dispatch(client, commands[variant]);
            assert_failure_outcome(outcome, entry.error_text, entry.conflict, where);
            harness::assert_eq(client.calls().size(), std::size_t{1}, where + ": number of calls");
        }
    }
}

// Keeps one client across two rounds of four commands, so the call list grows to eight. A retry
// after a failure would put the count ahead of the number dispatched, and a command dropped after
// earlier failures would leave it behind.
void a_client_failing_every_call_gets_exactly_one_call_per_dispatched_command() {
    const RecordingClient client(Reply::Fail, "write conflict on the backend");
    const std::vector<Command> commands = one_command_per_variant();
    std::size_t dispatched = 0;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t variant = 0; variant < commands.size(); ++variant) {
            const std::string where =
                "round " + std::to_string(round) + ", " + std::string(variant_operations[variant]);
            const DispatchOutcome outcome = app::dispatch(client, commands[variant]);
            ++dispatched;
            assert_failure_outcome(outcome, "write conflict on the backend", true, where);
            // Compares the running totals after each command, which ties an extra or missing call
            // to the command that caused it.
            harness::assert_eq(client.calls().size(), dispatched, where + ": calls so far");
            // The newest record is the one for this command, because the list is in call order and
            // keeps the earlier rounds.
            harness::assert_eq(client.calls().back().operation, variant_operations[variant],
                               where + ": operation");
        }
    }
}

// Dispatches `command` to a client throwing as `reply` says, and returns the detail of the `Thrown` that
// reached this caller, or nothing when none did.
template <typename Thrown>
std::optional<std::string> detail_passed_through(Reply reply, const std::string& detail,
                                                 const Command& command, std::size_t& calls) {
    // Declared outside the try block so that its recorded calls can still be read after the
    // exception has been caught.
    const RecordingClient client(reply, detail);
    std::optional<std::string> caught;
    try {
        (void)app::dispatch(client, command);
    } catch (const Thrown& thrown) {
        // The choice must be made at compile time: ClientFault has a detail member but no what
        // function, and std::out_of_range the reverse, so an ordinary if would not compile for
        // either type.
        if constexpr (std::is_same_v<Thrown, ClientFault>) {
            caught = thrown.detail;
        } else {
            caught = thrown.what();
        }
    }
    // Set whether or not an exception was caught. If dispatch let out an exception of some other
    // type, it would leave this function before this line and the caller's count would stay as it
    // was.
    calls = client.calls().size();
    return caught;
}

/// A kind of exception a client throws, and how to catch it and take its detail.
struct ThrowCase {
    std::string_view name;
    // Has to agree with the type that passed_through catches; with the wrong pairing the exception
    // would not be caught there.
    Reply reply;
    // A plain function pointer hides the exception type, which is what allows instantiations for
    // different types to sit in one array.
    std::optional<std::string> (*passed_through)(Reply, const std::string&, const Command&, std::size_t&);
};

// One entry throws a type unrelated to std::exception and the other a type derived from it, so a
// handler in dispatch for either family would make a case fail.
constexpr std::array throw_cases = {
    ThrowCase{.name = "the client's own fault",
              .reply = Reply::ThrowFault,
              .passed_through = &detail_passed_through<ClientFault>},
    ThrowCase{.name = "the client's std::out_of_range",
              .reply = Reply::ThrowStandard,
              .passed_through = &detail_passed_through<std::out_of_range>},
};

// Two kinds of exception and four commands give eight cases. Each must deliver the same detail to
// the caller after a single call, so dispatch may neither translate the exception into a failed
// outcome nor try again.
void an_exception_from_a_client_operation_passes_through_dispatch_unchanged() {
    const std::string detail = "the backend connection dropped in the middle of the call";
    const std::vector<Command> commands = one_command_per_variant();
    for (const ThrowCase& thrown : throw_cases) {
        for (std::size_t variant = 0; variant < commands.size(); ++variant) {
            const std::string where =
                std::string(variant_operations[variant]) + ": " + std::string(thrown.name);
            // Filled in through the reference parameter by the next statement and read in the one
            // after it, once the value is settled.
            std::size_t calls = 0;
            // An absent result here means that dispatch returned normally, so the exception was
            // swallowed somewhere inside it.
            harness::assert_eq(thrown.passed_through(thrown.reply, detail, commands[variant], calls),
                               std::optional<std::string>(detail), where);
            harness::assert_eq(calls, std::size_t{1}, where + ": number of calls");
        }
    }
}

// A new check must be entered here to take part in the run, with its name repeated as text for the
// harness.
constexpr harness::Check checks[] = {
    harness::check<&dispatch_makes_exactly_one_call_with_exactly_the_forwarded_fields_in_order>(
        "dispatch_makes_exactly_one_call_with_exactly_the_forwarded_fields_in_order"),
    harness::check<&dispatch_never_passes_the_carried_recipient_id_to_the_client>(
        "dispatch_never_passes_the_carried_recipient_id_to_the_client"),
    harness::check<&a_success_yields_success_without_error_or_conflict_whatever_the_variant_and_success_text>(
        "a_success_yields_success_without_error_or_conflict_whatever_the_variant_and_success_text"),
    harness::check<
        &a_failure_copies_the_error_text_and_marks_a_conflict_exactly_when_it_holds_the_lowercase_literal>(
        "a_failure_copies_the_error_text_and_marks_a_conflict_exactly_when_it_holds_the_lowercase_literal"),
    harness::check<&a_client_failing_every_call_gets_exactly_one_call_per_dispatched_command>(
        "a_client_failing_every_call_gets_exactly_one_call_per_dispatched_command"),
    harness::check<&an_exception_from_a_client_operation_passes_through_dispatch_unchanged>(
        "an_exception_from_a_client_operation_passes_through_dispatch_unchanged"),
};

} // namespace

// Passes the command line through unchanged and returns whatever the harness reports.
int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
