#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <version>
// A C++23 check file returns `std::unexpected("...")`; the header itself names no C++23 type, so that check
// files compile as C++20 against the same runner.
#if defined(__cpp_lib_expected)
#include <expected>
#endif

namespace harness {

/// Holds for `std::unexpected` of a text, which an entry returns for a failure: a type with an `error()`
/// that gives the text, and no value of its own.
template <class Failure>
concept FailureText = requires(Failure failure) {
    { std::move(failure).error() } -> std::convertible_to<std::string>;
} && !requires(const Failure& failure) { failure.has_value(); };

/// The result of a check's entry that returns one: success (`return {};`) or the text of its failure
/// (`return harness::EntryResult::failure("text");`, or in C++23 `return std::unexpected("text");`). It
/// reads as a `std::expected<void, std::string>`: true on success, `error()` the failure's text.
class EntryResult {
public:
    /// Makes the result of success.
    EntryResult() noexcept = default;

    /// Makes the result of a failure from `std::unexpected` of its text.
    template <FailureText Failure>
    EntryResult(Failure failure) // NOLINT(google-explicit-constructor): an entry returns it
        : failure_(std::string(std::move(failure).error())) {}

    /// Returns the result of a failure whose report is `text`.
    [[nodiscard]] static EntryResult failure(std::string text) {
        EntryResult result;
        result.failure_ = std::move(text);
        return result;
    }

    /// Holds on success.
    [[nodiscard]] bool has_value() const noexcept { return !failure_.has_value(); }

    /// Holds on success.
    [[nodiscard]] explicit operator bool() const noexcept { return has_value(); }

    /// Returns the text of the failure; the result must be one.
    [[nodiscard]] const std::string& error() const& noexcept {
        return *failure_; // NOLINT(bugprone-unchecked-optional-access): a failure's text, as documented
    }

    /// Returns the text of the failure; the result must be one.
    [[nodiscard]] std::string& error() & noexcept {
        return *failure_; // NOLINT(bugprone-unchecked-optional-access): as above
    }

    /// Returns the text of the failure, moved out; the result must be one.
    [[nodiscard]] std::string&& error() && noexcept {
        return std::move(*failure_); // NOLINT(bugprone-unchecked-optional-access): as above
    }

private:
    std::optional<std::string> failure_;
};

/// A check's entry, a plain function pointer: either a `void()` body, whose return counts as success and
/// whose failed assertion leaves it by an exception, or a function that returns an `EntryResult`.
class Entry {
public:
    /// A body: returning counts as success.
    using Body = void (*)();
    /// A function that says itself whether the check passed.
    using Returning = EntryResult (*)();

    /// Makes the empty entry, which a valid table never holds (a table may spell it `.entry = nullptr`).
    constexpr Entry(std::nullptr_t /*none*/ = nullptr) noexcept {}

    /// Makes the entry that calls `body`.
    constexpr Entry(Body body) noexcept : body_(body) {}

    /// Makes the entry that calls `returning` and reports what it returns.
    constexpr Entry(Returning returning) noexcept : returning_(returning) {}

    /// Makes the entry of a lambda without captures through its function pointer; refuses, with a message
    /// that says why, a lambda that captures (an entry is a plain function pointer, kept in a constant
    /// table), one that takes arguments, and a function or lambda that returns anything else, whose result
    /// would be dropped unseen.
    template <class Callable>
    requires std::is_class_v<Callable> ||
        (std::is_pointer_v<Callable>&& std::is_invocable_v<Callable>)constexpr Entry(
            Callable callable) noexcept { // NOLINT(google-explicit-constructor): tables convert it
        if constexpr (std::is_convertible_v<Callable, Body>) {
            body_ = callable;
        } else if constexpr (std::is_convertible_v<Callable, Returning>) {
            returning_ = callable;
        } else if constexpr (!std::is_class_v<Callable>) {
            static_assert(std::is_class_v<Callable>,
                          "harness::Entry: a check's function must return nothing or "
                          "harness::EntryResult, so that no result is dropped unseen");
        } else {
            static_assert(std::is_empty_v<Callable>,
                          "harness::Entry: a lambda that captures cannot be a check's entry, which is a plain "
                          "function pointer: capture nothing (use a constant or a function instead)");
            static_assert(!std::is_empty_v<Callable>,
                          "harness::Entry: a check's lambda must take no arguments and return nothing or "
                          "harness::EntryResult");
        }
    }

    /// Calls the function and returns its result, or success for a body that returned; it must not be
    /// called on the empty entry.
    [[nodiscard]] EntryResult operator()() const;

    /// Holds unless the entry is empty.
    [[nodiscard]] constexpr explicit operator bool() const noexcept {
        return body_ != nullptr || returning_ != nullptr;
    }

    /// Holds for the empty entry.
    [[nodiscard]] friend constexpr bool operator==(const Entry& entry, std::nullptr_t /*none*/) noexcept {
        return !entry;
    }

private:
    Body body_ = nullptr;
    Returning returning_ = nullptr;
};

/// What a check's registration expects of its outcome.
enum class ExpectedOutcome : std::uint8_t {
    Pass,           ///< The check passes when its entry returns success.
    AnyFailure,     ///< The check passes when it fails in any way.
    FailureMessage, ///< The check passes when it fails with a report containing `message`.
};

/// The expected outcome of a check, usable in a constant table.
struct ExpectedFailure {
    ExpectedOutcome outcome = ExpectedOutcome::Pass;
    std::string_view message{};
};

/// Returns the expectation that a check fails, whatever its report says.
[[nodiscard]] constexpr ExpectedFailure expect_failure() noexcept {
    return {.outcome = ExpectedOutcome::AnyFailure};
}

/// Returns the expectation that a check fails with a report that contains `message`.
[[nodiscard]] constexpr ExpectedFailure expect_failure(std::string_view message) noexcept {
    return {.outcome = ExpectedOutcome::FailureMessage, .message = message};
}

/// How a check shares the run with the checks beside it: with `alone`, no other check runs while it runs;
/// with a `group`, no other check of that group does. Both hold in one process and under `--isolate`.
struct Serial {
    bool alone = false;
    std::string_view group{};
};

/// Returns the mark of a check that runs while no other check runs (it shares a static, say).
[[nodiscard]] constexpr Serial serial() noexcept {
    return {.alone = true};
}

/// Returns the mark of a check that never runs at the same time as another check of `group`.
[[nodiscard]] constexpr Serial serial(std::string_view group) noexcept {
    return {.group = group};
}

/// The kind of a check, as reports name it.
enum class Kind : std::uint8_t {
    Unit,
    Integration,
};

/// One registered check: a constant record built before the program starts.
///
/// Only `name`, `source_file`, the four positions and `entry` have no default:
///
///     constexpr harness::Check checks[] = {
///         {.name = "adds", .source_file = __FILE__, .start_line = 3, .start_column = 6,
///          .end_line = 3, .end_column = 10, .entry = harness::entry<&adds>},
///     };
struct Check {
    std::string_view name;
    bool ignored = false;
    std::optional<std::string_view> ignore_reason = std::nullopt;
    std::string_view source_file;
    std::uint32_t start_line;
    std::uint32_t start_column;
    std::uint32_t end_line;
    std::uint32_t end_column;
    ExpectedFailure expected_failure = {};
    Kind kind = Kind::Unit;
    Entry entry;
    /// The check's tags, parted by spaces (`"db slow"`), which `--tag` and `--skip-tag` select by.
    std::string_view tags{};
    Serial serial = {};
};

/// Holds for a check body: a constant callable without arguments that returns nothing. A function that
/// returns `EntryResult` is no body but an entry itself, registered as `.entry = &function`; a body that
/// returns anything else would have its result dropped unseen.
template <auto Body>
concept CheckBody = std::invocable<decltype(Body)> && std::is_void_v<std::invoke_result_t<decltype(Body)>>;

namespace detail {

template <auto Body>
void call_body() {
    Body();
}

/// Returns the `void()` pointer that runs `Body`: its own when it converts to one (a function, a lambda
/// without captures), so that registering it instantiates nothing; otherwise a function made for it.
template <auto Body>
[[nodiscard]] consteval Entry::Body body_of() {
    if constexpr (std::is_convertible_v<decltype(Body), Entry::Body>) {
        return static_cast<Entry::Body>(Body);
    } else {
        return &call_body<Body>;
    }
}

/// The columns of a check's name on its line: from its first character to one past its last.
struct NameSpan {
    std::uint32_t start;
    std::uint32_t end;
};

/// Returns `marked`, a record of marks, completed as the check `name` that runs `entry` and spans `span` on
/// the line of `where`.
[[nodiscard]] consteval Check record_of(Check marked, std::string_view name, Entry entry,
                                        const std::source_location& where, NameSpan span) {
    marked.name = name;
    marked.entry = entry;
    marked.source_file = where.file_name();
    marked.start_line = where.line();
    marked.end_line = where.line();
    marked.start_column = span.start;
    marked.end_column = span.end;
    return marked;
}

} // namespace detail

/// The entry of a check whose body is `Body`, a `void()` function (or a callable without captures):
/// returning counts as success, and a failed assertion inside the body leaves it by an exception that the
/// runner catches. The entry is the function's own pointer, so a table adds no function per check.
template <auto Body>
requires CheckBody<Body>
inline constexpr Entry entry = detail::body_of<Body>();

/// Returns a check with `entry` (a `void()` body or a function that returns `EntryResult`), located at the
/// place of the call; unlike `check<&body>`, it instantiates no template, which keeps large tables quick to
/// compile:
///
///     constexpr harness::Check checks[] = {harness::check("adds", &adds)};
[[nodiscard]] consteval Check check(std::string_view name, Entry entry, Kind kind = Kind::Unit,
                                    std::source_location where = std::source_location::current()) {
    Check record{};
    record.kind = kind;
    return detail::record_of(record, name, entry, where, {.start = where.column(), .end = where.column()});
}

/// Returns a check with the entry `Body`, located at the place of the call; for tables whose checks need
/// no span of their own:
///
///     constexpr harness::Check checks[] = {harness::check<&adds>("adds")};
template <auto Body>
requires CheckBody<Body>
[[nodiscard]] consteval Check check(std::string_view name, Kind kind = Kind::Unit,
                                    std::source_location where = std::source_location::current()) {
    return check(name, entry<Body>, kind, where);
}

} // namespace harness
