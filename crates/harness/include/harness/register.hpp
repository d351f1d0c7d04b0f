#pragma once

/// Checks that register themselves, each name written once, where the check is defined:
///
///     HARNESS_CHECK(trims_leading_spaces) { harness::assert_eq(trim("  a"), "a"); }
///     HARNESS_CHECK(reaches_the_backend, harness::ignored("needs a network")) {}
///
/// and a `main` (the target `harness::main`, or `return harness::run(argc, argv);`) that runs them all.

#include "harness/check.hpp"
#include "harness/detail/section.hpp"
#include "harness/detail/tags.hpp"
#include "harness/run.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace harness {

/// The mark of a check that the runner skips unless asked, with the reason its reports give.
struct Ignored {
    std::optional<std::string_view> reason = std::nullopt;
};

/// Returns the mark of an ignored check, which the reports explain with `reason` when it is given.
[[nodiscard]] consteval Ignored ignored(std::optional<std::string_view> reason = std::nullopt) noexcept {
    return {.reason = reason};
}

/// The mark of a check's tags, which `--tag` and `--skip-tag` select by.
struct Tags {
    std::string_view words;
};

/// Returns the mark of the tags `words` (`"db slow"`): words parted by spaces, each of letters, digits and
/// `_-.:`; any other text does not compile.
[[nodiscard]] consteval Tags tags(std::string_view words) {
    if (!detail::valid_tags(words)) {
        throw "harness::tags: a tag is made of letters, digits, '_', '-', '.' and ':', tags parted by spaces";
    }
    return {.words = words};
}

/// Holds for what may follow a check's name in its registration: `harness::ignored(...)`,
/// `harness::expect_failure(...)`, `harness::tags(...)`, `harness::serial(...)` or a `harness::Kind`.
template <class Mark>
concept CheckMark = std::is_same_v<Mark, Ignored> || std::is_same_v<Mark, ExpectedFailure> ||
                    std::is_same_v<Mark, Kind> || std::is_same_v<Mark, Tags> || std::is_same_v<Mark, Serial>;

/// One named case of a table-driven check: its name, its value and where its name stands.
template <class Value>
struct Case {
    std::string_view name;
    Value value;
    /// Where the case's name stands, as the compiler tells it: the opening parenthesis of the `named_case`
    /// call that made the case with GCC, the name's literal itself with Clang.
    std::source_location where;

    /// Makes the case `case_name` with `case_value`, made at `case_where`.
    constexpr Case(std::string_view case_name, Value case_value, std::source_location case_where)
        : name(case_name), value(std::move(case_value)), where(case_where) {}

    /// Makes the case from one of another value type, so that `named_case("a", "text")` fills an array of
    /// `Case<std::string_view>`.
    template <class Other>
    requires(!std::is_same_v<Other, Value> && std::is_convertible_v<const Other&, Value>) constexpr Case(
        const Case<Other>& other) // NOLINT(google-explicit-constructor): arrays convert it
        : name(other.name), value(other.value), where(other.where) {}
};

/// The name of a case, made from the name's string literal, and where it stands: the place a compiler gives
/// the default argument of the conversion, which is that of the literal with Clang and that of the opening
/// parenthesis of the call the literal is given to with GCC.
struct CaseName {
    std::string_view text;
    std::source_location where;

    template <std::size_t Size>
    consteval CaseName( // NOLINT(google-explicit-constructor): made from the literal a call is given
        const char (&literal)[Size], std::source_location literal_where = std::source_location::current())
        : text(literal), where(literal_where) {}

    consteval CaseName( // NOLINT(google-explicit-constructor): made from the name a call is given
        std::string_view name, std::source_location name_where = std::source_location::current())
        : text(name), where(name_where) {}
};

/// Returns the case `name` with `value`. Its span is where `name` stands, as the compiler tells it: exactly
/// with Clang, and with GCC when the name's literal follows the parenthesis on the same line, as in
/// `harness::named_case("tabs", ...)`.
template <class Value>
[[nodiscard]] consteval Case<std::decay_t<Value>> named_case(CaseName name, Value value) {
    return Case<std::decay_t<Value>>(name.text, std::move(value), name.where);
}

namespace detail {

/// A check's name as a template argument: the text of `#name`.
template <std::size_t Size>
struct GroupName {
    std::array<char, Size> chars{};

    consteval GroupName(const char (&text)[Size]) noexcept { // NOLINT(google-explicit-constructor)
        std::string_view(text, Size).copy(chars.data(), Size);
    }

    [[nodiscard]] constexpr std::string_view view() const noexcept { return {chars.data(), Size - 1}; }
};

template <class Mark, class... Given>
inline constexpr std::size_t count_of = (std::size_t{0} + ... + (std::is_same_v<Mark, Given> ? 1 : 0));

/// Sets in `record` what `mark` says.
template <class Mark>
consteval void apply_mark(Check& record, Mark mark) {
    if constexpr (std::is_same_v<Mark, Ignored>) {
        record.ignored = true;
        record.ignore_reason = mark.reason;
    } else if constexpr (std::is_same_v<Mark, ExpectedFailure>) {
        record.expected_failure = mark;
    } else if constexpr (std::is_same_v<Mark, Kind>) {
        record.kind = mark;
    } else if constexpr (std::is_same_v<Mark, Tags>) {
        record.tags = mark.words;
    } else if constexpr (std::is_same_v<Mark, Serial>) {
        record.serial = mark;
    }
}

/// Returns a record that holds the marks `given` and nothing else yet; each kind of mark may be given once.
template <class... Given>
[[nodiscard]] consteval Check marked(Given... given) {
    static_assert((CheckMark<Given> && ...), "harness: a check's mark must be harness::ignored(...), "
                                             "harness::expect_failure(...), harness::tags(...), "
                                             "harness::serial(...) or a harness::Kind");
    static_assert(((count_of<Given, Given...> == 1) && ...),
                  "harness: a check is given the same kind of mark twice");
    Check record{};
    (apply_mark(record, given), ...);
    return record;
}

/// The columns from the place of a case's `CaseName` to the first character of its name: with GCC the place
/// is the opening parenthesis of the `named_case` call, which the literal's quote follows; with Clang it is
/// the literal's quote.
#if defined(__clang__)
inline constexpr std::uint32_t case_name_offset = 1;
#else
inline constexpr std::uint32_t case_name_offset = 2;
#endif

/// The text of a one-line form's call around the check's name, from which its name's column follows from
/// the place the compiler gives a location inside the macro: `lead` columns from the macro's name to the
/// check's (`HARNESS_CHECK(`) and `trail` columns from the end of the check's name to the call's closing
/// parenthesis (the arguments after the name, each after `, ` and as their text reads with single spaces).
struct FormText {
    std::size_t lead;
    std::size_t trail;
};

/// Returns the span of `name` in a one-line form written as `text` tells, whose macro the compiler places at
/// `where`: GCC gives the place of the macro's name (the expansion point), so the name stands `text.lead`
/// columns after it; Clang gives the place of the call's closing parenthesis, so the name stands its size
/// and `text.trail` columns before it, and when the call does not fit before it on its line (it was written
/// over several lines) the span is the place of that parenthesis, with no width.
[[nodiscard]] consteval NameSpan name_span(const std::source_location& where, std::string_view name,
                                           FormText text) {
    const auto size = static_cast<std::uint32_t>(name.size());
#if defined(__clang__)
    const std::size_t back = name.size() + text.trail;
    if (back >= where.column()) {
        return {.start = where.column(), .end = where.column()};
    }
    const std::uint32_t start = where.column() - static_cast<std::uint32_t>(back);
#else
    const std::uint32_t start = where.column() + static_cast<std::uint32_t>(text.lead);
#endif
    return {.start = start, .end = start + size};
}

/// Returns the one record of `HARNESS_CHECK` or `HARNESS_CHECK_WITH`, whose macro the compiler places at
/// `where`, its call's text around the name being `text`.
template <class... Given>
[[nodiscard]] consteval std::array<Check, 1>
one_check(Entry entry, std::string_view name, std::source_location where, FormText text, Given... given) {
    return {record_of(marked(given...), name, entry, where, name_span(where, name, text))};
}

/// Returns the size of the names `GROUP/NAME`, one after the other, for each of `names`.
template <std::size_t Count>
[[nodiscard]] consteval std::size_t joined_size(std::string_view group,
                                                const std::array<std::string_view, Count>& names) {
    std::size_t size = 0;
    for (const std::string_view name : names) {
        size += group.size() + 1 + name.size();
    }
    return size;
}

/// Returns the names `GROUP/NAME`, one after the other, for each of `names`: the text of a registration's
/// records' names.
template <std::size_t Size, std::size_t Count>
[[nodiscard]] consteval std::array<char, Size>
joined_names(std::string_view group, const std::array<std::string_view, Count>& names) {
    std::array<char, Size> chars{};
    std::size_t at = 0;
    for (const std::string_view name : names) {
        at += group.copy(chars.data() + at, group.size());
        chars[at++] = '/';
        at += name.copy(chars.data() + at, name.size());
    }
    return chars;
}

/// The steps of a check with a fixture, over storage for one fixture.
struct FixtureSteps {
    void (*set_up)(void* storage);
    void (*body)(void* fixture);
    void (*tear_down)(void* fixture);
};

/// Sets up a fixture in `storage`, runs the body on it and tears it down, each step's failure reported as
/// that step's: see `HARNESS_CHECK_WITH`.
[[nodiscard]] EntryResult run_with_fixture(const FixtureSteps& steps, void* storage);

template <class Body>
struct FixtureOf {
    static_assert(!std::is_same_v<Body, Body>, "harness: the parameters of a check with a fixture must be "
                                               "(Fixture& fixture), a class that the check gets fresh");
};

template <class Fixture>
struct FixtureOf<void (*)(Fixture&)> {
    using type = std::remove_const_t<Fixture>;
};

/// The fixture of a table-driven check's body `(Fixture& fixture, const Value& value)`; none (void) for one
/// of the value alone.
template <class Body>
struct CaseFixtureOf {
    using type = void;
};

template <class Fixture, class Value>
struct CaseFixtureOf<void (*)(Fixture&, Value)> {
    using type = std::remove_const_t<Fixture>;
};

/// Holds for a class that a check gets fresh: its constructor sets up, its destructor tears down.
template <class Fixture>
consteval bool valid_fixture() {
    static_assert(std::is_class_v<Fixture>, "harness: a check's fixture must be a class, whose constructor "
                                            "sets up and whose destructor tears down");
    static_assert(std::is_default_constructible_v<Fixture>,
                  "harness: a check's fixture must be default-constructible: its constructor sets up");
    return true;
}

template <class Fixture>
[[nodiscard]] Fixture& fixture_in(void* storage) noexcept {
    return *std::launder(static_cast<Fixture*>(storage));
}

template <class Fixture, auto Body>
EntryResult fixture_entry() {
    static constexpr FixtureSteps steps{
        .set_up = [](void* storage) { ::new (storage) Fixture(); },
        .body = [](void* storage) { Body(fixture_in<Fixture>(storage)); },
        .tear_down = [](void* storage) { fixture_in<Fixture>(storage).~Fixture(); }};
    alignas(Fixture) std::array<std::byte, sizeof(Fixture)> storage;
    return run_with_fixture(steps, storage.data());
}

/// Returns the entry that runs `Body`, a `(Fixture& fixture)` body, on a fresh fixture.
template <auto Body>
[[nodiscard]] consteval Entry with_fixture() {
    using Fixture = typename FixtureOf<decltype(Body)>::type;
    static_assert(valid_fixture<Fixture>());
    return &fixture_entry<Fixture, Body>;
}

template <class Element>
struct CaseValueOf {
    static_assert(!std::is_same_v<Element, Element>,
                  "harness: the cases of a table-driven check must be a constant array of harness::Case");
};

template <class Value>
struct CaseValueOf<Case<Value>> {
    using type = Value;
};

/// The names `GROUP/CASE` of every case of `Cases`, one after the other.
template <const auto& Cases, GroupName Group>
struct CaseNames {
    static constexpr auto names = []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<std::string_view, sizeof...(Index)>{Cases[Index].name...};
    }(std::make_index_sequence<std::size(Cases)>{});
    static constexpr auto text = joined_names<joined_size(Group.view(), names)>(Group.view(), names);
};

template <const auto& Cases, auto Body, std::size_t Index>
void run_case() {
    Body(Cases[Index].value);
}

template <class Fixture, const auto& Cases, auto Body, std::size_t Index>
void run_fixture_case(Fixture& fixture) {
    Body(fixture, Cases[Index].value);
}

/// Holds when `Body` takes a case's `Value`, after a fixture if it has one.
template <auto Body, class Value>
[[nodiscard]] consteval bool valid_case_body() {
    using Fixture = typename CaseFixtureOf<decltype(Body)>::type;
    if constexpr (std::is_void_v<Fixture>) {
        return std::is_invocable_v<decltype(Body), const Value&>;
    } else {
        return valid_fixture<Fixture>() && std::is_invocable_v<decltype(Body), Fixture&, const Value&>;
    }
}

/// Returns the entry of the case at `Index`: its body on its value, with a fresh fixture when it takes one.
template <const auto& Cases, auto Body, std::size_t Index>
[[nodiscard]] consteval Entry case_entry() {
    using Fixture = typename CaseFixtureOf<decltype(Body)>::type;
    if constexpr (std::is_void_v<Fixture>) {
        return &run_case<Cases, Body, Index>;
    } else {
        return with_fixture<&run_fixture_case<Fixture, Cases, Body, Index>>();
    }
}

/// Returns the records of `HARNESS_CHECK_CASES`: one per case of `Cases`, named `GROUP/CASE` and spanning
/// the case's name where it stands (after the quote of its literal: see `case_name_offset`).
template <const auto& Cases, auto Body, GroupName Group, class... Given>
[[nodiscard]] consteval auto case_checks(Given... given) {
    using Value = typename CaseValueOf<std::remove_cvref_t<decltype(Cases[0])>>::type;
    constexpr std::size_t count = std::size(Cases);
    static_assert(valid_case_body<Body, Value>(),
                  "harness: the parameters of a table-driven check must be (const Value& value), the "
                  "value of its cases, or (Fixture& fixture, const Value& value) for a fresh fixture each");
    const auto entries = []<std::size_t... Index>(std::index_sequence<Index...>) {
        return std::array<Entry, count>{case_entry<Cases, Body, Index>()...};
    }
    (std::make_index_sequence<count>{});
    std::array<Check, count> records{};
    const char* name = CaseNames<Cases, Group>::text.data();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& one = Cases[index];
        const std::size_t length = Group.view().size() + 1 + one.name.size();
        const std::uint32_t start = one.where.column() + case_name_offset;
        records[index] =
            record_of(marked(given...), {name, length}, entries[index], one.where,
                      {.start = start, .end = start + static_cast<std::uint32_t>(one.name.size())});
        name += length;
    }
    return records;
}

/// Returns the addresses of `records`, for the section.
template <std::size_t Count>
[[nodiscard]] consteval std::array<const Check*, Count>
addresses_of(const std::array<Check, Count>& records) {
    return std::apply([](const auto&... record) { return std::array<const Check*, Count>{&record...}; },
                      records);
}

} // namespace detail

/// Runs the checks registered in the program and in every shared library loaded into it as
/// `run(argc, argv, table)` runs a table, ordered by source file and position; the `main` of the target
/// `harness::main` is `return harness::run(argc, argv);`. With no registered check at all it fails (101)
/// with an error that says so, as the checks of a program that has one-line checks can only be missing.
[[nodiscard]] int run(int argc, const char* const* argv);

} // namespace harness

// The records of one registration, a constant array, and their addresses in the section the linker gathers;
// `used` keeps the compiler from dropping what nothing refers to, and `retain` (SHF_GNU_RETAIN) keeps the
// linker's garbage collection from dropping the section, as lld and `-z start-stop-gc` do when only the
// `__start_`/`__stop_` bounds refer to it.
#define HARNESS_DETAIL_REGISTER(name, records)                                                               \
    static constexpr auto harness_records_##name = records;                                                  \
    [[gnu::section("harness_checks"), gnu::used,                                                             \
      gnu::retain]] static constexpr auto harness_registered_##name =                                        \
        ::harness::detail::addresses_of(harness_records_##name);

// The columns from the end of a one-line form's name to its closing parenthesis taken by `, ARGUMENTS`,
// the arguments that follow it (none when `text` is that of no argument).
#define HARNESS_DETAIL_TRAIL(text) (sizeof(text) > 1 ? sizeof(text) + 1 : 0)

// The one check `name parameters` of `HARNESS_CHECK` or `HARNESS_CHECK_WITH`, whose call begins with `form`
// and has `trail` columns after the name (see `FormText`), run through `entry` with the marks that follow.
#define HARNESS_DETAIL_ONE_CHECK(form, name, parameters, entry, trail, ...)                                  \
    static void name parameters;                                                                             \
    HARNESS_DETAIL_REGISTER(name, ::harness::detail::one_check(                                              \
                                      entry, #name, ::std::source_location::current(),                       \
                                      ::harness::detail::FormText{sizeof(form) - 1, trail} __VA_OPT__(, )    \
                                          __VA_ARGS__))                                                      \
    static void name parameters

/// Defines the check `name`, a `void()` function whose body follows, registered with the marks that follow
/// its name. Its span is the name's, when the call stands on one line as `HARNESS_CHECK(name)` or
/// `HARNESS_CHECK(name, MARK, ...)` (with Clang, which places the call by its closing parenthesis, the
/// marks written with single spaces; with GCC, which places it by the macro's name, the name right after
/// the parenthesis is enough).
#define HARNESS_CHECK(name, ...)                                                                             \
    HARNESS_DETAIL_ONE_CHECK("HARNESS_CHECK(", name, (), &name, HARNESS_DETAIL_TRAIL(#__VA_ARGS__),          \
                             __VA_ARGS__)

/// Defines the check `name` whose body takes a fresh fixture, `parameters` being `(Fixture& fixture)`: the
/// fixture's constructor sets up before the body and its destructor tears down after it.
#define HARNESS_CHECK_WITH(name, parameters, ...)                                                            \
    HARNESS_DETAIL_ONE_CHECK(                                                                                \
        "HARNESS_CHECK_WITH(", name, parameters, ::harness::detail::with_fixture<&name>(),                   \
        HARNESS_DETAIL_TRAIL(#parameters) + HARNESS_DETAIL_TRAIL(#__VA_ARGS__), __VA_ARGS__)

/// Defines the checks `name/CASE`, one per case of the constant array `cases` of `harness::Case`, each
/// running the body on its case's value, `parameters` being `(const Value& value)`, or
/// `(Fixture& fixture, const Value& value)` to give each case a fresh fixture as `HARNESS_CHECK_WITH` does.
#define HARNESS_CHECK_CASES(name, cases, parameters, ...)                                                    \
    static void name parameters;                                                                             \
    HARNESS_DETAIL_REGISTER(                                                                                 \
        name,                                                                                                \
        (::harness::detail::case_checks<cases, &name, ::harness::detail::GroupName{#name}>(__VA_ARGS__)))    \
    static void name parameters

// The typed checks' form, `HARNESS_CHECK_TYPES`, and the suite's fixtures, built on the pieces above.
#include "harness/detail/suite.hpp" // IWYU pragma: export
#include "harness/detail/typed.hpp" // IWYU pragma: export
