/*
 * Judges the assertion library through its own results: tables pair small bodies with the exact
 * report or rendering they have to produce, and driver functions run the tables. The helper types
 * near the top print, compare or convert in unusual ways and serve as operands. A body runs under
 * a probe in `report_of` or `check_nonfatal`, which obtain the raised or the recorded failure;
 * `without_location` then strips its location and the rest is compared. Drivers gather mismatches
 * and raise them as one failure at their end. The table `checks` lists what the runner executes,
 * and its entries wrapped in `expecting` are meant to fail with a given text.
 */
#include "harness/harness.hpp"
#include "harness/probe.hpp"

#include <array>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Reports begin with this path, and `without_location` and the location check compare it
// literally. The compiler has to record the path of this file in just this form; after a move or a
// rename the constant has to follow, or the failure tables stop at their first case.
constexpr std::string_view this_file = "crates/harness/tests/assertions/assertion_tests.cpp";

// At namespace scope a lambda can name it without a capture, so the location check and a passing
// `HARNESS_ASSERT` case can use it in bodies that are stored as plain function pointers.
constexpr int* null_int = nullptr;

// A handle compared with `nullptr` by its own `!=` alone, as a custom pointer type may be: no `==`.
struct Handle {
    // Null marks the empty handle, so `Handle{} != nullptr` is false. The handle does not own what
    // it points at.
    const int* target = nullptr;
    // C++20 derives `!=` from `==` but not the reverse, and it does not swap the operands of `!=`.
    // So the handle has to stand on the left, and an assertion that tried to negate an equality on
    // this type would not compile.
    friend bool operator!=(const Handle& handle, std::nullptr_t) { return handle.target != nullptr; }
    friend std::ostream& operator<<(std::ostream& out, const Handle& handle) {
        // Prints whether there is a target and not its address, so the report of a failed
        // comparison is the same text in each run.
        return out << (handle.target != nullptr ? "handle" : "empty handle");
    }
};

// The order of the enumerators matters: Red is 0 and Green is 1, which the passing case
// `assert_ge(Light::Green, Light::Red)` relies on. Being scoped, the type does not turn into a
// number by itself, so its name reaches a report through the operator below.
enum class Light : std::uint8_t { Red, Green };

// Stands in the namespace of `Light` so that argument-dependent lookup finds it from inside the
// harness templates. A value other than Red prints as Green, which covers the two enumerators
// there are.
std::ostream& operator<<(std::ostream& out, Light light) {
    return out << (light == Light::Red ? "Red" : "Green");
}

// A list with neither member functions nor `operator==`: it is walked through the free `begin` and `end` of
// its namespace and compared element by element.
struct Shelf {
    // Storage for up to three elements; those from `used` on are not part of the list.
    // `Shelf{.slots = {1, 2, 9}, .used = 2}` therefore equals `std::vector{1, 2}`, and the 9 plays
    // no part.
    std::array<int, 3> slots{};
    // Number of leading slots that count as elements. It has to stay within 0 to 3, because `end`
    // adds it to the start of `slots`.
    std::size_t used = 0;
};

// Found by argument-dependent lookup, the way a range-based `for` finds free functions for a class
// without members of that name. The pointer is valid as long as the shelf it came from, so a
// temporary shelf has to be kept alive while it is walked.
const int* begin(const Shelf& shelf) {
    return shelf.slots.data();
}

// Stops after the used slots and not after the array: with `used` 2 the slot at index 2 stays out
// of the walk, and with 0 the result equals `begin`. The cast is there because `std::next` takes a
// signed difference and `used` is unsigned.
const int* end(const Shelf& shelf) {
    return std::next(shelf.slots.data(), static_cast<std::ptrdiff_t>(shelf.used));
}

// A list whose iterator hands out proxies that convert to its `value_type`, as a packed container's does: it
// renders as a list of that type.
struct Counters {
    // Proxy for one element. It holds a pointer into the `values` of its `Counters`, so it has to
    // be read before that object goes away.
    struct Slot {
        const int* at = nullptr;
        // Has to be implicit, since a proxy must be usable where a `value_type` is expected. The
        // element is read at the time of the conversion, so a default `Slot`, whose pointer is
        // null, must not be converted.
        operator int() const { return *at; } // NOLINT(google-explicit-constructor)
    };
    // Offers what a plain walk needs: read, step forward and compare. Without a `difference_type`
    // or a postfix increment it does not meet `std::input_iterator`, so code that walks a
    // `Counters` has to manage without the standard iterator concepts.
    struct Iterator {
        using value_type = int;
        const int* at = nullptr;
        // Returns the proxy by value, so `auto` at the place of use deduces `Slot` and not `int`.
        // `Slot` has no `operator<<`; the expected rendering `[4, 5]` comes from treating the
        // element as the declared `value_type`.
        Slot operator*() const { return {at}; }
        Iterator& operator++() {
            at = std::next(at);
            return *this;
        }
        // Compares the pointers; the `!=` that ends a loop is rewritten from it. Both iterators
        // have to come from the same `Counters`.
        bool operator==(const Iterator&) const = default;
    };
    std::array<int, 2> values{};
    [[nodiscard]] Iterator begin() const { return {values.data()}; }
    // The count is fixed at the two elements of the array, so unlike a `Shelf` this list cannot be
    // partly filled.
    [[nodiscard]] Iterator end() const { return {std::next(values.data(), 2)}; }
};

// An unscoped enumeration without its own `operator<<` streams as its underlying value.
enum Plain : std::uint8_t { plain_first = 3 };

// Prints a real line break and colour sequences, which would break the layout of a report or
// repaint a terminal if they were passed on. The rendering case for it expects the visible text
// `\n` and `\x1b[31m`, so output of a streaming operator is escaped as a string is, though without
// quotes.
struct Noisy {
    friend std::ostream& operator<<(std::ostream& out, const Noisy& /*noisy*/) {
        return out << "line one\nline two \x1b[31mred\x1b[0m";
    }
};

// Streams through a buffer of its own on each thread, with a text that tells the threads apart.
struct Tagged {
    std::size_t id = 0;
    // `assert_eq` on lists of pairs needs comparable elements to compile, although in the thread
    // check one of the lists is empty and no pair gets compared.
    bool operator==(const Tagged&) const = default;
    // The text goes out in two insertions, the word and the number. If threads shared a stream
    // buffer, the pieces of `tagged 3` and `tagged 5` could mix, and the exact comparison in the
    // thread check would notice.
    friend std::ostream& operator<<(std::ostream& out, const Tagged& tagged) {
        return out << "tagged " << tagged.id;
    }
};

// A JSON-like value: it converts to any type through a templated conversion (so to a text too) and prints
// through its own `operator<<`, which is what it renders and reports through. Its own namespace keeps this
// file's free `begin` for `Shelf`, which it would convert to, out of its lookup.
namespace json {
// Holds a number or a text, and `is_text_` tells which. For such a type the order of a renderer's
// questions matters: one that tried the conversion to a text before the type's own `operator<<`
// would take the wrong path.
class JsonValue {
public:
    JsonValue(int number) : number_(number) {}                   // NOLINT(google-explicit-constructor)
    // `text` must not be null, because a `std::string` is built from it. Setting `is_text_` here
    // is what keeps the value apart from a number, in equality and in print.
    JsonValue(const char* text) : text_(text), is_text_(true) {} // NOLINT(google-explicit-constructor)
    template <class T>
    operator T() const { // NOLINT(google-explicit-constructor)
        // Gives a default value that has nothing to do with what is held. Rendered through this
        // conversion, `JsonValue("a")` would lose its `a` instead of printing `json "a"`, which
        // makes a wrong choice by the renderer visible.
        return T{};
    }
    // An exact match for two `JsonValue` operands, so the templated conversion is not needed to
    // compare them. The kind takes part, so a number and a text are unequal whatever they hold.
    friend bool operator==(const JsonValue& left, const JsonValue& right) {
        return left.is_text_ == right.is_text_ && left.number_ == right.number_ && left.text_ == right.text_;
    }
    friend std::ostream& operator<<(std::ostream& out, const JsonValue& value) {
        // `<<` binds tighter than `?:`, so each branch is a whole chain of insertions and both
        // yield the same stream. The text goes between the quotes without escaping.
        return value.is_text_ ? out << "json \"" << value.text_ << '"' : out << "json " << value.number_;
    }

private:
    int number_ = 0;
    std::string text_;
    // Tells which of the two members above counts. The other one keeps its initial value, so two
    // values of the same kind can differ through the member in use alone.
    bool is_text_ = false;
};
} // namespace json
using json::JsonValue;

// Types that cannot print: one whose bytes all count shows them, one with padding a placeholder.
struct Bytes {
    // Two one-byte members leave no padding, so the value determines the bytes of the object and
    // they can be shown: `{.first = 1, .second = 0xfe}` appears as `{2 bytes: 01 fe}`. A member of
    // a larger type could bring padding and change the expected reports.
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool operator==(const Bytes&) const = default;
};

// On the usual platforms `large` is aligned to four bytes, which puts three unused bytes after
// `small`. Padding has no defined content, so two equal values could show different bytes; reports
// print `{?}` for the type instead. Swapping the members would just move the padding to the end.
struct Padded {
    std::uint8_t small = 0;
    std::uint32_t large = 0;
    bool operator==(const Padded&) const = default;
};

// Has no `operator<<`, so a report shows the underlying value, 7 or 8. The underlying type is one
// byte wide, and the expected texts also pin that it prints as a number and not as the character
// with that code.
enum class Unshown : std::uint8_t { seven = 7, eight = 8 };

// Reaches the stream only through its conversion, which does not count: it shows its own byte.
struct Tally {
    // The type has no `operator==` either, so `assert_eq(Tally{3}, Tally{4})` compares through the
    // conversion to `int`. The report still shows `{1 byte: 03}` and not `3`: being comparable
    // through a conversion does not make the type printable.
    std::uint8_t count = 0;
    operator int() const { return count; } // NOLINT(google-explicit-constructor)
};

// The checks below judge the assertions with `harness::fail` and plain comparisons alone, so that a broken
// `assert_eq` cannot make them pass.
void expect_equal_text(std::string_view actual, std::string_view expected, std::string_view what) {
    // Both texts go through `render`, so a difference in a control byte or a trailing space can be
    // seen in the message.
    if (actual != expected) {
        harness::fail(std::string(what) + "\n   got: " + harness::render(actual) +
                      "\n  want: " + harness::render(expected));
    }
}

// Returns the report of the failure that `body` raises, or nothing when it returns normally.
std::optional<std::string> report_of(void (*body)()) {
    // The probe spans the call and the handler. `body` is a plain function pointer, so a case can
    // be a lambda without captures and the tables can be constants; what a case needs it builds
    // itself or takes from namespace scope.
    const harness::AssertionProbe probe;
    try {
        // Runs up to the first failed fatal assertion, which leaves by exception. Just
        // `AssertionFailure` is handled: an exception of another type goes on up and ends the
        // calling check, so it is mistaken neither for a report nor for a pass.
        body();
    } catch (const harness::AssertionFailure& failure) {
        return failure.report();
    }
    return std::nullopt;
}

// Returns the report without its leading `FILE:LINE:COLUMN: `, after checking that the location names this
// file and two positive numbers.
std::string without_location(const std::string& report, std::string_view name) {
    // For `FILE:12:5: text` the walk starts after `FILE:`, steps over `12:` and `5:`, checks the
    // space and returns `text`. A malformed location raises a failure at once, so a caller does
    // not get a partly stripped report.
    const std::string prefix = std::string(this_file) + ":";
    if (!report.starts_with(prefix)) {
        harness::fail(std::string(name) +
                      ": report does not start with this file: " + harness::render(report));
    }
    std::size_t at = prefix.size();
    for (int field = 0; field < 2; ++field) {
        const std::size_t digits = report.find_first_not_of("0123456789", at);
        // The order of the tests matters. `digits == at` is a field without digits, the test for
        // `npos` keeps `report[digits]` within the text, and the last test rejects a leading zero,
        // which also rules out a line or column 0.
        if (digits == at || digits == std::string::npos || report[digits] != ':' || report[at] == '0') {
            harness::fail(std::string(name) + ": malformed location in " + harness::render(report));
        }
        // Moves past the colon to the next field. A colon at the very end of the report leaves
        // `at` equal to its length, which both the search above and `compare` below accept; either
        // then leads to a failure.
        at = digits + 1;
    }
    if (report.compare(at, 1, " ") != 0) {
        harness::fail(std::string(name) + ": no space after the location in " + harness::render(report));
    }
    return report.substr(at + 1);
}

// The members are views and a function pointer, so a table of cases is a compile-time constant and
// allocates nothing. The views point at string literals, which live as long as the program.
struct FailureCase {
    std::string_view name;
    void (*body)();
    // Expected report without its location, whose line would change with edits elsewhere in the
    // file. The comparison is exact, spaces and line breaks included.
    std::string_view report;
};

// Runs each case and fails with every case whose report (after the location) differs from the expected one.
void check_failures(std::span<const FailureCase> cases) {
    std::string mismatches;
    for (const FailureCase& c : cases) {
        const std::optional<std::string> report = report_of(c.body);
        // No report means that the assertion accepted operands it had to refuse. There is nothing
        // to strip or compare then, hence the `continue`.
        if (!report) {
            mismatches += "\n" + std::string(c.name) + ": passed, expected a failure";
            continue;
        }
        // A report with a malformed location does not reach the comparison: `without_location`
        // raises its own failure, which ends the loop before the remaining cases. Both texts are
        // rendered for the message, which shows their line breaks as `\n` and keeps each side on
        // one line.
        if (const std::string rest = without_location(*report, c.name); rest != c.report) {
            mismatches += "\n" + std::string(c.name) + ":\n   got: " + harness::render(rest) +
                          "\n  want: " + harness::render(c.report);
        }
    }
    if (!mismatches.empty()) {
        harness::fail("unexpected reports:" + mismatches);
    }
}

struct PassingCase {
    std::string_view name;
    void (*body)();
};

// The reverse of `check_failures`: here it is the presence of a report that counts as a mismatch.
// The report is quoted whole, with its location, since that leads to the line of the case in its
// table.
void check_passes(std::span<const PassingCase> cases) {
    std::string failed;
    for (const PassingCase& c : cases) {
        if (const std::optional<std::string> report = report_of(c.body)) {
            failed += "\n" + std::string(c.name) + ": " + *report;
        }
    }
    if (!failed.empty()) {
        harness::fail("assertions failed on equal values:" + failed);
    }
}

// `rendered` holds the call to `render` itself and not a value to pass on, so the operand keeps
// the type it is written with: a bare literal arrives as an array with its bound, a cast one as a
// pointer.
struct RenderCase {
    std::string_view name;
    std::string (*rendered)();
    std::string_view expected;
};

void check_renderings(std::span<const RenderCase> cases) {
    std::string mismatches;
    for (const RenderCase& c : cases) {
        // The result goes into the message as it is. Rendering it once more would escape its own
        // quotes and backslashes and make it hard to compare with the table.
        if (const std::string got = c.rendered(); got != c.expected) {
            mismatches += "\n" + std::string(c.name) + ": got " + got + ", want " + std::string(c.expected);
        }
    }
    if (!mismatches.empty()) {
        harness::fail("unexpected renderings:" + mismatches);
    }
}

constexpr std::array scalar_renderings = {
    RenderCase{.name = "true", .rendered = [] { return harness::render(true); }, .expected = "true"},
    RenderCase{.name = "false", .rendered = [] { return harness::render(false); }, .expected = "false"},
    RenderCase{.name = "negative int", .rendered = [] { return harness::render(-42); }, .expected = "-42"},
    RenderCase{.name = "largest uint64",
               .rendered = [] { return harness::render(std::numeric_limits<std::uint64_t>::max()); },
               .expected = "18446744073709551615"},
    RenderCase{.name = "smallest int64",
               .rendered = [] { return harness::render(std::numeric_limits<std::int64_t>::min()); },
               .expected = "-9223372036854775808"},
    RenderCase{.name = "int8 as number",
               .rendered = [] { return harness::render(std::int8_t{-7}); },
               .expected = "-7"},
    RenderCase{.name = "uint8 as number",
               .rendered = [] { return harness::render(std::uint8_t{200}); },
               .expected = "200"},
    RenderCase{.name = "whole double", .rendered = [] { return harness::render(2.0); }, .expected = "2.0"},
    RenderCase{.name = "fraction", .rendered = [] { return harness::render(0.1); }, .expected = "0.1"},
    RenderCase{.name = "float keeps its precision",
               .rendered = [] { return harness::render(0.1F); },
               .expected = "0.1"},
    RenderCase{
        .name = "large double", .rendered = [] { return harness::render(1e300); }, .expected = "1e+300"},
    RenderCase{.name = "negative zero", .rendered = [] { return harness::render(-0.0); }, .expected = "-0.0"},
    RenderCase{.name = "infinity",
               .rendered = [] { return harness::render(-std::numeric_limits<double>::infinity()); },
               .expected = "-inf"},
    RenderCase{.name = "nan",
               .rendered = [] { return harness::render(std::numeric_limits<double>::quiet_NaN()); },
               .expected = "nan"},
    RenderCase{.name = "letter", .rendered = [] { return harness::render('a'); }, .expected = "'a'"},
    RenderCase{
        .name = "single quote", .rendered = [] { return harness::render('\''); }, .expected = R"('\'')"},
    RenderCase{.name = "double quote in a char",
               .rendered = [] { return harness::render('"'); },
               .expected = R"('"')"},
    RenderCase{
        .name = "backslash char", .rendered = [] { return harness::render('\\'); }, .expected = R"('\\')"},
    RenderCase{
        .name = "newline char", .rendered = [] { return harness::render('\n'); }, .expected = R"('\n')"},
    RenderCase{
        .name = "escape char", .rendered = [] { return harness::render('\x1b'); }, .expected = R"('\x1b')"},
    RenderCase{.name = "nul char", .rendered = [] { return harness::render('\0'); }, .expected = R"('\x00')"},
    RenderCase{.name = "non-ascii byte char",
               .rendered = [] { return harness::render(static_cast<char>(0xe9)); },
               .expected = R"('\xe9')"},
    RenderCase{
        .name = "wide letter", .rendered = [] { return harness::render(U'\u00e9'); }, .expected = "'\u00e9'"},
    RenderCase{.name = "wide emoji",
               .rendered = [] { return harness::render(U'\U0001f600'); },
               .expected = "'\U0001f600'"},
    RenderCase{.name = "wide c1 control",
               .rendered = [] { return harness::render(U'\u0085'); },
               .expected = R"('\u{85}')"},
    RenderCase{.name = "wide surrogate",
               .rendered = [] { return harness::render(static_cast<char32_t>(0xd800)); },
               .expected = R"('\u{d800}')"},
    RenderCase{.name = "nullopt",
               .rendered = [] { return harness::render(std::nullopt); },
               .expected = "std::nullopt"},
    RenderCase{.name = "nullptr", .rendered = [] { return harness::render(nullptr); }, .expected = "nullptr"},
    RenderCase{.name = "null pointer",
               .rendered = [] { return harness::render(static_cast<const int*>(nullptr)); },
               .expected = "nullptr"},
    RenderCase{.name = "null char pointer",
               .rendered = [] { return harness::render(static_cast<const char*>(nullptr)); },
               .expected = "nullptr"},
    RenderCase{.name = "enum through operator<<",
               .rendered = [] { return harness::render(Light::Green); },
               .expected = "Green"},
    RenderCase{.name = "unscoped enum as number",
               .rendered = [] { return harness::render(plain_first); },
               .expected = "3"},
    RenderCase{.name = "a JSON-like value through its own operator<<, not as a text",
               .rendered = [] { return harness::render(JsonValue("a")); },
               .expected = "json \"a\""},
    RenderCase{.name = "streamed control bytes escaped",
               .rendered = [] { return harness::render(Noisy{}); },
               .expected = R"(line one\nline two \x1b[31mred\x1b[0m)"},
};

// In a string the double quote is escaped and the single quote is not; for a `char` they swap
// roles. Valid UTF-8 stays readable unless it encodes a control, as U+009B does. Bytes that form
// no valid sequence are escaped one by one, so the surrogate `ed a0 80` gives three escapes. The
// suffix `s` matters where a text holds a null: it keeps the length, so `"a\0b"s` has three bytes.
constexpr std::array text_renderings = {
    RenderCase{
        .name = "plain", .rendered = [] { return harness::render("Hoodie"s); }, .expected = R"("Hoodie")"},
    RenderCase{.name = "empty", .rendered = [] { return harness::render(""s); }, .expected = R"("")"},
    RenderCase{.name = "double quote",
               .rendered = [] { return harness::render(R"(say "hi")"sv); },
               .expected = R"("say \"hi\"")"},
    RenderCase{.name = "single quote kept",
               .rendered = [] { return harness::render("it's"); },
               .expected = R"("it's")"},
    RenderCase{.name = "backslash",
               .rendered = [] { return harness::render(R"(C:\dir)"s); },
               .expected = R"("C:\\dir")"},
    RenderCase{.name = "newline tab return",
               .rendered = [] { return harness::render("a\nb\tc\rd"s); },
               .expected = R"("a\nb\tc\rd")"},
    RenderCase{.name = "escape sequence",
               .rendered = [] { return harness::render("\x1b[2J"s); },
               .expected = R"("\x1b[2J")"},
    RenderCase{
        .name = "nul inside", .rendered = [] { return harness::render("a\0b"s); }, .expected = R"("a\x00b")"},
    RenderCase{.name = "other control bytes",
               .rendered = [] { return harness::render("\x01\x1f"s); },
               .expected = R"("\x01\x1f")"},
    RenderCase{
        .name = "delete", .rendered = [] { return harness::render("\x7f"s); }, .expected = R"("\x7f")"},
    RenderCase{.name = "invalid byte",
               .rendered = [] { return harness::render("a\xff"s); },
               .expected = R"("a\xff")"},
    RenderCase{.name = "stray continuation",
               .rendered = [] { return harness::render("\x80z"s); },
               .expected = R"("\x80z")"},
    RenderCase{.name = "truncated sequence",
               .rendered = [] { return harness::render("\xe2\x82"s); },
               .expected = R"("\xe2\x82")"},
    RenderCase{.name = "overlong slash",
               .rendered = [] { return harness::render("\xc0\xaf"s); },
               .expected = R"("\xc0\xaf")"},
    RenderCase{.name = "surrogate",
               .rendered = [] { return harness::render("\xed\xa0\x80"s); },
               .expected = R"("\xed\xa0\x80")"},
    RenderCase{.name = "past the last code point",
               .rendered = [] { return harness::render("\xf4\x90\x80\x80"s); },
               .expected = R"("\xf4\x90\x80\x80")"},
    RenderCase{.name = "two byte kept",
               .rendered = [] { return harness::render("caf\u00e9"s); },
               .expected = "\"caf\u00e9\""},
    RenderCase{.name = "three byte kept",
               .rendered = [] { return harness::render("\u20ac 5"s); },
               .expected = "\"\u20ac 5\""},
    RenderCase{.name = "four byte kept",
               .rendered = [] { return harness::render("\U0001f600"s); },
               .expected = "\"\U0001f600\""},
    RenderCase{.name = "c1 control escaped",
               .rendered = [] { return harness::render("\u009b"s); },
               .expected = R"("\u{9b}")"},
    RenderCase{.name = "char pointer",
               .rendered = [] { return harness::render(static_cast<const char*>("r-1")); },
               .expected = R"("r-1")"},
    RenderCase{.name = "unterminated char array",
               .rendered =
                   [] {
                       // The array has no terminating null. Rendering has to go by its bound of 3;
                       // a search for the end of a C string would read past it.
                       const char raw[3] = {'a', 'b', 'c'};
                       return harness::render(raw);
                   },
               .expected = R"("abc")"},
    RenderCase{.name = "literal with a null inside",
               .rendered = [] { return harness::render("pkg\0-2"); },
               .expected = R"("pkg\x00-2")"},
    RenderCase{.name = "array holding a shorter text shows its trailing nulls",
               .rendered =
                   [] {
                       // Three letters leave three nulls in an array of six. The last one is taken
                       // as the terminator and dropped, the other two belong to the content, hence
                       // `abc\x00\x00`.
                       const char buffer[6] = "abc";
                       return harness::render(buffer);
                   },
               .expected = R"("abc\x00\x00")"},
    RenderCase{.name = "char16_t literal with a null inside",
               .rendered = [] { return harness::render(u"a\0b"); },
               .expected = R"("a\x00b")"},
    RenderCase{.name = "utf-8 string of char8_t",
               .rendered = [] { return harness::render(std::u8string(u8"caf\u00e9\n")); },
               .expected = "\"caf\u00e9\\n\""},
    RenderCase{.name = "char8_t literal",
               .rendered = [] { return harness::render(u8"\U0001f600 \x1b"); },
               .expected = "\"\U0001f600 \\x1b\""},
    RenderCase{.name = "invalid char8_t units",
               .rendered =
                   [] {
                       // The unit 0xff begins no UTF-8 sequence and is escaped alone. A byte
                       // escape has two digits, so the `a` after `\xff` in the expected text is
                       // the letter that follows and not a third digit.
                       return harness::render(std::u8string{char8_t{0xff}, u8'a'});
                   },
               .expected = R"("\xffa")"},
    RenderCase{.name = "null char8_t pointer",
               .rendered = [] { return harness::render(static_cast<const char8_t*>(nullptr)); },
               .expected = "nullptr"},
    RenderCase{.name = "char16_t with a surrogate pair",
               .rendered = [] { return harness::render(std::u16string(u"\u20ac\U0001f600\t")); },
               .expected = "\"\u20ac\U0001f600\\t\""},
    RenderCase{.name = "char16_t lone surrogates",
               .rendered =
                   [] {
                       // The first unit is a low surrogate with no high one before it, the last a
                       // high surrogate with nothing after it. Neither forms a pair, so both show
                       // as code point escapes and the `a` between them stays as it is.
                       return harness::render(std::u16string{char16_t{0xdc00}, u'a', char16_t{0xd800}});
                   },
               .expected = R"("\u{dc00}a\u{d800}")"},
    RenderCase{.name = "char32_t past the last code point",
               .rendered =
                   [] {
                       // 0x110000 is one past the largest Unicode code point, so it has no UTF-8
                       // form and is shown by its number. The letter before it and the quote after
                       // it follow the usual rules for a text.
                       return harness::render(std::u32string{U'\u00e9', char32_t{0x110000}, U'"'});
                   },
               .expected = "\"\u00e9\\u{110000}\\\"\""},
    RenderCase{.name = "wide string",
               .rendered = [] { return harness::render(std::wstring(L"w\u00e9\x1b\u009b\U0001f600")); },
               .expected = "\"w\u00e9\\x1b\\u{9b}\U0001f600\""},
    RenderCase{
        .name = "wide literal", .rendered = [] { return harness::render(L"id"); }, .expected = R"("id")"},
};

// The wrapper stays visible at each level: a present empty text is `some("")` and an absent one
// `std::nullopt`, while the inner values follow the rules of the two tables above. Lists use
// brackets, pairs and tuples use parentheses, and a map is a list of pairs. A `Shelf` with `used`
// 2 gives `[4, 5]`, without the 6 in its third slot.
constexpr std::array composite_renderings = {
    RenderCase{.name = "absent optional",
               .rendered = [] { return harness::render(std::optional<std::string>()); },
               .expected = "std::nullopt"},
    RenderCase{.name = "present empty optional",
               .rendered = [] { return harness::render(std::optional<std::string>("")); },
               .expected = R"(some(""))"},
    RenderCase{.name = "present optional",
               .rendered = [] { return harness::render(std::optional<std::string>("In Transit")); },
               .expected = R"(some("In Transit"))"},
    RenderCase{.name = "optional holding absent optional",
               .rendered = [] { return harness::render(std::optional<std::optional<int>>(std::in_place)); },
               .expected = "some(std::nullopt)"},
    RenderCase{.name = "list of texts",
               .rendered =
                   [] {
                       return harness::render(std::vector<std::string>{"Hoodie", "Poster"});
                   },
               .expected = R"(["Hoodie", "Poster"])"},
    RenderCase{.name = "empty list",
               .rendered = [] { return harness::render(std::vector<int>{}); },
               .expected = "[]"},
    RenderCase{.name = "nested lists",
               .rendered =
                   [] {
                       // The empty list in the middle shows that separators go between elements
                       // even when an element has no content of its own.
                       return harness::render(std::vector<std::vector<int>>{{1}, {}, {2, 3}});
                   },
               .expected = "[[1], [], [2, 3]]"},
    RenderCase{.name = "array",
               .rendered =
                   [] {
                       // Deduces `std::array<char, 2>`. Characters held this way are a list and
                       // not a text, so they get brackets and single quotes.
                       return harness::render(std::array{'x', '\n'});
                   },
               .expected = R"(['x', '\n'])"},
    RenderCase{.name = "pair",
               .rendered =
                   [] {
                       return harness::render(std::pair{"pkg-1"s, 2});
                   },
               .expected = R"(("pkg-1", 2))"},
    RenderCase{.name = "tuple",
               .rendered =
                   [] {
                       return harness::render(std::tuple{1, true, std::optional<int>()});
                   },
               .expected = "(1, true, std::nullopt)"},
    RenderCase{
        .name = "empty tuple", .rendered = [] { return harness::render(std::tuple<>{}); }, .expected = "()"},
    RenderCase{.name = "map",
               .rendered =
                   [] {
                       // `std::map` walks its keys in ascending order, so the expected text does
                       // not depend on the order of insertion.
                       return harness::render(std::map<std::string, int>{{"a", 1}, {"b", 2}});
                   },
               .expected = R"([("a", 1), ("b", 2)])"},
    RenderCase{.name = "list through free begin and end",
               .rendered = [] { return harness::render(Shelf{.slots = {4, 5, 6}, .used = 2}); },
               .expected = "[4, 5]"},
    RenderCase{.name = "list whose iterator hands out proxies",
               .rendered = [] { return harness::render(Counters{.values = {4, 5}}); },
               .expected = "[4, 5]"},
    RenderCase{.name = "list of enums",
               .rendered =
                   [] {
                       return harness::render(std::vector{Light::Red, Light::Green});
                   },
               .expected = "[Red, Green]"},
};

void renders_scalars_characters_and_streamable_types() {
    check_renderings(scalar_renderings);
}

void renders_texts_quoted_with_control_bytes_and_invalid_utf8_escaped() {
    check_renderings(text_renderings);
}

void renders_optionals_lists_pairs_tuples_and_maps_element_by_element() {
    check_renderings(composite_renderings);
}

void renders_a_non_null_pointer_as_its_address() {
    // The address differs from run to run, so the check looks at the form of the rendering and not
    // at a fixed text.
    int value = 0;
    const std::string rendered = harness::render(&value);
    // The length test covers a bare `0x`: the search for a foreign character starts at index 2 and
    // would find nothing to object to there. The digits have to be in lower case.
    if (!rendered.starts_with("0x") || rendered.size() <= 2 ||
        rendered.find_first_not_of("0123456789abcdef", 2) != std::string::npos) {
        harness::fail("not a hexadecimal address: " + rendered);
    }
}

// A report is a header, with `: message` when there is one, then the two operands with their
// colons aligned. Integers of different types are compared by value and not after the usual
// conversions, and both are shown in their own type, so a `std::int8_t` of -1 appears as `-1`.
// None of these operands brings a note line.
constexpr std::array integer_failures = {
    FailureCase{.name = "count with message",
                .body = [] { harness::assert_eq(std::size_t{2}, 1, "exactly one save_note call"); },
                .report =
                    "assertion `left == right` failed: exactly one save_note call\n  left: 2\n right: 1"},
    FailureCase{.name = "no message",
                .body = [] { harness::assert_eq(3, 4); },
                .report = "assertion `left == right` failed\n  left: 3\n right: 4"},
    // Converted to unsigned, -1 would equal the largest unsigned value.
    FailureCase{.name = "minus one against largest unsigned",
                .body = [] { harness::assert_eq(-1, std::numeric_limits<unsigned>::max()); },
                .report = "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
    FailureCase{.name = "unsigned left, negative right",
                .body = [] { harness::assert_eq(std::uint64_t{1}, std::int8_t{-1}); },
                .report = "assertion `left == right` failed\n  left: 1\n right: -1"},
    FailureCase{.name = "booleans",
                .body = [] { harness::assert_eq(true, false, "panel_flag"); },
                .report = "assertion `left == right` failed: panel_flag\n  left: true\n right: false"},
    FailureCase{.name = "enums through operator<<",
                .body = [] { harness::assert_eq(Light::Red, Light::Green, "state should be Green"); },
                .report =
                    "assertion `left == right` failed: state should be Green\n  left: Red\n right: Green"},
    FailureCase{.name = "doubles",
                .body = [] { harness::assert_eq(1.0, 1.5); },
                .report = "assertion `left == right` failed\n  left: 1.0\n right: 1.5"},
};

// The note depends on how the texts differ. Equal lengths give the first differing byte alone;
// different lengths come first, followed by the difference or, when the common part is equal, by
// which text is the prefix. Offsets start at 0 and count raw bytes, not rendered ones: the left
// text of `escaped operands` is `a`, a quote, a backslash, a newline, 0x1b, 0xff and the two bytes
// of U+00E9, so 8 bytes.
constexpr std::array text_failures = {
    FailureCase{.name = "first difference",
                .body = [] { harness::assert_eq("pkg-2"s, "pkg-1", "correct package_id forwarded"); },
                .report =
                    "assertion `left == right` failed: correct package_id forwarded\n  left: \"pkg-2\"\n"
                    " right: \"pkg-1\"\n  note: first difference at byte 4"},
    FailureCase{.name = "difference at the first byte",
                .body = [] { harness::assert_eq("Pkg-1"sv, "pkg-1"sv); },
                .report = "assertion `left == right` failed\n  left: \"Pkg-1\"\n right: \"pkg-1\"\n"
                          "  note: first difference at byte 0"},
    FailureCase{
        .name = "left is a prefix",
        .body = [] { harness::assert_eq("Important"s, "Important delivery note"s); },
        .report =
            "assertion `left == right` failed\n  left: \"Important\"\n right: \"Important delivery note\"\n"
            "  note: left has 9 bytes, right has 23; left is a prefix of right"},
    FailureCase{.name = "right is a prefix",
                .body = [] { harness::assert_eq(" r-1"sv, " "); },
                .report = "assertion `left == right` failed\n  left: \" r-1\"\n right: \" \"\n"
                          "  note: left has 4 bytes, right has 1; right is a prefix of left"},
    FailureCase{.name = "lengths and difference",
                .body = [] { harness::assert_eq("abc"s, "aXcd"s); },
                .report = "assertion `left == right` failed\n  left: \"abc\"\n right: \"aXcd\"\n"
                          "  note: left has 3 bytes, right has 4; first difference at byte 1"},
    FailureCase{.name = "empty against one byte",
                .body = [] { harness::assert_eq(""s, "x"); },
                .report = "assertion `left == right` failed\n  left: \"\"\n right: \"x\"\n"
                          "  note: left has 0 bytes, right has 1; left is a prefix of right"},
    FailureCase{
        .name = "escaped operands",
        .body = [] { harness::assert_eq("a\"\\\n\x1b\xff\u00e9"s, "a"); },
        .report =
            "assertion `left == right` failed\n  left: \"a\\\"\\\\\\n\\x1b\\xff\u00e9\"\n right: \"a\"\n"
            "  note: left has 8 bytes, right has 1; right is a prefix of left"},
    FailureCase{.name = "char pointers compared as texts",
                .body =
                    [] {
                        // An array of its own, so the two pointers differ and the operands have to
                        // be read as texts. `r-1` and `r-2` share two bytes, which puts the first
                        // difference at byte 2.
                        const char left[] = "r-1";
                        harness::assert_eq(static_cast<const char*>(left), "r-2");
                    },
                .report = "assertion `left == right` failed\n  left: \"r-1\"\n right: \"r-2\"\n"
                          "  note: first difference at byte 2"},
    FailureCase{.name = "null char pointer against text",
                .body = [] { harness::assert_eq(static_cast<const char*>(nullptr), ""); },
                .report = "assertion `left == right` failed\n  left: nullptr\n right: \"\""},
    FailureCase{.name = "literal compared past its null",
                .body = [] { harness::assert_eq("pkg"s, "pkg\0-2"); },
                .report = "assertion `left == right` failed\n  left: \"pkg\"\n right: \"pkg\\x00-2\"\n"
                          "  note: left has 3 bytes, right has 6; left is a prefix of right"},
    FailureCase{.name = "two literals that differ past a null",
                .body = [] { harness::assert_eq("a\0b", "a\0c"); },
                .report = "assertion `left == right` failed\n  left: \"a\\x00b\"\n right: \"a\\x00c\"\n"
                          "  note: first difference at byte 2"},
    FailureCase{.name = "characters",
                .body = [] { harness::assert_eq('a', '\t'); },
                .report = "assertion `left == right` failed\n  left: 'a'\n right: '\\t'"},
};

// Presence counts before content: an optional that holds an empty text differs from an absent one,
// and such a pair gets no note. When both sides have a text, the note counts within that text and
// not within `some("...")`, so `In transit` and `In Transit` differ at byte 3. A plain text on one
// side is compared with the content of the optional.
constexpr std::array optional_failures = {
    FailureCase{
        .name = "absent against present",
        .body =
            [] {
                harness::assert_eq(std::optional<std::string>(), std::optional<std::string>("2026-02-15"),
                                   "last shipment date present");
            },
        .report = "assertion `left == right` failed: last shipment date present\n  left: std::nullopt\n"
                  " right: some(\"2026-02-15\")"},
    FailureCase{.name = "present empty against absent",
                .body =
                    [] {
                        // `std::nullopt` is an operand of its own type here, not an empty optional
                        // of a text, so the assertion has to compare and render the mixed pair.
                        harness::assert_eq(std::optional<std::string>(""), std::nullopt,
                                           "no error after successful save");
                    },
                .report =
                    "assertion `left == right` failed: no error after successful save\n  left: some(\"\")\n"
                    " right: std::nullopt"},
    FailureCase{
        .name = "both present, texts differ",
        .body =
            [] {
                harness::assert_eq(std::optional<std::string>("In transit"),
                                   std::optional<std::string>("In Transit"));
            },
        .report =
            "assertion `left == right` failed\n  left: some(\"In transit\")\n right: some(\"In Transit\")\n"
            "  note: first difference at byte 3"},
    FailureCase{.name = "present against plain text",
                .body = [] { harness::assert_eq(std::optional<std::string>("2026-02"), "2026-02-15"); },
                .report =
                    "assertion `left == right` failed\n  left: some(\"2026-02\")\n right: \"2026-02-15\"\n"
                    "  note: left has 7 bytes, right has 10; left is a prefix of right"},
};

// Lists are compared in order, and the note follows the scheme for texts with elements and indices
// in place of bytes. `assert_unordered_eq` compares how often an element occurs instead: `missing`
// lists what the right side has more often, `extra` what the left side has more often, and a line
// that would be empty is left out.
constexpr std::array list_failures = {
    FailureCase{
        .name = "unordered, with what is missing and what is extra counted as often as it is short",
        .body =
            [] {
                // 1 occurs once on the left and twice on the right, so one 1 is missing; 2 occurs
                // twice and once, so one 2 is extra; 3 is balanced. A comparison of the two sets
                // of values would find no difference, as both sides hold 1, 2 and 3.
                harness::assert_unordered_eq(std::vector{1, 2, 2, 3}, std::array{3, 2, 1, 1});
            },
        .report =
            "assertion `left == right in any order` failed\n  left: [1, 2, 2, 3]\n right: [3, 2, 1, 1]\n"
            "missing: [1]\n extra: [2]"},
    FailureCase{.name = "unordered texts, message",
                .body =
                    [] {
                        // The element types differ, `std::string` and `std::string_view`, and are
                        // compared by content. `Hoodie` has no partner on the right and is listed
                        // once for each time it occurs.
                        harness::assert_unordered_eq(std::vector<std::string>{"Hoodie", "Cap", "Hoodie"},
                                                     std::vector<std::string_view>{"Cap", "Poster"}, "stock");
                    },
                .report =
                    "assertion `left == right in any order` failed: stock\n  left: [\"Hoodie\", \"Cap\", "
                    "\"Hoodie\"]\n right: [\"Cap\", \"Poster\"]\nmissing: [\"Poster\"]\n"
                    " extra: [\"Hoodie\", \"Hoodie\"]"},
    FailureCase{
        .name = "unordered, one element short",
        .body =
            [] {
                // The zero in the third slot lies outside `used` and must not show up as extra.
                // One 5 pairs with the 5 on the right, the other is left over.
                harness::assert_unordered_eq(Shelf{.slots = {5, 5, 0}, .used = 2}, std::vector{5});
            },
        .report = "assertion `left == right in any order` failed\n  left: [5, 5]\n right: [5]\n extra: [5]"},
    FailureCase{
        .name = "order matters",
        .body =
            [] {
                // The same two elements in the other order: an unordered comparison would pass,
                // this one fails at index 0.
                harness::assert_eq(std::vector<std::string>{"Poster", "Hoodie"},
                                   std::vector<std::string>{"Hoodie", "Poster"}, "all items in possession");
            },
        .report =
            "assertion `left == right` failed: all items in possession\n  left: [\"Poster\", \"Hoodie\"]\n"
            " right: [\"Hoodie\", \"Poster\"]\n  note: first difference at index 0"},
    FailureCase{.name = "lengths and index",
                .body =
                    [] {
                        // Index 0 agrees and index 1 does not, and the lengths differ too, so the
                        // note has both parts.
                        harness::assert_eq(std::vector<std::string>{"Hoodie", "Cap"},
                                           std::vector<std::string>{"Hoodie", "Poster", "Mug"});
                    },
                .report = "assertion `left == right` failed\n  left: [\"Hoodie\", \"Cap\"]\n"
                          " right: [\"Hoodie\", \"Poster\", \"Mug\"]\n"
                          "  note: left has 2 elements, right has 3; first difference at index 1"},
    FailureCase{
        .name = "left is a prefix",
        .body =
            [] {
                harness::assert_eq(std::vector<std::string>{"Hoodie"},
                                   std::vector<std::string>{"Hoodie", "Poster"});
            },
        .report = "assertion `left == right` failed\n  left: [\"Hoodie\"]\n right: [\"Hoodie\", \"Poster\"]\n"
                  "  note: left has 1 element, right has 2; left is a prefix of right"},
    FailureCase{.name = "right is empty",
                .body = [] { harness::assert_eq(std::vector<int>{7}, std::vector<int>{}); },
                .report = "assertion `left == right` failed\n  left: [7]\n right: []\n"
                          "  note: left has 1 element, right has 0; right is a prefix of left"},
    FailureCase{.name = "list through free begin and end against a vector",
                .body =
                    [] {
                        // `Shelf` has no `operator==`, neither with itself nor with a vector, so
                        // the comparison has to walk both lists through `begin` and `end`.
                        harness::assert_eq(Shelf{.slots = {1, 2, 3}, .used = 3}, std::vector{1, 2, 4});
                    },
                .report = "assertion `left == right` failed\n  left: [1, 2, 3]\n right: [1, 2, 4]\n"
                          "  note: first difference at index 2"},
    FailureCase{.name = "list through free begin and end shorter than a vector",
                .body =
                    [] {
                        // The third slot is filled with zero and unused. Reading it would report a
                        // difference at index 2 in place of the difference in length.
                        harness::assert_eq(Shelf{.slots = {1, 2}, .used = 2}, std::vector{1, 2, 3});
                    },
                .report = "assertion `left == right` failed\n  left: [1, 2]\n right: [1, 2, 3]\n"
                          "  note: left has 2 elements, right has 3; left is a prefix of right"},
    FailureCase{.name = "last index of equal lengths",
                .body =
                    [] {
                        harness::assert_eq(std::array{1, 2, 3}, std::array{1, 2, 4});
                    },
                .report = "assertion `left == right` failed\n  left: [1, 2, 3]\n right: [1, 2, 4]\n"
                          "  note: first difference at index 2"},
    FailureCase{
        .name = "lists of different element types compared element by element",
        .body =
            [] {
                // Converted to `unsigned`, -1 would equal 4294967295 and the lists would count as
                // equal. Elements follow the same comparison by value as two plain integers, so
                // index 1 differs.
                harness::assert_eq(std::vector{0, -1}, std::array{0U, std::numeric_limits<unsigned>::max()});
            },
        .report = "assertion `left == right` failed\n  left: [0, -1]\n right: [0, 4294967295]\n"
                  "  note: first difference at index 1"},
    FailureCase{.name = "a prefix of a list of another element type is not equal to it",
                .body =
                    [] {
                        // The elements at indices 0 and 1 are equal, so the lengths have to take
                        // part in the result; a walk that stopped at the end of the shorter list
                        // would report success.
                        harness::assert_eq(std::vector{1, 2}, std::array{1U, 2U, 3U});
                    },
                .report = "assertion `left == right` failed\n  left: [1, 2]\n right: [1, 2, 3]\n"
                          "  note: left has 2 elements, right has 3; left is a prefix of right"},
    FailureCase{
        .name = "pairs",
        .body =
            [] {
                // The second texts differ at their first byte, but a pair is compared as a whole
                // and its report has no note.
                harness::assert_eq(std::pair{"pkg-1"s, "note"s}, std::pair{"pkg-1"s, "Note"s});
            },
        .report =
            "assertion `left == right` failed\n  left: (\"pkg-1\", \"note\")\n right: (\"pkg-1\", \"Note\")"},
};

// `require` gives the reason for the absence in parentheses: an empty optional, a null pointer, or
// the error of a `std::expected`, rendered like an operand. `fail` prints its message as the whole
// report, without an assertion header. Without a message `assert_true` reports `assertion failed`
// and `fail` reports `check failed`.
constexpr std::array other_failures = {
    FailureCase{.name = "assert_true with message",
                .body = [] { harness::assert_true(false, "SaveNote dispatch should succeed"); },
                .report = "assertion failed: SaveNote dispatch should succeed"},
    FailureCase{.name = "assert_true without message",
                .body = [] { harness::assert_true(false, ""); },
                .report = "assertion failed"},
    FailureCase{.name = "fail with message",
                .body = [] { harness::fail("save_note_calls read while being written"); },
                .report = "save_note_calls read while being written"},
    FailureCase{.name = "fail without message", .body = [] { harness::fail(""); }, .report = "check failed"},
    FailureCase{.name = "require empty optional lvalue",
                .body =
                    [] {
                        // A named optional takes the lvalue path of `require`; the next case
                        // passes a temporary for the rvalue path. The result is cast to `void`, as
                        // the call is expected to end by exception.
                        std::optional<int> absent;
                        static_cast<void>(harness::require(absent));
                    },
                .report = "required value is absent (empty optional)"},
    FailureCase{.name = "require empty optional rvalue",
                .body = [] { static_cast<void>(harness::require(std::optional<std::string>())); },
                .report = "required value is absent (empty optional)"},
    FailureCase{.name = "require null pointer",
                .body =
                    [] {
                        const int* absent = nullptr;
                        static_cast<void>(harness::require(absent));
                    },
                .report = "required value is absent (null pointer)"},
    FailureCase{.name = "require expected holding a text error",
                .body =
                    [] {
                        // The literal turns into the `std::string` error of the expected, so the
                        // report shows it as a text, with quotes.
                        static_cast<void>(harness::require(
                            std::expected<int, std::string>(std::unexpected("server said no"))));
                    },
                .report = "required value is absent (error: \"server said no\")"},
    FailureCase{.name = "require lvalue expected holding an enum error",
                .body =
                    [] {
                        // A constant lvalue, so `require` has to accept an expected it may not
                        // modify. The error prints through the `operator<<` of `Light`, without
                        // quotes.
                        const std::expected<std::string, Light> refused = std::unexpected(Light::Red);
                        static_cast<void>(harness::require(refused));
                    },
                .report = "required value is absent (error: Red)"},
    FailureCase{.name = "require expected of void holding an error",
                .body =
                    [] {
                        // An expected of `void` has no value to hand back, which is why the call
                        // below needs no cast. The newline in the error shows as `\n` in the
                        // report; the expected text is a raw literal.
                        const std::expected<void, std::string> refused = std::unexpected("conflict\n");
                        harness::require(refused);
                    },
                .report = R"(required value is absent (error: "conflict\n"))"},
    FailureCase{.name = "require null smart pointer",
                .body =
                    [] {
                        // The smart pointer is passed by name and keeps its ownership; `require`
                        // looks through it as through a plain pointer and reports null in the same
                        // words.
                        const std::unique_ptr<int> absent;
                        static_cast<void>(harness::require(absent));
                    },
                .report = "required value is absent (null pointer)"},
};

// Operands that are equal by value though their types, addresses or terminators may differ. A case
// passes when its body returns, so there is no expected text beside it.
constexpr std::array equal_values = {
    PassingCase{.name = "signed and unsigned", .body = [] { harness::assert_eq(std::size_t{4}, 4); }},
    PassingCase{.name = "negative int8 and int64",
                .body = [] { harness::assert_eq(std::int8_t{-1}, std::int64_t{-1}); }},
    PassingCase{.name = "list through free begin and end and a vector",
                .body = [] { harness::assert_eq(Shelf{.slots = {1, 2, 9}, .used = 2}, std::vector{1, 2}); }},
    PassingCase{.name = "string and literal", .body = [] { harness::assert_eq("r-1"s, "r-1"); }},
    PassingCase{.name = "view and string", .body = [] { harness::assert_eq("r-1"sv, "r-1"s); }},
    PassingCase{.name = "char pointers at different addresses",
                .body =
                    [] {
                        // The two texts lie at different addresses, so a comparison of the
                        // pointers would fail. `right` has to outlive the call, because `c_str()`
                        // points into it.
                        const char left[] = "pkg-1";
                        const std::string right = "pkg-1";
                        harness::assert_eq(static_cast<const char*>(left), right.c_str());
                    }},
    PassingCase{
        .name = "two null char pointers",
        .body = [] { harness::assert_eq(static_cast<const char*>(nullptr), static_cast<char*>(nullptr)); }},
    PassingCase{.name = "absent optionals",
                .body = [] { harness::assert_eq(std::optional<std::string>(), std::nullopt); }},
    PassingCase{
        .name = "present optionals",
        .body = [] { harness::assert_eq(std::optional<std::string>("x"), std::optional<std::string>("x")); }},
    PassingCase{
        .name = "lists",
        .body = [] { harness::assert_eq(std::vector<std::string>{"a"}, std::vector<std::string>{"a"}); }},
    PassingCase{.name = "list of strings and array of literals",
                .body =
                    [] {
                        // `std::array{"Hoodie", "Poster"}` deduces an array of `const char*`, so
                        // an element here is a `std::string` against a character pointer, and the
                        // content decides.
                        harness::assert_eq(std::vector<std::string>{"Hoodie", "Poster"},
                                           std::array{"Hoodie", "Poster"});
                    }},
    PassingCase{.name = "enums", .body = [] { harness::assert_eq(Light::Red, Light::Red); }},
    PassingCase{.name = "literals with equal texts past a null",
                .body = [] { harness::assert_eq("a\0b"s, "a\0b"); }},
    PassingCase{.name = "unterminated array and its text",
                .body =
                    [] {
                        // Two characters and no terminator, so the length of the text has to come
                        // from the type of the array.
                        const char raw[2] = {'o', 'k'};
                        harness::assert_eq(raw, "ok"sv);
                    }},
    PassingCase{.name = "expected of void without an error",
                .body = [] { harness::require(std::expected<void, std::string>()); }},
    PassingCase{.name = "true condition", .body = [] { harness::assert_true(true, "holds"); }},
};

constexpr double infinity = std::numeric_limits<double>::infinity();
// NaN is unequal to everything, itself included, and stands in no order. An assertion that decided
// `<` by negating `>=` would therefore accept it, which the cases below rule out.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// The largest finite double and infinity are neighbours in the binary representation. The cases
// use the pair to show that an infinity is near no finite value, whatever the tolerance or the
// number of ulps.
constexpr double largest = std::numeric_limits<double>::max();

// Its name is part of expected reports, as `(anonymous namespace)::Refused`, so renaming it or
// moving it to another namespace changes them. It serves both as a thrown type that satisfies its
// base `std::runtime_error` and as an expected type that a thrown base does not satisfy.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The header carries the relation that had to hold. Integers are ordered by value across
// signedness. NaN and a null text stand in no order, so the null text fails `>=` even against an
// empty one. A failed `assert_ne` has no note, for its operands are equal, while a failed order on
// texts gets the first difference.
constexpr std::array relation_failures = {
    FailureCase{.name = "ne on equal integers",
                .body = [] { harness::assert_ne(2, 2U, "ids differ"); },
                .report = "assertion `left != right` failed: ids differ\n  left: 2\n right: 2"},
    FailureCase{.name = "ne on equal texts of two types",
                .body = [] { harness::assert_ne("r-1"s, "r-1"); },
                .report = "assertion `left != right` failed\n  left: \"r-1\"\n right: \"r-1\""},
    FailureCase{.name = "lt",
                .body = [] { harness::assert_lt(3, 2, "count below the limit"); },
                .report = "assertion `left < right` failed: count below the limit\n  left: 3\n right: 2"},
    // Converted to unsigned, -1 would be the largest value and greater than 0.
    FailureCase{.name = "gt by value across signedness",
                .body = [] { harness::assert_gt(-1, 0U); },
                .report = "assertion `left > right` failed\n  left: -1\n right: 0"},
    // Above LLONG_MAX an unsigned value stays above every signed one, however its bits read as signed.
    FailureCase{.name = "lt: an unsigned value above LLONG_MAX is not below -1",
                .body = [] { harness::assert_lt(std::uint64_t{1} << 63U, std::int64_t{-1}); },
                .report = "assertion `left < right` failed\n  left: 9223372036854775808\n right: -1"},
    FailureCase{
        .name = "ge: LLONG_MAX is below an unsigned value above it",
        .body = [] { harness::assert_ge(std::numeric_limits<std::int64_t>::max(), std::uint64_t{1} << 63U); },
        .report =
            "assertion `left >= right` failed\n  left: 9223372036854775807\n right: 9223372036854775808"},
    FailureCase{.name = "le on doubles",
                .body = [] { harness::assert_le(2.5, 2.0); },
                .report = "assertion `left <= right` failed\n  left: 2.5\n right: 2.0"},
    FailureCase{.name = "ge on texts with their first difference",
                .body = [] { harness::assert_ge("abc"sv, "abd"); },
                .report = "assertion `left >= right` failed\n  left: \"abc\"\n right: \"abd\"\n"
                          "  note: first difference at byte 2"},
    FailureCase{.name = "a null text is in no order",
                .body = [] { harness::assert_ge(static_cast<const char*>(nullptr), ""); },
                .report = "assertion `left >= right` failed\n  left: nullptr\n right: \"\""},
    FailureCase{.name = "lt on nan",
                .body = [] { harness::assert_lt(not_a_number, 1.0); },
                .report = "assertion `left < right` failed\n  left: nan\n right: 1.0"},
};

// A plain tolerance is absolute, a `Relative` one a fraction of the larger magnitude: for 200 and
// 203 with 0.01 the bound is 2.03, below the difference of 3, and 3 / 203 is the relative figure
// shown. Signs do not matter to the magnitude, so -2 and -3 with 0.25 allow 0.75. Ulps count steps
// between representable values; just above 1.0 a step is `epsilon`, so five epsilons exceed the
// default of 4. For NaN and infinity the relative figure and the ulp count are left out.
constexpr std::array distance_failures = {
    FailureCase{.name = "near with a relative tolerance, and the relative difference",
                .body = [] { harness::assert_near(200.0, 203.0, harness::Relative{0.01}); },
                .report =
                    "assertion `|left - right| <= within * max(|left|, |right|)` failed\n  left: 200.0\n"
                    " right: 203.0\n  diff: 3.0 (relative 0.014778325123152709)\nwithin: 0.01"},
    FailureCase{.name = "a relative tolerance of the larger magnitude, with a negative operand",
                .body = [] { harness::assert_near(-2.0, -3.0, harness::Relative{0.25}); },
                .report = "assertion `|left - right| <= within * max(|left|, |right|)` failed\n  left: -2.0\n"
                          " right: -3.0\n  diff: 1.0 (relative 0.3333333333333333)\nwithin: 0.25"},
    FailureCase{.name = "NaN is near nothing with a relative tolerance",
                .body = [] { harness::assert_near(not_a_number, 1.0, harness::Relative{1.0}); },
                .report = "assertion `|left - right| <= within * max(|left|, |right|)` failed\n  left: nan\n"
                          " right: 1.0\n  diff: nan\nwithin: 1.0"},
    FailureCase{.name = "near with message",
                .body = [] { harness::assert_near(1.0, 1.5, 0.1, "close enough"); },
                .report =
                    "assertion `|left - right| <= tolerance` failed: close enough\n  left: 1.0\n right: 1.5\n"
                    "  diff: 0.5\nwithin: 0.1"},
    FailureCase{.name = "near on integers, computed in double",
                .body = [] { harness::assert_near(1, 3, 1); },
                .report = "assertion `|left - right| <= tolerance` failed\n  left: 1\n right: 3\n"
                          "  diff: 2.0\nwithin: 1.0"},
    // Computed in float, whose 0.3 less 0.1 is not double's.
    FailureCase{.name = "near on floats computes in float",
                .body = [] { harness::assert_near(0.1F, 0.3F, 0.1F); },
                .report = "assertion `|left - right| <= tolerance` failed\n  left: 0.1\n right: 0.3\n"
                          "  diff: 0.20000002\nwithin: 0.1"},
    FailureCase{.name = "nan is near nothing, itself included",
                .body = [] { harness::assert_near(not_a_number, not_a_number, infinity); },
                .report = "assertion `|left - right| <= tolerance` failed\n  left: nan\n right: nan\n"
                          "  diff: nan\nwithin: inf"},
    FailureCase{.name = "an infinity is near itself alone",
                .body = [] { harness::assert_near(infinity, largest, infinity); },
                .report = "assertion `|left - right| <= tolerance` failed\n  left: inf\n"
                          " right: 1.7976931348623157e+308\n  diff: inf\nwithin: inf"},
    FailureCase{.name = "a negative tolerance admits nothing",
                .body = [] { harness::assert_near(1.0, 1.0, -1.0); },
                .report = "assertion `|left - right| <= tolerance` failed\n  left: 1.0\n right: 1.0\n"
                          "  diff: 0.0\nwithin: -1.0"},
    FailureCase{
        .name = "float_eq past the default 4 ulps",
        .body = [] { harness::assert_float_eq(1.0, 1.0 + (5 * std::numeric_limits<double>::epsilon())); },
        .report = "assertion `left == right within 4 ulps` failed\n  left: 1.0\n"
                  " right: 1.000000000000001\n  diff: 1.1102230246251565e-15 (5 ulps)\nwithin: 4 ulps"},
    FailureCase{.name = "float_eq within no ulp",
                .body = [] { harness::assert_float_eq(0.1 + 0.2, 0.3, harness::Ulps{0}, "sum"); },
                .report = "assertion `left == right within 0 ulps` failed: sum\n  left: 0.30000000000000004\n"
                          " right: 0.3\n  diff: 5.551115123125783e-17 (1 ulp)\nwithin: 0 ulps"},
    FailureCase{.name = "float_eq across zero counts the values between",
                .body =
                    [] {
                        // The smallest positive float and its negative are two steps apart, one
                        // down to zero and one below it, with the two zeros counting as one value.
                        // Subtracting their bit patterns as integers would give a huge number
                        // instead.
                        harness::assert_float_eq(std::numeric_limits<float>::denorm_min(),
                                                 -std::numeric_limits<float>::denorm_min(), harness::Ulps{1});
                    },
                .report = "assertion `left == right within 1 ulp` failed\n  left: 1e-45\n right: -1e-45\n"
                          "  diff: 3e-45 (2 ulps)\nwithin: 1 ulp"},
    FailureCase{.name = "float_eq on nan",
                .body = [] { harness::assert_float_eq(not_a_number, not_a_number); },
                .report = "assertion `left == right within 4 ulps` failed\n  left: nan\n right: nan\n"
                          "  diff: nan\nwithin: 4 ulps"},
    FailureCase{.name = "float_eq: an infinity one ulp from the largest value",
                .body = [] { harness::assert_float_eq(largest, infinity); },
                .report = "assertion `left == right within 4 ulps` failed\n  left: 1.7976931348623157e+308\n"
                          " right: inf\n  diff: inf\nwithin: 4 ulps"},
};

// The label of the second line names the role of the operand: `part`, `prefix` or `suffix`. A null
// text is not treated as an empty one, so it contains nothing and starts nothing, even where an
// empty text would. The length comes from the operand and not from its first null byte; read as C
// strings, `a\0b` and `a\0c` would both be `a` and the last case would pass.
constexpr std::array text_relation_failures = {
    FailureCase{.name = "contains with message",
                .body = [] { harness::assert_contains("Hoodie, Poster"s, "Mug", "items listed"); },
                .report = "assertion `text contains part` failed: items listed\n  text: \"Hoodie, Poster\"\n"
                          "  part: \"Mug\""},
    FailureCase{.name = "starts_with",
                .body = [] { harness::assert_starts_with("prefix"sv, "pre-"); },
                .report = "assertion `text starts with prefix` failed\n  text: \"prefix\"\nprefix: \"pre-\""},
    FailureCase{.name = "ends_with escapes both texts",
                .body = [] { harness::assert_ends_with("line\n"s, "\x1b[0m"); },
                .report =
                    "assertion `text ends with suffix` failed\n  text: \"line\\n\"\nsuffix: \"\\x1b[0m\""},
    FailureCase{.name = "a null text contains nothing",
                .body = [] { harness::assert_contains(static_cast<const char*>(nullptr), ""); },
                .report = "assertion `text contains part` failed\n  text: nullptr\n  part: \"\""},
    FailureCase{.name = "a null part is in no text",
                .body = [] { harness::assert_contains("abc"s, static_cast<const char*>(nullptr)); },
                .report = "assertion `text contains part` failed\n  text: \"abc\"\n  part: nullptr"},
    FailureCase{.name = "a null prefix starts no text, the empty one included",
                .body = [] { harness::assert_starts_with(""s, static_cast<const char*>(nullptr)); },
                .report = "assertion `text starts with prefix` failed\n  text: \"\"\nprefix: nullptr"},
    FailureCase{.name = "contains compares past a null",
                .body = [] { harness::assert_contains("a\0b"s, "a\0c"); },
                .report = "assertion `text contains part` failed\n  text: \"a\\x00b\"\n  part: \"a\\x00c\""},
};

// `threw` gives the type of the exception, with `what()` when it derives from `std::exception`; a
// thrown `int` shows its type name alone. `assert_throws_as` accepts the expected type or one
// derived from it, not a base. Cases that also ask for a text get a `want` line, whose wording
// tells a partial match from a match of the whole `what()`.
constexpr std::array exception_failures = {
    FailureCase{.name = "throws, nothing thrown",
                .body = [] { harness::assert_throws([] {}, "must refuse"); },
                .report = "assertion `callable throws` failed: must refuse\n threw: nothing"},
    FailureCase{.name = "throws_as, nothing thrown",
                .body = [] { harness::assert_throws_as<std::invalid_argument>([] { return 1; }); },
                .report = "assertion `callable throws std::invalid_argument` failed\n threw: nothing"},
    FailureCase{.name = "throws_as, another std::exception",
                .body =
                    [] {
                        // `std::invalid_argument` derives from `std::logic_error`, so a
                        // `std::runtime_error` is unrelated to it. The report names what was
                        // thrown, so the real cause is not hidden behind the expected type.
                        harness::assert_throws_as<std::invalid_argument>(
                            [] { throw std::runtime_error("disk full"); });
                    },
                .report = "assertion `callable throws std::invalid_argument` failed\n"
                          " threw: std::runtime_error: \"disk full\""},
    FailureCase{.name = "throws_as, a base of the expected type",
                .body = [] { harness::assert_throws_as<Refused>([] { throw std::runtime_error("no"); }); },
                .report = "assertion `callable throws (anonymous namespace)::Refused` failed\n"
                          " threw: std::runtime_error: \"no\""},
    FailureCase{.name = "throws_as, a type without what()",
                .body = [] { harness::assert_throws_as<std::exception>([] { throw 42; }); },
                .report = "assertion `callable throws std::exception` failed\n threw: int"},
    FailureCase{
        .name = "throws_as, what() without the text",
        .body =
            [] {
                // The type matches, because `Refused` derives from `std::runtime_error`, and the
                // text does not. The report names the thrown type and not the base that was asked
                // for. `containing` looks for a part of `what()`.
                harness::assert_throws_as<std::runtime_error>([] { throw Refused("disk full\n"); },
                                                              harness::containing("quota"));
            },
        .report =
            "assertion `callable throws std::runtime_error` failed\n"
            " threw: (anonymous namespace)::Refused: \"disk full\\n\"\n  want: what() containing \"quota\""},
    FailureCase{.name = "throws_as with text, a type without what()",
                .body = [] { harness::assert_throws_as<int>([] { throw 7; }, "seven"); },
                .report =
                    "assertion `callable throws int` failed\n threw: int\n  want: what() equal to \"seven\""},
    // A plain text asks for the whole `what()`: a trailing full stop planted in the message fails.
    FailureCase{.name = "throws_as with a plain text, what() with one more byte",
                .body =
                    [] {
                        harness::assert_throws_as<std::invalid_argument>(
                            [] { throw std::invalid_argument("empty id."); }, "empty id");
                    },
                .report =
                    "assertion `callable throws std::invalid_argument` failed\n"
                    " threw: std::invalid_argument: \"empty id.\"\n  want: what() equal to \"empty id\""},
    FailureCase{.name = "throws_as with a plain text, what() a part of it",
                .body =
                    [] {
                        // The actual text is a prefix of the expected one, the reverse of the case
                        // before. The expected text is passed as a `std::string` here and not as a
                        // literal.
                        harness::assert_throws_as<std::runtime_error>(
                            [] { throw std::runtime_error("disk"); }, std::string("disk full"));
                    },
                .report = "assertion `callable throws std::runtime_error` failed\n"
                          " threw: std::runtime_error: \"disk\"\n  want: what() equal to \"disk full\""},
    FailureCase{
        .name = "nothrow",
        .body = [] { harness::assert_nothrow([] { throw std::logic_error("bad state"); }, "save"); },
        .report =
            "assertion `callable does not throw` failed: save\n threw: std::logic_error: \"bad state\""},
    // A failed assertion inside the callable is that failure, never an exception that satisfies the form.
    FailureCase{.name = "an assertion inside throws",
                .body = [] { harness::assert_throws([] { harness::assert_eq(1, 2, "inside"); }); },
                .report = "assertion `left == right` failed: inside\n  left: 1\n right: 2"},
    FailureCase{.name = "an assertion inside throws_as of std::exception",
                .body = [] { harness::assert_throws_as<std::exception>([] { harness::fail("inside"); }); },
                .report = "inside"},
    FailureCase{.name = "an assertion inside nothrow",
                .body = [] { harness::assert_nothrow([] { harness::assert_true(false, "inside"); }); },
                .report = "assertion failed: inside"},
};

// Each body ends a forked copy of this process; the report holds the expected end, the actual end and the
// standard error seen.
constexpr std::array process_end_failures = {
    FailureCase{.name = "ends, exit 0 where 3 is expected",
                .body = [] { harness::assert_ends([] { std::exit(0); }, harness::exits_with(3)); },
                .report = "assertion `callable ends its process` failed\nwanted: exit status 3\n"
                          " ended: exit status 0\nstderr: \"\""},
    FailureCase{.name = "ends, a signal where an exit is expected",
                .body = [] { harness::assert_ends([] { std::abort(); }, harness::exits_with(1)); },
                .report = "assertion `callable ends its process` failed\nwanted: exit status 1\n"
                          " ended: killed by SIGABRT (aborted)\nstderr: \"\""},
    FailureCase{.name = "ends, the standard error without the text",
                .body =
                    [] {
                        // The exit status is the wanted one, so the missing text alone makes the
                        // case fail; the `wanted` line of the report still lists both conditions.
                        harness::assert_ends(
                            [] {
                                // `std::cerr` flushes after each insertion by default, so the text
                                // is out before `std::_Exit`, which ends the process without exit
                                // handlers or static destructors.
                                std::cerr << "disk full\n";
                                std::_Exit(2);
                            },
                            harness::exits_with(2), "quota");
                    },
                .report = "assertion `callable ends its process` failed\n"
                          "wanted: exit status 2, standard error containing \"quota\"\n"
                          " ended: exit status 2\nstderr: \"disk full\\n\""},
    FailureCase{.name = "ends, a callable that returns",
                .body = [] { harness::assert_ends([] {}, harness::killed_by(SIGSEGV), {}, "must crash"); },
                .report =
                    "assertion `callable ends its process` failed: must crash\n"
                    "wanted: killed by SIGSEGV (segmentation fault)\n ended: never: the callable returned\n"
                    "stderr: \"\""},
    FailureCase{
        .name = "ends, a callable that throws",
        .body = [] { harness::assert_ends([] { throw std::runtime_error("no"); }, harness::exits_with(1)); },
        .report = "assertion `callable ends its process` failed\nwanted: exit status 1\n"
                  " ended: never: the callable threw std::runtime_error: \"no\"\nstderr: \"\""},
};

// A report ends with one `context` line for each `Context` alive when the failure is raised,
// outermost first. The text is escaped like an operand but gets no quotes.
constexpr std::array context_failures = {
    FailureCase{.name = "nested contexts, outermost first, escaped",
                .body =
                    [] {
                        // Both objects need a name: an unnamed temporary would be destroyed at the
                        // end of its own statement, before the assertion ran.
                        const harness::Context outer("case 3");
                        const harness::Context inner("tenant\n\x1b");
                        harness::assert_eq(1, 2);
                    },
                .report = "assertion `left == right` failed\n  left: 1\n right: 2\n  context: case 3\n"
                          "  context: tenant\\n\\x1b"},
    FailureCase{.name = "a context that ended is gone",
                .body =
                    [] {
                        const harness::Context outer("kept");
                        { const harness::Context inner("gone"); }
                        // The inner context ended with its block above, so the report is left with
                        // the outer one.
                        harness::fail("after the inner");
                    },
                .report = "after the inner\n  context: kept"},
    FailureCase{.name = "a context under a required value",
                .body =
                    [] {
                        // `require` raises the same kind of failure as the assertions, so its
                        // report picks up the context too.
                        const harness::Context context("row 7");
                        static_cast<void>(harness::require(std::optional<int>()));
                    },
                .report = "required value is absent (empty optional)\n  context: row 7"},
};

// Declared to return `int` so that a call can stand as an operand of `==` or `>`. It leaves by
// exception, so the comparison itself is not reached.
int throws_disk_full() {
    throw std::runtime_error("disk full");
}

// The decomposing form: the expression as written, and both operands of a comparison at its top.
constexpr std::array expression_failures = {
    FailureCase{.name = "int against size_t, by value",
                .body =
                    [] {
                        // The variable names are part of the expected report, which quotes the
                        // expression as written; renaming `count` or `items` means changing that
                        // text too. The left operand has to show as -1 and not as the large value
                        // that a conversion to `std::size_t` would make of it.
                        const int count = -1;
                        const std::vector<int> items{1, 2};
                        HARNESS_ASSERT(count == items.size());
                    },
                .report = "assertion `count == items.size()` failed\n  left: -1\n right: 2"},
    FailureCase{.name = "a text against a literal, with its first difference",
                .body =
                    [] {
                        const std::string id = "pkg-2";
                        HARNESS_ASSERT(id == "pkg-1");
                    },
                .report = "assertion `id == \"pkg-1\"` failed\n  left: \"pkg-2\"\n right: \"pkg-1\"\n"
                          "  note: first difference at byte 4"},
    FailureCase{.name = "arithmetic binds before the caught operand",
                .body = [] { HARNESS_ASSERT(2 + 2 >= 5); },
                .report = "assertion `2 + 2 >= 5` failed\n  left: 4\n right: 5"},
    FailureCase{.name = "not equal on a type with its own operator",
                .body = [] { HARNESS_ASSERT(Light::Red != Light::Red); },
                .report = "assertion `Light::Red != Light::Red` failed\n  left: Red\n right: Red"},
    FailureCase{.name = "not equal on a type with `!=` and no `==`",
                .body = [] { HARNESS_ASSERT(Handle{} != nullptr); },
                .report = "assertion `Handle{} != nullptr` failed\n  left: empty handle\n right: nullptr"},
    FailureCase{.name = "less on lists",
                .body =
                    [] {
                        // The preprocessor splits macro arguments at commas inside braces, so this
                        // compiles because the macro takes a variable number of arguments, and the
                        // report still has the expression in one piece. The lists agree at index
                        // 0, and at index 1 the 3 is not below the 2.
                        HARNESS_ASSERT(std::vector{1, 3} < std::vector{1, 2});
                    },
                .report = "assertion `std::vector{1, 3} < std::vector{1, 2}` failed\n  left: [1, 3]\n"
                          " right: [1, 2]\n  note: first difference at index 1"},
    FailureCase{.name = "a truth value alone",
                .body =
                    [] {
                        const std::vector<int> items;
                        // There is no comparison at the top of the expression, hence no operands
                        // to show: the report is its header alone.
                        HARNESS_ASSERT(!items.empty());
                    },
                .report = "assertion `!items.empty()` failed"},
    FailureCase{.name = "an exception thrown by the expression, with the context",
                .body =
                    [] {
                        const harness::Context context("row 2");
                        // The exception is turned into a failure that names the expression and
                        // what it threw, so the report has a location and the living context like
                        // that of a false expression.
                        HARNESS_ASSERT(throws_disk_full() == 1);
                    },
                .report =
                    "assertion `throws_disk_full() == 1` failed\n threw: std::runtime_error: \"disk full\"\n"
                    "  context: row 2"},
    FailureCase{.name = "an assertion inside the expression is that failure",
                .body =
                    [] {
                        // The lambda is called on the spot, so the nested assertion raises its
                        // failure while the outer expression is being evaluated. That failure
                        // passes through unchanged and is not reported as an exception thrown by
                        // the expression.
                        HARNESS_ASSERT([] {
                            harness::assert_eq(1, 2, "inside");
                            // Not reached, but it gives the lambda a `bool` result, without which
                            // the call could not stand as a condition.
                            return true;
                        }());
                    },
                .report = "assertion `left == right` failed: inside\n  left: 1\n right: 2"},
};

// Values of types that print through their own `operator<<` whatever they convert to, and of types that
// cannot print at all, compare and report instead of refusing to compile.
constexpr std::array value_failures = {
    FailureCase{.name = "JSON-like values through their operator<<",
                .body = [] { harness::assert_eq(JsonValue(1), JsonValue("a")); },
                .report = "assertion `left == right` failed\n  left: json 1\n right: json \"a\""},
    FailureCase{.name = "a JSON-like value in a checked expression",
                .body =
                    [] {
                        // Made through the implicit constructor from `int`. Both operands of the
                        // comparison below have the class's own type, so its `operator==` decides
                        // and the templated conversion stays out of it.
                        const JsonValue document = 2;
                        HARNESS_ASSERT(document == JsonValue(3));
                    },
                .report = "assertion `document == JsonValue(3)` failed\n  left: json 2\n right: json 3"},
    FailureCase{
        .name = "a type that cannot print shows its bytes",
        .body = [] { harness::assert_eq(Bytes{.first = 1, .second = 2}, Bytes{.first = 1, .second = 0xfe}); },
        .report = "assertion `left == right` failed\n  left: {2 bytes: 01 02}\n right: {2 bytes: 01 fe}"},
    FailureCase{
        .name = "a type with padding shows a placeholder",
        .body = [] { harness::assert_ne(Padded{.small = 1, .large = 2}, Padded{.small = 1, .large = 2}); },
        .report = "assertion `left != right` failed\n  left: {?}\n right: {?}"},
    FailureCase{.name = "a scoped enumeration without operator<< shows its value",
                .body = [] { harness::assert_eq(Unshown::seven, Unshown::eight); },
                .report = "assertion `left == right` failed\n  left: 7\n right: 8"},
    FailureCase{.name = "a type that converts to int but cannot print shows its byte",
                .body = [] { harness::assert_eq(Tally{3}, Tally{4}); },
                .report = "assertion `left == right` failed\n  left: {1 byte: 03}\n right: {1 byte: 04}"},
    FailureCase{
        .name = "a list of a type that cannot print, element by element",
        .body = [] { harness::assert_eq(std::vector{Bytes{.first = 1, .second = 2}}, std::vector<Bytes>{}); },
        .report = "assertion `left == right` failed\n  left: [{2 bytes: 01 02}]\n right: []\n"
                  "  note: left has 1 element, right has 0; right is a prefix of left"},
    FailureCase{.name = "an error of a type that cannot print",
                .body =
                    [] {
                        // The error type has no `operator<<`, and `require` still has to compile
                        // for it. The report shows the two bytes of the error, `00 09`, where a
                        // printable error would show its text.
                        const std::expected<int, Bytes> result =
                            std::unexpected(Bytes{.first = 0, .second = 9});
                        static_cast<void>(harness::require(result));
                    },
                .report = "required value is absent (error: {2 bytes: 00 09})"},
};

// Counterparts of the failing tables, several of them right at a boundary: a distance equal to its
// tolerance, a gap of 4 ulps, equal operands under `<=` and `>=`. A change from an inclusive to a
// strict comparison would show up here.
constexpr std::array other_passes = {
    PassingCase{.name = "ne across signedness",
                .body = [] { harness::assert_ne(-1, std::numeric_limits<unsigned>::max()); }},
    PassingCase{.name = "lt across signedness", .body = [] { harness::assert_lt(-1, 1U); }},
    PassingCase{.name = "le on equal", .body = [] { harness::assert_le(2, 2L); }},
    PassingCase{.name = "order of an unsigned value above LLONG_MAX and signed values",
                .body =
                    [] {
                        // `1 << 63` is 9223372036854775808, one more than the largest
                        // `std::int64_t`. Read as signed, its bits are the smallest
                        // `std::int64_t`, which is why the last of these lines keeps it apart from
                        // that value.
                        harness::assert_gt(std::uint64_t{1} << 63U, std::numeric_limits<std::int64_t>::max());
                        harness::assert_lt(std::int64_t{-1}, std::uint64_t{1} << 63U);
                        harness::assert_ne(std::uint64_t{1} << 63U, std::numeric_limits<std::int64_t>::min());
                    }},
    PassingCase{.name = "gt on texts", .body = [] { harness::assert_gt("b"s, "abc"); }},
    PassingCase{.name = "le and ge on equal texts",
                .body =
                    [] {
                        harness::assert_le("abc"s, "abc");
                        harness::assert_ge("abc"sv, "abc");
                    }},
    PassingCase{.name = "ge across signedness", .body = [] { harness::assert_ge(0U, -1); }},
    PassingCase{.name = "ge on a type with its own operators",
                .body = [] { harness::assert_ge(Light::Green, Light::Red); }},
    PassingCase{.name = "near at the tolerance", .body = [] { harness::assert_near(1.0, 1.5, 0.5); }},
    PassingCase{.name = "near on mixed number types", .body = [] { harness::assert_near(1, 1.05F, 0.1); }},
    PassingCase{.name = "an infinity near itself",
                .body = [] { harness::assert_near(infinity, infinity, 0.0); }},
    PassingCase{.name = "float_eq on a sum", .body = [] { harness::assert_float_eq(0.1 + 0.2, 0.3); }},
    PassingCase{.name = "float_eq on zeros of either sign",
                .body = [] { harness::assert_float_eq(0.0, -0.0, harness::Ulps{0}); }},
    PassingCase{
        .name = "float_eq at 4 ulps",
        .body = [] { harness::assert_float_eq(1.0F, 1.0F + (4 * std::numeric_limits<float>::epsilon())); }},
    PassingCase{.name = "float_eq on infinities",
                .body = [] { harness::assert_float_eq(-infinity, -infinity); }},
    PassingCase{.name = "contains the empty text", .body = [] { harness::assert_contains("abc"sv, ""); }},
    PassingCase{.name = "starts and ends with",
                .body =
                    [] {
                        harness::assert_starts_with("pkg-1"s, "pkg");
                        // The text is a literal here, and its array ends in a null that does not
                        // belong to the text. If that null counted, `pkg-1` would not end with
                        // `-1`.
                        harness::assert_ends_with("pkg-1", "-1"sv);
                    }},
    PassingCase{.name = "throws anything", .body = [] { harness::assert_throws([] { throw 1; }); }},
    PassingCase{.name = "throws a derived type with the text",
                .body =
                    [] {
                        // `Refused` is accepted where `std::exception` is expected, as it derives
                        // from it. `containing` is satisfied by a part of the text, while the
                        // plain text in the next call has to match the whole of `what()`.
                        harness::assert_throws_as<std::exception>([] { throw Refused("no quota left"); },
                                                                  harness::containing("quota"));
                        harness::assert_throws_as<std::exception>([] { throw Refused("no quota left"); },
                                                                  "no quota left");
                        harness::assert_throws_as<std::exception>([] { throw Refused("any"); }, "");
                    }},
    PassingCase{.name = "nothrow", .body = [] { harness::assert_nothrow([] { return 1; }); }},
    PassingCase{
        .name = "unordered lists that hold the same elements as often",
        .body =
            [] {
                // The values occur equally often on both sides, in another order; the second 2
                // needs a second partner.
                harness::assert_unordered_eq(std::vector{1, 2, 2, 3}, std::array{2, 3, 1, 2});
                // Two empty lists are equal although their element types differ, and the
                // comparison has to compile for an array of size zero.
                harness::assert_unordered_eq(std::vector<int>{}, std::array<unsigned, 0>{});
                harness::assert_unordered_eq(std::vector{-1}, std::vector{-1L});
                harness::expect_unordered_eq(std::vector<std::string>{"b", "a"}, std::array{"a", "b"});
            }},
    PassingCase{.name = "near with relative tolerances",
                .body =
                    [] {
                        // The bound is 0.01 of 202, so 2.02, and the difference is 2.
                        harness::assert_near(200.0, 202.0, harness::Relative{0.01});
                        // A fraction of the larger magnitude: 1.0 of 2.0, where 0.5 of 1.0 would fail.
                        harness::assert_near(1.0, 2.0, harness::Relative{0.5});
                        // The difference is about 1e-307 and the bound about 1e-306. An absolute
                        // tolerance of 1e-6 would accept any two values of this size, so the case
                        // shows that the bound scales with the operands.
                        harness::assert_near(1e-300, 1.0000001e-300, harness::Relative{1e-6});
                        harness::assert_near(0.0, -0.0, harness::Relative{0.0});
                        // Infinity less infinity is NaN, which satisfies no `<=`, so equal
                        // infinities have to be accepted without going through the difference.
                        harness::assert_near(-infinity, -infinity, harness::Relative{0.0});
                        // An integer and a float are brought to a common type: the difference is 1
                        // and the bound 1.01.
                        harness::assert_near(100, 101.0F, harness::Relative{0.01});
                    }},
    PassingCase{.name = "checked expressions that hold, across signedness by value",
                .body =
                    [] {
                        const std::size_t size = 2;
                        // The language's own conversion would turn -1 into the largest unsigned
                        // value and make this and `size > -1` below false. The macro compares the
                        // caught operands by value instead.
                        HARNESS_ASSERT(-1 < 0U);
                        HARNESS_ASSERT(size == 2);
                        HARNESS_ASSERT(size > -1);
                        HARNESS_ASSERT(static_cast<const char*>("abc") == std::string("abc"));
                        // `std::optional` converts to `bool` explicitly, so the macro has to test
                        // the value as a condition; an implicit conversion would not compile.
                        HARNESS_ASSERT(std::optional<int>(3));
                        // The inner parentheses make the whole `&&` a single truth value. The
                        // macro catches the operands of a comparison at the top of its expression,
                        // and without the parentheses it would meet two comparisons joined by
                        // `&&`.
                        HARNESS_ASSERT((size == 2 && size != 3));
                        HARNESS_ASSERT(null_int == nullptr);
                        static constexpr int target = 1;
                        HARNESS_ASSERT(Handle{&target} != nullptr);
                        // `Handle` has no `==`, so `assert_ne` has to use the type's own `!=` and
                        // cannot negate an equality.
                        harness::assert_ne(Handle{&target}, nullptr);
                    }},
    PassingCase{.name = "ends with the status and the text, through the check's capture",
                .body =
                    [] {
                        harness::assert_ends(
                            [] {
                                // Unlike `std::_Exit`, `std::exit` runs exit handlers and the
                                // destructors of static objects, here in the forked copy. The
                                // status 3 and the text still have to come through, and `bad
                                // input` is just a part of what is written.
                                std::cerr << "fatal: bad input\n";
                                std::exit(3);
                            },
                            harness::exits_with(3), "bad input");
                    }},
    PassingCase{
        .name = "ends killed by a signal the runner handles",
        .body = [] { harness::assert_ends([] { std::raise(SIGUSR1); }, harness::killed_by(SIGUSR1)); }},
    PassingCase{.name = "expect forms that hold",
                .body =
                    [] {
                        harness::expect_eq(1, 1);
                        harness::expect_true(true, "holds");
                        harness::expect_ge(2, 1);
                        harness::expect_ends_with("abc"s, "c");
                        harness::expect_nothrow([] {});
                    }},
};

/// A non-fatal assertion, run under a probe: it must return, leaving exactly `report` behind.
struct NonFatalCase {
    std::string_view name;
    // Makes one failing call and has to return normally; `check_nonfatal` counts a thrown
    // `AssertionFailure` as a mismatch.
    void (*body)();
    std::string_view report;
};

// The reports have the wording of the fatal forms, so a change in that wording touches this table
// as well as the ones above. A float has a fraction of 23 bits, so from 1.0F to 2.0F there are
// 2^23 steps, the 8388608 ulps of the `expect_float_eq` case.
constexpr std::array nonfatal_failures = {
    NonFatalCase{.name = "expect_eq",
                 .body = [] { harness::expect_eq(1, 2, "m"); },
                 .report = "assertion `left == right` failed: m\n  left: 1\n right: 2"},
    NonFatalCase{.name = "expect_true",
                 .body = [] { harness::expect_true(false, "m"); },
                 .report = "assertion failed: m"},
    NonFatalCase{.name = "expect_ne",
                 .body = [] { harness::expect_ne(1, 1); },
                 .report = "assertion `left != right` failed\n  left: 1\n right: 1"},
    NonFatalCase{.name = "expect_lt",
                 .body = [] { harness::expect_lt(2, 1); },
                 .report = "assertion `left < right` failed\n  left: 2\n right: 1"},
    NonFatalCase{.name = "expect_le",
                 .body = [] { harness::expect_le(2, 1); },
                 .report = "assertion `left <= right` failed\n  left: 2\n right: 1"},
    NonFatalCase{.name = "expect_gt",
                 .body = [] { harness::expect_gt(1, 1); },
                 .report = "assertion `left > right` failed\n  left: 1\n right: 1"},
    NonFatalCase{.name = "expect_ge",
                 .body = [] { harness::expect_ge(1, 2); },
                 .report = "assertion `left >= right` failed\n  left: 1\n right: 2"},
    NonFatalCase{.name = "expect_near",
                 .body = [] { harness::expect_near(1.0, 2.0, 0.5); },
                 .report = "assertion `|left - right| <= tolerance` failed\n  left: 1.0\n right: 2.0\n  "
                           "diff: 1.0\nwithin: 0.5"},
    NonFatalCase{.name = "expect_float_eq",
                 .body = [] { harness::expect_float_eq(1.0F, 2.0F, harness::Ulps{2}); },
                 .report = "assertion `left == right within 2 ulps` failed\n  left: 1.0\n right: 2.0\n"
                           "  diff: 1.0 (8388608 ulps)\nwithin: 2 ulps"},
    NonFatalCase{.name = "expect_contains",
                 .body = [] { harness::expect_contains("ab"sv, "c"); },
                 .report = "assertion `text contains part` failed\n  text: \"ab\"\n  part: \"c\""},
    NonFatalCase{.name = "expect_starts_with",
                 .body = [] { harness::expect_starts_with("ab"sv, "b"); },
                 .report = "assertion `text starts with prefix` failed\n  text: \"ab\"\nprefix: \"b\""},
    NonFatalCase{.name = "expect_ends_with",
                 .body = [] { harness::expect_ends_with("ab"sv, "a"); },
                 .report = "assertion `text ends with suffix` failed\n  text: \"ab\"\nsuffix: \"a\""},
    NonFatalCase{.name = "expect_throws",
                 .body = [] { harness::expect_throws([] {}); },
                 .report = "assertion `callable throws` failed\n threw: nothing"},
    NonFatalCase{.name = "expect_throws_as",
                 .body = [] { harness::expect_throws_as<std::logic_error>([] { throw 1; }); },
                 .report = "assertion `callable throws std::logic_error` failed\n threw: int"},
    NonFatalCase{.name = "HARNESS_EXPECT",
                 .body = [] { HARNESS_EXPECT(1 + 1 == 3); },
                 .report = "assertion `1 + 1 == 3` failed\n  left: 2\n right: 3"},
    NonFatalCase{.name = "HARNESS_EXPECT goes on after its expression threw",
                 .body = [] { HARNESS_EXPECT(throws_disk_full() > 0); },
                 .report =
                     "assertion `throws_disk_full() > 0` failed\n threw: std::runtime_error: \"disk full\""},
    NonFatalCase{
        .name = "expect_throws_as with a plain text",
        .body =
            [] { harness::expect_throws_as<std::logic_error>([] { throw std::logic_error("a."); }, "a"); },
        .report = "assertion `callable throws std::logic_error` failed\n threw: std::logic_error: \"a.\"\n"
                  "  want: what() equal to \"a\""},
    NonFatalCase{.name = "expect_unordered_eq",
                 .body = [] { harness::expect_unordered_eq(std::vector{1}, std::vector{2}); },
                 .report =
                     "assertion `left == right in any order` failed\n  left: [1]\n right: [2]\nmissing: [2]\n"
                     " extra: [1]"},
    NonFatalCase{.name = "expect_near with a relative tolerance",
                 .body = [] { harness::expect_near(1.0, 2.0, harness::Relative{0.25}); },
                 .report = "assertion `|left - right| <= within * max(|left|, |right|)` failed\n  left: 1.0\n"
                           " right: 2.0\n  diff: 1.0 (relative 0.5)\nwithin: 0.25"},
    NonFatalCase{.name = "expect_nothrow",
                 .body = [] { harness::expect_nothrow([] { throw std::runtime_error("x"); }); },
                 .report = "assertion `callable does not throw` failed\n threw: std::runtime_error: \"x\""},
    NonFatalCase{.name = "expect_ends",
                 .body = [] { harness::expect_ends([] { std::_Exit(0); }, harness::exits_with(3)); },
                 .report = "assertion `callable ends its process` failed\nwanted: exit status 3\n"
                           " ended: exit status 0\nstderr: \"\""},
};

// Each case must return without throwing and leave exactly its one report in the probe.
void check_nonfatal(std::span<const NonFatalCase> cases) {
    std::string mismatches;
    for (const NonFatalCase& c : cases) {
        // Declared inside the loop, so a case gets a new probe and the failures counted below
        // belong to that case alone.
        const harness::AssertionProbe probe;
        try {
            c.body();
        } catch (const harness::AssertionFailure& failure) {
            // The assertion raised its failure instead of recording it and returning. The rest of
            // the iteration is skipped, as what the probe holds no longer matters.
            mismatches += "\n" + std::string(c.name) + ": threw " + harness::render(failure.report());
            continue;
        }
        const std::vector<harness::AssertionFailure>& kept = probe.nonfatal_failures();
        // None means that the assertion passed, more than one that a single call recorded several
        // failures. The test also guards `front()` below, which needs an element.
        if (kept.size() != 1) {
            mismatches +=
                "\n" + std::string(c.name) + ": " + std::to_string(kept.size()) + " failures kept, want 1";
            continue;
        }
        // Recorded failures carry a location like raised ones, so they go through the same test
        // and removal of it before the comparison.
        if (const std::string rest = without_location(kept.front().report(), c.name); rest != c.report) {
            mismatches += "\n" + std::string(c.name) + ":\n   got: " + harness::render(rest) +
                          "\n  want: " + harness::render(c.report);
        }
    }
    if (!mismatches.empty()) {
        harness::fail("unexpected non-fatal reports:" + mismatches);
    }
}

void reports_a_checked_expression_as_written_with_both_operands() {
    check_failures(expression_failures);
}

void reports_values_through_their_own_operator_or_a_placeholder() {
    check_failures(value_failures);
}

void reports_orders_with_the_relation_in_the_header() {
    check_failures(relation_failures);
}

void reports_distances_with_the_difference_and_the_tolerance() {
    check_failures(distance_failures);
}

void reports_text_relations_with_both_texts_escaped() {
    check_failures(text_relation_failures);
}

void reports_exceptions_with_the_thrown_type_and_what() {
    check_failures(exception_failures);
}

void reports_process_ends_with_the_expected_and_actual_end() {
    check_failures(process_end_failures);
}

void adds_the_living_contexts_to_each_report() {
    check_failures(context_failures);
}

void passes_on_relations_distances_texts_and_exceptions_that_hold() {
    check_passes(other_passes);
}

void non_fatal_forms_report_as_their_fatal_twins_and_return() {
    check_nonfatal(nonfatal_failures);
}

void reports_integer_boolean_enum_and_float_operands() {
    check_failures(integer_failures);
}

void reports_texts_with_the_first_differing_byte() {
    check_failures(text_failures);
}

void reports_optionals_absent_apart_from_present_empty() {
    check_failures(optional_failures);
}

void reports_lists_with_their_lengths_and_first_differing_index() {
    check_failures(list_failures);
}

void reports_truth_failures_explicit_failures_and_absent_values() {
    check_failures(other_failures);
}

void passes_on_equal_values_of_mixed_types() {
    check_passes(equal_values);
}

// The numbers in `located` are counted from the text of the lines that hold the calls, so such a
// line cannot be renamed, indented or reformatted without changing them. In the `eq` line
// `harness` starts at column 36, the number for Clang, and the parenthesis after `assert_eq`
// stands at column 54, the number for GCC. Nothing may come between a `line() + 1` statement and
// the call below it, not even a comment, or the expected line is off.
void reports_the_callers_file_line_and_column() {
    // Each call sits on the line after the one whose number is taken. GCC places the location of a call at
    // its opening parenthesis, Clang at the first character of the called name, which give the columns below;
    // a macro's, GCC at the macro's name and Clang at its closing parenthesis.
    const std::uint_least32_t eq_line = std::source_location::current().line() + 1;
    const auto eq = report_of([] { harness::assert_eq(1, 2); });
    const std::uint_least32_t truth_line = std::source_location::current().line() + 1;
    const auto truth = report_of([] { harness::assert_true(false, "m"); });
    const std::uint_least32_t fail_line = std::source_location::current().line() + 1;
    const auto failed = report_of([] { harness::fail("m"); });
    const std::uint_least32_t require_line = std::source_location::current().line() + 1;
    const auto absent = report_of([] { static_cast<void>(harness::require(null_int)); });
    const std::uint_least32_t expression_line = std::source_location::current().line() + 1;
    const auto expression = report_of([] { HARNESS_ASSERT(1 == 2); });
    const std::uint_least32_t thrown_line = std::source_location::current().line() + 1;
    const auto thrown = report_of([] { HARNESS_ASSERT(throws_disk_full() == 1); });
    // Holds pointers to the optionals, so the reports are not copied; they are locals of this
    // function and outlive the array. The elements decide the type of the array, so the tuples
    // need the same types in the same order, with GCC's column before Clang's.
    const std::array located = {
        std::tuple{"assert_eq", &eq, eq_line, 54, 36},
        std::tuple{"assert_true", &truth, truth_line, 59, 39},
        std::tuple{"fail", &failed, fail_line, 53, 40},
        std::tuple{"require", &absent, require_line, 74, 58},
        std::tuple{"HARNESS_ASSERT", &expression, expression_line, 44, 65},
        std::tuple{"HARNESS_ASSERT whose expression threw", &thrown, thrown_line, 40, 78},
    };
    for (const auto& [name, report, line, gcc_column, clang_column] : located) {
#if defined(__clang__)
        const int column = clang_column;
#else
        // A compiler other than Clang is held to the columns of GCC.
        const int column = gcc_column;
#endif
        if (!*report) {
            harness::fail(std::string(name) + ": passed, expected a failure");
        }
        // The closing colon and space belong to the prefix, so a column with an extra digit does
        // not match: `541:` differs from `54: `.
        const std::string expected =
            std::string(this_file) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        // `substr` returns what there is when the report is shorter than the prefix, and the
        // comparison then fails with both texts shown.
        expect_equal_text((*report)->substr(0, expected.size()), expected, name);
    }
}

void ends_the_check_at_the_failed_assertion() {
    // The second statement must not run. If `assert_eq` returned after its failure, `fail` would
    // raise the report instead, and the search for the first message would find nothing.
    const std::optional<std::string> report = report_of([] {
        harness::assert_eq(1, 2, "the first assertion");
        harness::fail("the statement after a failed assertion ran");
    });
    if (!report || report->find("the first assertion") == std::string::npos) {
        // Rendering the optional covers both ways to get here: `std::nullopt` when nothing was
        // raised, and `some(...)` around the wrong report.
        harness::fail("the check went on after its failed assertion: " + harness::render(report));
    }
}

// For an lvalue holder the result must be the held object itself, which is shown by comparing
// addresses, since equal content could also come from a copy. For an rvalue that owns its value
// the result must be a value, because a reference into the temporary would dangle after the
// statement. Holders that merely refer to an object yield that object.
void require_returns_the_value_in_place_or_moved_out() {
    std::optional<std::string> held("r-1");
    std::string& in_place = harness::require(held);
    if (&in_place != &*held) {
        harness::fail("require on an lvalue optional did not return a reference to its value");
    }
    const std::optional<std::string>& read_only = held;
    // Through a constant optional the reference has to be constant as well. The operand of
    // `decltype` is not evaluated, so this assertion and the ones like it below call nothing and
    // move nothing.
    static_assert(std::is_same_v<decltype(harness::require(read_only)), const std::string&>);

    static_assert(std::is_same_v<decltype(harness::require(std::optional<std::string>())), std::string>);
    // Longer than the internal buffer of the common `std::string` implementations, so the move
    // hands over a heap block and does not merely copy a few characters.
    std::optional<std::string> temporary("a text long enough to live on the heap");
    const std::string moved = harness::require(std::move(temporary));
    expect_equal_text(moved, "a text long enough to live on the heap",
                      "value moved out of an rvalue optional");

    int target = 5;
    // The optional does not own the `int`, so even an expiring one can yield a reference that
    // stays valid: `target` lives on in this function. That makes `int&` the right result where an
    // optional text gives a value.
    std::optional<std::reference_wrapper<int>> view(target);
    // NOLINTNEXTLINE(performance-move-const-arg): the rvalue path is what is checked
    static_assert(std::is_same_v<decltype(harness::require(std::move(view))), int&>);
    int& referent = harness::require(std::move(view)); // NOLINT(performance-move-const-arg): the rvalue path
    if (&referent != &target) {
        harness::fail("require on an optional reference did not return its referent");
    }

    std::expected<std::string, int> result("pkg-1");
    std::string& result_in_place = harness::require(result);
    if (&result_in_place != &*result) {
        harness::fail("require on an lvalue expected did not return a reference to its value");
    }
    static_assert(std::is_same_v<decltype(harness::require(std::expected<std::string, int>())), std::string>);
    std::expected<std::string, int> temporary_result("a result long enough to live on the heap");
    // The returned `std::string` is a temporary and the first parameter a view of it. The
    // temporary lives until the end of the full expression, so the view is valid during the whole
    // call.
    expect_equal_text(harness::require(std::move(temporary_result)),
                      "a result long enough to live on the heap", "value moved out of an rvalue expected");

    const int* pointer = &target;
    // A pointer yields a reference to its pointee. The address test tells it from a copy of the
    // `int`, which would have the same value.
    const int& pointee = harness::require(pointer);
    if (&pointee != &target) {
        harness::fail("require on a pointer did not return its pointee");
    }

    const auto owner = std::make_unique<std::string>("Hoodie");
    // `owner` keeps the text, and the reference is valid as long as it does. `owner` is constant,
    // so `require` cannot take the text from it.
    const std::string& owned = harness::require(owner);
    if (&owned != owner.get()) {
        harness::fail("require on a smart pointer did not return its pointee");
    }
}

// Threads raise and catch failures at the same time, with texts that hold their own number. If
// state for rendering or messages were shared between them, a report could hold a part of another
// thread's text and would differ from the expected one.
void assertions_on_several_threads_produce_their_own_reports() {
    constexpr std::size_t thread_count = 8;
    constexpr int rounds = 200;
    // One slot for each thread, written by that thread alone, so no lock is needed. An empty slot
    // means success. The slots are read after the joins, which order the writes before the reads.
    std::array<std::string, thread_count> mismatches;
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (std::size_t t = 0; t < thread_count; ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs. `mismatches`
        // is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &mismatches] {
            const harness::AssertionProbe probe;
            const std::string own = "thread " + std::to_string(t);
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): runs once a thread, not per round
            const std::string expected = "assertion `left == right` failed: " + own + "\n  left: [(some(\"" +
                                         own + "\"), tagged " + std::to_string(t) +
                                         ")]\n right: []\n  note: left has 1 element, right has 0; right is "
                                         "a prefix of left";
            using Entry = std::pair<std::optional<std::string>, Tagged>;
            for (int round = 0; round < rounds; ++round) {
                // The failure has to be caught within the thread: an exception that leaves a
                // thread's function ends the program through `std::terminate`. For the same reason
                // a mismatch is stored in its slot and not raised with `harness::fail` here.
                try {
                    // One element against none, so the assertion fails and has to render the
                    // element. For thread 3 that is `(some("thread 3"), tagged 3)`, which takes
                    // the rendering through a text, an optional, a pair and a streaming operator
                    // at once.
                    harness::assert_eq(std::vector{Entry{own, Tagged{t}}}, std::vector<Entry>{}, own);
                    // Reached when the assertion returned, which means that it took unequal lists
                    // for equal. The thread stops at its first mismatch.
                    mismatches[t] = own + ": passed";
                    return;
                } catch (const harness::AssertionFailure& failure) {
                    const std::string& report = failure.report();
                    // Steps over the location without testing it: the header starts two characters
                    // after the match, past the colon and the space. The path of this file has
                    // `assertion` in it too, but not after a colon and a space, so the search does
                    // not stop there.
                    if (const std::size_t body = report.find(": assertion");
                        body == std::string::npos || report.substr(body + 2) != expected) {
                        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, then returns
                        mismatches[t] = own + ": " + report;
                        return;
                    }
                }
            }
        });
    }
    // The joins have to come before the slots are read and before `threads` is destroyed, since
    // destroying a `std::thread` that is still joinable ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string all;
    for (const std::string& mismatch : mismatches) {
        if (!mismatch.empty()) {
            all += "\n" + mismatch;
        }
    }
    if (!all.empty()) {
        harness::fail("reports crossed threads:" + all);
    }
}

// Counts the runs of the bodies below, as plain functions and captureless lambdas carry no state
// of their own. The driver sets it to 0 before each case. It is not synchronised, so the cases
// have to run one after another.
int body_calls = 0;

void counts_a_call() {
    ++body_calls;
}

// Fails by its return value and not by an exception. It leaves `body_calls` alone, hence the 0
// calls in its case, and it is also registered in `checks` as a failure to expect.
harness::EntryResult refuses() {
    return std::unexpected(std::string("refused"));
}

// The form of a failure that C++20 check files have, without std::unexpected.
harness::EntryResult refuses_by_name() {
    return harness::EntryResult::failure("refused by name");
}

// A body of class type converts to no function pointer, so its entry is a function made for it.
struct CountingBody {
    // Has to be `const`: an object passed as a template argument is a constant, so a non-constant
    // call operator could not be called on it.
    void operator()() const { ++body_calls; }
};

// Registered in `checks` as a failure to expect. Its message proves that the runner called the
// body, which a body that returned quietly could not show.
struct FailingBody {
    void operator()() const { harness::fail("a body of class type ran"); }
};

struct EntryCase {
    std::string_view name;
    harness::Entry entry;
    // How much `body_calls` has to grow, which is the number of calls for a body that adds one.
    int calls;
    // Text of the expected failure; absent when the entry has to succeed.
    std::optional<std::string_view> error = std::nullopt;
};

// Covers entries made from a template argument, from a function pointer and taken from a finished
// check. The table is `constexpr`, so an entry has to be constructible at compile time. The lambda
// adds 2 where the other counting bodies add 1, so its count cannot come from one of them.
constexpr std::array entry_cases = {
    EntryCase{.name = "entry of a function", .entry = harness::entry<&counts_a_call>, .calls = 1},
    EntryCase{.name = "function pointer", .entry = &counts_a_call, .calls = 1},
    EntryCase{.name = "lambda", .entry = harness::entry<[] { body_calls += 2; }>, .calls = 2},
    EntryCase{.name = "body of class type", .entry = harness::entry<CountingBody{}>, .calls = 1},
    EntryCase{.name = "function returning a failure", .entry = &refuses, .calls = 0, .error = "refused"},
    EntryCase{.name = "function returning a named failure", .entry = &refuses_by_name, .calls = 0,
              .error = "refused by name"},
    EntryCase{.name = "check with a function pointer",
              .entry = harness::check("counts_a_call", &counts_a_call).entry,
              .calls = 1},
};

void an_entry_calls_its_function_and_counts_a_body_that_returns_as_success() {
    std::string mismatches;
    for (const EntryCase& c : entry_cases) {
        body_calls = 0;
        const harness::EntryResult result = c.entry();
        // `error()` is there for a failed result alone, hence the test first. The view points into
        // `result`, which lives to the end of the iteration.
        const std::optional<std::string_view> error =
            result ? std::nullopt : std::optional<std::string_view>(result.error());
        // Count and outcome are judged together, so a body that ran twice shows as well as a
        // failure that was taken for success.
        if (body_calls != c.calls || error != c.error) {
            mismatches += "\n" + std::string(c.name) + ": " + std::to_string(body_calls) + " calls, " +
                          harness::render(error);
        }
        if (c.entry == nullptr) {
            mismatches += "\n" + std::string(c.name) + ": compares equal to nullptr";
        }
    }
    // A default entry and one made from `nullptr` both stand for no function. Being `constexpr`,
    // they also show that the empty state can be built at compile time.
    constexpr harness::Entry empty;
    constexpr harness::Entry spelt_empty = nullptr;
    // Written as a negated `==` so that the equality itself is exercised, the operator the loop
    // above uses on filled entries. The conversion to `bool` has to agree with it.
    if (!(empty == nullptr) || !(spelt_empty == nullptr) || static_cast<bool>(empty)) {
        mismatches += "\nthe empty entry does not compare equal to nullptr";
    }
    if (!mismatches.empty()) {
        harness::fail("entries ran wrong:" + mismatches);
    }
}

// Meant to fail: its entry in `checks` is wrapped in `expecting`, with the message, the operands
// and the note as the text to find. The failure goes through the runner itself and not through a
// probe.
void failing_equality_fails_its_check() {
    harness::assert_eq("pkg-2"s, "pkg-1"s, "seen by the runner");
}

void fails_past_the_kept_failures() {
    // The expected text in `checks` says that 5 more failures are not shown, so 100 are kept for a
    // check. The count here and that text have to change together with the limit.
    constexpr int failures = 105;
    for (int index = 0; index < failures; ++index) {
        // `index` starts at 0 and grows, so it does not equal -1; each round records a failure and
        // goes on.
        harness::expect_eq(index, -1);
    }
}

// The recorded failure must not be lost when the check then ends by an exception. The expected
// text spans the end of the first report and the line about the exception, which pins their order.
void throws_after_a_non_fatal_failure() {
    harness::expect_eq(1, 2);
    throw std::runtime_error("late");
}

void failing_require_fails_its_check() {
    // The cast gives the null a pointer type, since a bare `nullptr` has no pointee type that
    // `require` could return.
    static_cast<void>(harness::require(static_cast<int*>(nullptr)));
}

// Takes the check by value, sets one member of the copy and returns it, so an entry of the
// constant table can be marked in place at compile time.
constexpr harness::Check expecting(harness::Check check, harness::ExpectedFailure expected) {
    check.expected_failure = expected;
    return check;
}

// `bounded` makes the shortened text. The marker with the omitted count comes on top of the limit:
// 100 letters rendered with quotes are 102 bytes, a limit of 20 keeps 20 of them, and the marker
// says 82.
struct BoundCase {
    std::string_view name;
    std::string (*bounded)();
    std::string_view expected;
};

// `unit` may have several bytes, so the result has `count` times its size: fifty times U+00E9 make
// 100 bytes. A count of 0 gives an empty text.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    for (std::size_t index = 0; index < count; ++index) {
        out += unit;
    }
    return out;
}

// With a bound of 20 bytes a rendering keeps its first 10 and its last 10, less what would cut an escape or a
// character; the omitted count is of rendered bytes (of raw bytes for the unescaped message).
constexpr std::array bounded_renderings = {
    BoundCase{.name = "a short text whole",
              .bounded = [] { return harness::detail::render_within(std::string("short"), 20); },
              .expected = R"("short")"},
    BoundCase{.name = "plain text: 102 rendered bytes, 20 kept",
              .bounded = [] { return harness::detail::render_within(std::string(100, 'a'), 20); },
              .expected = R"("aaaaaaaaa[82 bytes omitted]aaaaaaaaa")"},
    BoundCase{.name = "escaped control bytes are kept whole",
              .bounded = [] { return harness::detail::render_within(repeated("\x01", 50), 20); },
              .expected = R"("\x01\x01[184 bytes omitted]\x01\x01")"},
    BoundCase{.name = "UTF-8 characters are kept whole",
              .bounded = [] { return harness::detail::render_within(repeated("\u00e9", 50), 20); },
              .expected = "\"\u00e9\u00e9\u00e9\u00e9[84 bytes omitted]\u00e9\u00e9\u00e9\u00e9\""},
    BoundCase{.name = "a mix of bytes and escapes",
              .bounded = [] { return harness::detail::render_within(repeated("ab\n", 30), 20); },
              .expected = R"("ab\nab\na[103 bytes omitted]ab\nab\n")"},
    BoundCase{.name = "hidden code points stay whole escapes",
              .bounded = [] { return harness::detail::render_within(repeated("\u202e", 20), 20); },
              .expected = R"("\u{202e}[144 bytes omitted]\u{202e}")"},
    BoundCase{.name = "a UTF-8 text of char8_t",
              .bounded = [] { return harness::detail::render_within(std::u8string(40, u8'z'), 20); },
              .expected = R"("zzzzzzzzz[22 bytes omitted]zzzzzzzzz")"},
    BoundCase{
        .name = "a list is cut between escapes",
        .bounded = [] { return harness::detail::render_within(std::vector<std::string>(10, "\n\n\n"), 14); },
        .expected = R"(["\n\n[88 bytes omitted]\n\n"])"},
    BoundCase{
        .name = "a list is cut beside a double backslash, never inside an escape",
        .bounded = [] { return harness::detail::render_within(std::vector<std::string>(10, "\\\t"), 10); },
        // Each element shows as `"\\\t"`: the head may not end inside `\t`, nor the tail start inside `\\`.
        .expected = R"(["\\[72 bytes omitted]\t"])"},
    BoundCase{.name = "a message is escaped for the terminal and bounded",
              .bounded = [] { return harness::detail::terminal_safe_within(repeated("x\n", 50), 20); },
              .expected = R"(x\nx\nx\nx[131 bytes omitted]x\nx\nx\n)"},
    // At the limit's edges: a rendering of exactly 20 bytes stays whole, one of 21 is cut, and so is a text
    // short enough that only its escapes overflow.
    BoundCase{.name = "a rendering of exactly the limit stays whole",
              .bounded = [] { return harness::detail::render_within(std::string(18, 'a'), 20); },
              .expected = R"("aaaaaaaaaaaaaaaaaa")"},
    BoundCase{.name = "a rendering one byte over the limit is cut",
              .bounded = [] { return harness::detail::render_within(std::string(19, 'a'), 20); },
              .expected = R"("aaaaaaaaa[1 byte omitted]aaaaaaaaa")"},
    BoundCase{.name = "a rendering cut by one byte says so in the singular",
              .bounded = [] { return harness::detail::bound_rendering(std::string(21, 'a'), 20); },
              .expected = "aaaaaaaaaa[1 byte omitted]aaaaaaaaaa"},
    BoundCase{.name = "escapes that reach the limit stay whole",
              .bounded = [] { return harness::detail::render_within(repeated("\x01", 4) + "aa", 20); },
              .expected = R"("\x01\x01\x01\x01aa")"},
    BoundCase{.name = "a text of 5 bytes whose escapes overflow the limit is cut",
              .bounded = [] { return harness::detail::render_within(repeated("\x01", 5), 20); },
              .expected = R"("\x01\x01[4 bytes omitted]\x01\x01")"},
    BoundCase{
        .name = "the head ends before an escape that would cross its half",
        .bounded = [] { return harness::detail::render_within("aaaaaaa\x01" + std::string(27, 'b'), 20); },
        .expected = R"("aaaaaaa[22 bytes omitted]bbbbbbbbb")"},
    BoundCase{.name = "head and tail keep a UTF-8 character whole at their edges",
              .bounded =
                  [] {
                      // The rendering has 43 bytes: two quotes, 5 letters, 3 bytes for each euro
                      // sign and 30 letters. The head is the quote, 5 letters, the sign and one
                      // `b`, exactly 10 bytes; the tail is 6 letters, the sign and the quote,
                      // again 10. That leaves 23 omitted.
                      return harness::detail::render_within("aaaaa\u20ac" + std::string(30, 'b') + "\u20ac",
                                                            20);
                  },
              .expected = "\"aaaaa\u20acb[23 bytes omitted]bbbbbb\u20ac\""},
    BoundCase{.name = "a truncated sequence at the tail is escaped whole",
              .bounded =
                  [] {
                      // Each truncated sequence renders as two escapes of 4 bytes, so the whole
                      // has 53 bytes. The head stops after the quote and 7 letters, 8 bytes,
                      // because the next escape would end at byte 12, past its half of 10. The
                      // tail is one `b`, both escapes and the quote, 10 bytes, so 35 are omitted.
                      return harness::detail::render_within(
                          "aaaaaaa\xe2\x82" + std::string(28, 'b') + "\xe2\x82", 20);
                  },
              .expected = R"("aaaaaaa[35 bytes omitted]b\xe2\x82")"},
    BoundCase{.name = "a rendering's tail starts after a byte escape, never inside it",
              .bounded = [] { return harness::detail::bound_rendering("aaaaaaaaaaaaaa\\x01bbbbbbbb", 20); },
              .expected = "aaaaaaaaaa[8 bytes omitted]bbbbbbbb"},
    BoundCase{
        .name = "a rendering's tail starts after a code point escape, never inside it",
        .bounded = [] { return harness::detail::bound_rendering("aaaaaaaaaaaaaaa\\u{202e}bbbbbbbb", 20); },
        .expected = "aaaaaaaaaa[13 bytes omitted]bbbbbbbb"},
    BoundCase{.name = "a rendering's head ends before a UTF-8 character it would cut",
              .bounded =
                  [] {
                      // The rendered list has 38 bytes. The head is the bracket, the quote and 7
                      // letters, 9 bytes, since the 3 bytes of the euro sign would cross the half
                      // of 10. The tail is 5 letters, the sign, the quote and the bracket, 10
                      // bytes, which leaves 19 omitted.
                      return harness::detail::render_within(
                          std::vector<std::string>{"aaaaaaa\u20ac", "bbbbbbbbbbbbbbbbb\u20ac"}, 20);
                  },
              .expected = "[\"aaaaaaa[19 bytes omitted]bbbbb\u20ac\"]"},
    BoundCase{
        .name = "a raw message keeps a UTF-8 character whole at both edges",
        .bounded = [] { return harness::detail::raw_text_within("aaaaaaaaa\u20acbbbbbbbb\u20acc", 20); },
        .expected = "aaaaaaaaa[5 bytes omitted]bbbbbb\u20acc"},
    BoundCase{.name = "a raw message is cut between UTF-8 characters",
              .bounded = [] { return harness::detail::raw_text_within(repeated("\u00e9", 20), 9); },
              .expected = "\u00e9\u00e9[32 bytes omitted]\u00e9\u00e9"},
};

void bounds_renderings_keeping_head_and_tail_whole() {
    std::string mismatches;
    for (const BoundCase& c : bounded_renderings) {
        if (const std::string got = c.bounded(); got != c.expected) {
            // Both texts are rendered once more for the message, so a character that was cut in
            // half appears as byte escapes and does not garble the output.
            mismatches += "\n" + std::string(c.name) + ":\n   got: " + harness::render(got) +
                          "\n  want: " + harness::render(c.expected);
        }
    }
    if (!mismatches.empty()) {
        harness::fail("unexpected bounded renderings:" + mismatches);
    }
}

// Through `assert_eq` itself: a 1 MB operand and a 1 MB message leave a report of some 50 KB that keeps the
// first and the last 8 KiB of each, with the exact count of what was left out.
void bounds_huge_operands_and_messages_in_the_report() {
    static const std::string huge(1'000'000, 'a');
    // One byte longer than `huge` and otherwise the same, so the whole common part has to be
    // walked before the note can call the left text a prefix.
    static const std::string other = huge + "b";
    // A distinct first and last byte around 999,998 dashes, 1,000,000 bytes in all, so the
    // expected text shows that both ends of the message were kept.
    static const std::string message = "m" + std::string(999'998, '-') + "m";
    const harness::AssertionProbe probe;
    // `report_of` would hand back the text alone. The failure itself is copied out, since its
    // `details()` are examined below, after the handler has ended.
    std::optional<harness::AssertionFailure> caught;
    try {
        harness::assert_eq(huge, other, message);
    } catch (const harness::AssertionFailure& failure) {
        caught = failure;
    }
    if (!caught) {
        harness::fail("assert_eq passed on unequal texts");
    }
    constexpr std::size_t half = 8192;
    // With its quotes the left text has 1,000,002 bytes; less the 16,384 that are kept, 983,618
    // are omitted. A quote takes one of the 8192 bytes at either end, hence `half - 1` letters.
    const std::string left =
        "\"" + std::string(half - 1, 'a') + "[983618 bytes omitted]" + std::string(half - 1, 'a') + "\"";
    // The tail holds the `b` and the quote, which leaves `half - 2` letters, and the one extra
    // byte raises the omitted count to 983,619.
    const std::string right =
        "\"" + std::string(half - 1, 'a') + "[983619 bytes omitted]" + std::string(half - 2, 'a') + "b\"";
    // The message has no quotes: 1,000,000 bytes less 16,384 gives 983,616.
    const std::string shown_message =
        "m" + std::string(half - 1, '-') + "[983616 bytes omitted]" + std::string(half - 1, '-') + "m";
    // The note counts the bytes of the operands themselves, before they are quoted and shortened.
    const std::string expected =
        "assertion `left == right` failed: " + shown_message + "\n  left: " + left + "\n right: " + right +
        "\n  note: left has 1000000 bytes, right has 1000001; left is a prefix of right";
    const std::string rest = without_location(caught->report(), "a huge operand");
    if (rest != expected) {
        // The message gives the two sizes and the first 200 bytes, so a mismatch does not print
        // the whole report.
        harness::fail("the bounded report differs: " + std::to_string(rest.size()) + " bytes, want " +
                      std::to_string(expected.size()) + "\n   got: " + rest.substr(0, 200));
    }
    // The structured fields have to be shortened as well, or a reader of `details()` would still
    // get the full megabyte that the report leaves out.
    const harness::AssertionDetails& details = caught->details();
    if (details.left != left || details.right != right || details.message != shown_message) {
        harness::fail("the structured operands and message are not the bounded ones");
    }
}

// A check runs because it is listed here; a function added above without an entry is not run.
// Names are written out beside the functions and have to be present and unique, as `table_faults`
// counts a missing or repeated name as a fault. For an entry in `expecting` a fragment of the
// failure's report is enough, such as one that starts at its last operand line.
constexpr harness::Check checks[] = {
    harness::check<&renders_scalars_characters_and_streamable_types>(
        "renders_scalars_characters_and_streamable_types"),
    harness::check<&renders_texts_quoted_with_control_bytes_and_invalid_utf8_escaped>(
        "renders_texts_quoted_with_control_bytes_and_invalid_utf8_escaped"),
    harness::check<&renders_optionals_lists_pairs_tuples_and_maps_element_by_element>(
        "renders_optionals_lists_pairs_tuples_and_maps_element_by_element"),
    harness::check<&renders_a_non_null_pointer_as_its_address>("renders_a_non_null_pointer_as_its_address"),
    harness::check<&reports_integer_boolean_enum_and_float_operands>(
        "reports_integer_boolean_enum_and_float_operands"),
    harness::check<&reports_texts_with_the_first_differing_byte>(
        "reports_texts_with_the_first_differing_byte"),
    harness::check<&reports_optionals_absent_apart_from_present_empty>(
        "reports_optionals_absent_apart_from_present_empty"),
    harness::check<&reports_lists_with_their_lengths_and_first_differing_index>(
        "reports_lists_with_their_lengths_and_first_differing_index"),
    harness::check<&reports_truth_failures_explicit_failures_and_absent_values>(
        "reports_truth_failures_explicit_failures_and_absent_values"),
    harness::check<&passes_on_equal_values_of_mixed_types>("passes_on_equal_values_of_mixed_types"),
    harness::check<&reports_a_checked_expression_as_written_with_both_operands>(
        "reports_a_checked_expression_as_written_with_both_operands"),
    harness::check<&reports_values_through_their_own_operator_or_a_placeholder>(
        "reports_values_through_their_own_operator_or_a_placeholder"),
    harness::check<&reports_orders_with_the_relation_in_the_header>(
        "reports_orders_with_the_relation_in_the_header"),
    harness::check<&reports_distances_with_the_difference_and_the_tolerance>(
        "reports_distances_with_the_difference_and_the_tolerance"),
    harness::check<&reports_text_relations_with_both_texts_escaped>(
        "reports_text_relations_with_both_texts_escaped"),
    harness::check<&reports_exceptions_with_the_thrown_type_and_what>(
        "reports_exceptions_with_the_thrown_type_and_what"),
    harness::check<&reports_process_ends_with_the_expected_and_actual_end>(
        "reports_process_ends_with_the_expected_and_actual_end"),
    harness::check<&adds_the_living_contexts_to_each_report>("adds_the_living_contexts_to_each_report"),
    harness::check<&passes_on_relations_distances_texts_and_exceptions_that_hold>(
        "passes_on_relations_distances_texts_and_exceptions_that_hold"),
    harness::check<&non_fatal_forms_report_as_their_fatal_twins_and_return>(
        "non_fatal_forms_report_as_their_fatal_twins_and_return"),
    harness::check<&bounds_renderings_keeping_head_and_tail_whole>(
        "bounds_renderings_keeping_head_and_tail_whole"),
    harness::check<&bounds_huge_operands_and_messages_in_the_report>(
        "bounds_huge_operands_and_messages_in_the_report"),
    harness::check<&reports_the_callers_file_line_and_column>("reports_the_callers_file_line_and_column"),
    harness::check<&ends_the_check_at_the_failed_assertion>("ends_the_check_at_the_failed_assertion"),
    harness::check<&require_returns_the_value_in_place_or_moved_out>(
        "require_returns_the_value_in_place_or_moved_out"),
    harness::check<&assertions_on_several_threads_produce_their_own_reports>(
        "assertions_on_several_threads_produce_their_own_reports"),
    expecting(
        harness::check<&failing_equality_fails_its_check>("failing_equality_fails_its_check"),
        harness::expect_failure("assertion `left == right` failed: seen by the runner\n  left: \"pkg-2\"\n"
                                " right: \"pkg-1\"\n  note: first difference at byte 4")),
    expecting(harness::check<&fails_past_the_kept_failures>("fails_past_the_kept_failures"),
              harness::expect_failure(" right: -1\nnote: 5 more failed assertions not shown")),
    expecting(harness::check<&throws_after_a_non_fatal_failure>("throws_after_a_non_fatal_failure"),
              harness::expect_failure(" right: 2\ncheck threw std::runtime_error: \"late\"")),
    expecting(harness::check<&failing_require_fails_its_check>("failing_require_fails_its_check"),
              harness::expect_failure("required value is absent (null pointer)")),
    harness::check<&an_entry_calls_its_function_and_counts_a_body_that_returns_as_success>(
        "an_entry_calls_its_function_and_counts_a_body_that_returns_as_success"),
    expecting(harness::check<FailingBody{}>("a_body_of_class_type_runs_through_the_runner"),
              harness::expect_failure("a body of class type ran")),
    expecting(harness::check("a_function_registered_by_pointer_runs_through_the_runner", &refuses),
              harness::expect_failure("refused")),
};

} // namespace

// `checks` is passed as an array, so its length goes along without a separate count. What `run`
// returns becomes the exit status of the program.
int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
