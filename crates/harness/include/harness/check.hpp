#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace harness {

/// The result of one check's entry: success, or the text of its failure.
using EntryResult = std::expected<void, std::string>;

/// A check's entry: a plain function without arguments.
using Entry = EntryResult (*)();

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
};

/// Holds for a check body: a constant callable without arguments that returns nothing. A function that
/// returns `EntryResult` is no body but an `Entry` itself, registered as `.entry = &function`; a body that
/// returns anything else would have its result dropped unseen.
template <auto Body>
concept CheckBody = std::invocable<decltype(Body)> && std::is_void_v<std::invoke_result_t<decltype(Body)>>;

namespace detail {

template <auto Body>
EntryResult run_body() {
    Body();
    return {};
}

} // namespace detail

/// The entry of a check whose body is a `void()` function: returning counts as success, and a failed
/// assertion inside the body leaves it by an exception that the runner catches. A function that already
/// returns `EntryResult` is an entry as it is: `.entry = &function`.
template <auto Body>
requires CheckBody<Body>
inline constexpr Entry entry = &detail::run_body<Body>;

/// Returns a check with the entry `Body`, located at the place of the call; for tables whose checks need
/// no span of their own:
///
///     constexpr harness::Check checks[] = {harness::check<&adds>("adds")};
template <auto Body>
requires CheckBody<Body>
[[nodiscard]] consteval Check check(std::string_view name, Kind kind = Kind::Unit,
                                    std::source_location where = std::source_location::current()) {
    return {.name = name,
            .source_file = where.file_name(),
            .start_line = where.line(),
            .start_column = where.column(),
            .end_line = where.line(),
            .end_column = where.column(),
            .kind = kind,
            .entry = entry<Body>};
}

} // namespace harness
