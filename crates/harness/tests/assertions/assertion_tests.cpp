#include "harness/harness.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <span>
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

constexpr std::string_view this_file = "crates/harness/tests/assertions/assertion_tests.cpp";

constexpr int* null_int = nullptr;

enum class Light : std::uint8_t { Red, Green };

std::ostream& operator<<(std::ostream& out, Light light) {
    return out << (light == Light::Red ? "Red" : "Green");
}

// An unscoped enumeration without its own `operator<<` streams as its underlying value.
enum Plain : std::uint8_t { plain_first = 3 };

struct Noisy {
    friend std::ostream& operator<<(std::ostream& out, const Noisy& /*noisy*/) {
        return out << "line one\nline two \x1b[31mred\x1b[0m";
    }
};

// Streams through a buffer of its own on each thread, with a text that tells the threads apart.
struct Tagged {
    std::size_t id = 0;
    bool operator==(const Tagged&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Tagged& tagged) {
        return out << "tagged " << tagged.id;
    }
};

// The checks below judge the assertions with `harness::fail` and plain comparisons alone, so that a broken
// `assert_eq` cannot make them pass.
void expect_equal_text(std::string_view actual, std::string_view expected, std::string_view what) {
    if (actual != expected) {
        harness::fail(std::string(what) + "\n   got: " + harness::render(actual) +
                      "\n  want: " + harness::render(expected));
    }
}

// Returns the report of the failure that `body` raises, or nothing when it returns normally.
std::optional<std::string> report_of(void (*body)()) {
    const harness::AssertionProbe probe;
    try {
        body();
    } catch (const harness::AssertionFailure& failure) {
        return failure.report();
    }
    return std::nullopt;
}

// Returns the report without its leading `FILE:LINE:COLUMN: `, after checking that the location names this
// file and two positive numbers.
std::string without_location(const std::string& report, std::string_view name) {
    const std::string prefix = std::string(this_file) + ":";
    if (!report.starts_with(prefix)) {
        harness::fail(std::string(name) +
                      ": report does not start with this file: " + harness::render(report));
    }
    std::size_t at = prefix.size();
    for (int field = 0; field < 2; ++field) {
        const std::size_t digits = report.find_first_not_of("0123456789", at);
        if (digits == at || digits == std::string::npos || report[digits] != ':' || report[at] == '0') {
            harness::fail(std::string(name) + ": malformed location in " + harness::render(report));
        }
        at = digits + 1;
    }
    if (report.compare(at, 1, " ") != 0) {
        harness::fail(std::string(name) + ": no space after the location in " + harness::render(report));
    }
    return report.substr(at + 1);
}

struct FailureCase {
    std::string_view name;
    void (*body)();
    std::string_view report;
};

// Runs each case and fails with every case whose report (after the location) differs from the expected one.
void check_failures(std::span<const FailureCase> cases) {
    std::string mismatches;
    for (const FailureCase& c : cases) {
        const std::optional<std::string> report = report_of(c.body);
        if (!report) {
            mismatches += "\n" + std::string(c.name) + ": passed, expected a failure";
            continue;
        }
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

struct RenderCase {
    std::string_view name;
    std::string (*rendered)();
    std::string_view expected;
};

void check_renderings(std::span<const RenderCase> cases) {
    std::string mismatches;
    for (const RenderCase& c : cases) {
        if (const std::string got = c.rendered(); got != c.expected) {
            mismatches += "\n" + std::string(c.name) + ": got " + got + ", want " + std::string(c.expected);
        }
    }
    if (!mismatches.empty()) {
        harness::fail("unexpected renderings:" + mismatches);
    }
}

constexpr std::array scalar_renderings = {
    RenderCase{"true", [] { return harness::render(true); }, "true"},
    RenderCase{"false", [] { return harness::render(false); }, "false"},
    RenderCase{"negative int", [] { return harness::render(-42); }, "-42"},
    RenderCase{"largest uint64", [] { return harness::render(std::numeric_limits<std::uint64_t>::max()); },
               "18446744073709551615"},
    RenderCase{"smallest int64", [] { return harness::render(std::numeric_limits<std::int64_t>::min()); },
               "-9223372036854775808"},
    RenderCase{"int8 as number", [] { return harness::render(std::int8_t{-7}); }, "-7"},
    RenderCase{"uint8 as number", [] { return harness::render(std::uint8_t{200}); }, "200"},
    RenderCase{"whole double", [] { return harness::render(2.0); }, "2.0"},
    RenderCase{"fraction", [] { return harness::render(0.1); }, "0.1"},
    RenderCase{"float keeps its precision", [] { return harness::render(0.1F); }, "0.1"},
    RenderCase{"large double", [] { return harness::render(1e300); }, "1e+300"},
    RenderCase{"negative zero", [] { return harness::render(-0.0); }, "-0.0"},
    RenderCase{"infinity", [] { return harness::render(-std::numeric_limits<double>::infinity()); }, "-inf"},
    RenderCase{"nan", [] { return harness::render(std::numeric_limits<double>::quiet_NaN()); }, "nan"},
    RenderCase{"letter", [] { return harness::render('a'); }, "'a'"},
    RenderCase{"single quote", [] { return harness::render('\''); }, R"('\'')"},
    RenderCase{"double quote in a char", [] { return harness::render('"'); }, R"('"')"},
    RenderCase{"backslash char", [] { return harness::render('\\'); }, R"('\\')"},
    RenderCase{"newline char", [] { return harness::render('\n'); }, R"('\n')"},
    RenderCase{"escape char", [] { return harness::render('\x1b'); }, R"('\x1b')"},
    RenderCase{"nul char", [] { return harness::render('\0'); }, R"('\x00')"},
    RenderCase{"non-ascii byte char", [] { return harness::render(static_cast<char>(0xe9)); }, R"('\xe9')"},
    RenderCase{"wide letter", [] { return harness::render(U'\u00e9'); }, "'\u00e9'"},
    RenderCase{"wide emoji", [] { return harness::render(U'\U0001f600'); }, "'\U0001f600'"},
    RenderCase{"wide c1 control", [] { return harness::render(U'\u0085'); }, R"('\u{85}')"},
    RenderCase{"wide surrogate", [] { return harness::render(static_cast<char32_t>(0xd800)); },
               R"('\u{d800}')"},
    RenderCase{"nullopt", [] { return harness::render(std::nullopt); }, "std::nullopt"},
    RenderCase{"nullptr", [] { return harness::render(nullptr); }, "nullptr"},
    RenderCase{"null pointer", [] { return harness::render(static_cast<const int*>(nullptr)); }, "nullptr"},
    RenderCase{"null char pointer", [] { return harness::render(static_cast<const char*>(nullptr)); },
               "nullptr"},
    RenderCase{"enum through operator<<", [] { return harness::render(Light::Green); }, "Green"},
    RenderCase{"unscoped enum as number", [] { return harness::render(plain_first); }, "3"},
    RenderCase{"streamed control bytes escaped", [] { return harness::render(Noisy{}); },
               R"(line one\nline two \x1b[31mred\x1b[0m)"},
};

constexpr std::array text_renderings = {
    RenderCase{"plain", [] { return harness::render("Hoodie"s); }, R"("Hoodie")"},
    RenderCase{"empty", [] { return harness::render(""s); }, R"("")"},
    RenderCase{"double quote", [] { return harness::render("say \"hi\""sv); }, R"("say \"hi\"")"},
    RenderCase{"single quote kept", [] { return harness::render("it's"); }, R"("it's")"},
    RenderCase{"backslash", [] { return harness::render(R"(C:\dir)"s); }, R"("C:\\dir")"},
    RenderCase{"newline tab return", [] { return harness::render("a\nb\tc\rd"s); }, R"("a\nb\tc\rd")"},
    RenderCase{"escape sequence", [] { return harness::render("\x1b[2J"s); }, R"("\x1b[2J")"},
    RenderCase{"nul inside", [] { return harness::render("a\0b"s); }, R"("a\x00b")"},
    RenderCase{"other control bytes", [] { return harness::render("\x01\x1f"s); }, R"("\x01\x1f")"},
    RenderCase{"delete", [] { return harness::render("\x7f"s); }, R"("\x7f")"},
    RenderCase{"invalid byte", [] { return harness::render("a\xff"s); }, R"("a\xff")"},
    RenderCase{"stray continuation", [] { return harness::render("\x80z"s); }, R"("\x80z")"},
    RenderCase{"truncated sequence", [] { return harness::render("\xe2\x82"s); }, R"("\xe2\x82")"},
    RenderCase{"overlong slash", [] { return harness::render("\xc0\xaf"s); }, R"("\xc0\xaf")"},
    RenderCase{"surrogate", [] { return harness::render("\xed\xa0\x80"s); }, R"("\xed\xa0\x80")"},
    RenderCase{"past the last code point", [] { return harness::render("\xf4\x90\x80\x80"s); },
               R"("\xf4\x90\x80\x80")"},
    RenderCase{"two byte kept", [] { return harness::render("caf\u00e9"s); }, "\"caf\u00e9\""},
    RenderCase{"three byte kept", [] { return harness::render("\u20ac 5"s); }, "\"\u20ac 5\""},
    RenderCase{"four byte kept", [] { return harness::render("\U0001f600"s); }, "\"\U0001f600\""},
    RenderCase{"c1 control escaped", [] { return harness::render("\u009b"s); }, R"("\u{9b}")"},
    RenderCase{"char pointer", [] { return harness::render(static_cast<const char*>("r-1")); }, R"("r-1")"},
    RenderCase{"unterminated char array",
               [] {
                   const char raw[3] = {'a', 'b', 'c'};
                   return harness::render(raw);
               },
               R"("abc")"},
    RenderCase{"literal with a null inside", [] { return harness::render("pkg\0-2"); }, R"("pkg\x00-2")"},
    RenderCase{"array holding a shorter text shows its trailing nulls",
               [] {
                   const char buffer[6] = "abc";
                   return harness::render(buffer);
               },
               R"("abc\x00\x00")"},
    RenderCase{"char16_t literal with a null inside", [] { return harness::render(u"a\0b"); }, R"("a\x00b")"},
    RenderCase{"utf-8 string of char8_t", [] { return harness::render(std::u8string(u8"caf\u00e9\n")); },
               "\"caf\u00e9\\n\""},
    RenderCase{"char8_t literal", [] { return harness::render(u8"\U0001f600 \x1b"); },
               "\"\U0001f600 \\x1b\""},
    RenderCase{"invalid char8_t units",
               [] {
                   return harness::render(std::u8string{char8_t{0xff}, u8'a'});
               },
               R"("\xffa")"},
    RenderCase{"null char8_t pointer", [] { return harness::render(static_cast<const char8_t*>(nullptr)); },
               "nullptr"},
    RenderCase{"char16_t with a surrogate pair",
               [] { return harness::render(std::u16string(u"\u20ac\U0001f600\t")); },
               "\"\u20ac\U0001f600\\t\""},
    RenderCase{"char16_t lone surrogates",
               [] {
                   return harness::render(std::u16string{char16_t{0xdc00}, u'a', char16_t{0xd800}});
               },
               R"("\u{dc00}a\u{d800}")"},
    RenderCase{"char32_t past the last code point",
               [] {
                   return harness::render(std::u32string{U'\u00e9', char32_t{0x110000}, U'"'});
               },
               "\"\u00e9\\u{110000}\\\"\""},
    RenderCase{"wide string", [] { return harness::render(std::wstring(L"w\u00e9\x1b\u009b\U0001f600")); },
               "\"w\u00e9\\x1b\\u{9b}\U0001f600\""},
    RenderCase{"wide literal", [] { return harness::render(L"id"); }, R"("id")"},
};

constexpr std::array composite_renderings = {
    RenderCase{"absent optional", [] { return harness::render(std::optional<std::string>()); },
               "std::nullopt"},
    RenderCase{"present empty optional", [] { return harness::render(std::optional<std::string>("")); },
               R"(some(""))"},
    RenderCase{"present optional", [] { return harness::render(std::optional<std::string>("In Transit")); },
               R"(some("In Transit"))"},
    RenderCase{"optional holding absent optional",
               [] { return harness::render(std::optional<std::optional<int>>(std::in_place)); },
               "some(std::nullopt)"},
    RenderCase{"list of texts",
               [] {
                   return harness::render(std::vector<std::string>{"Hoodie", "Poster"});
               },
               R"(["Hoodie", "Poster"])"},
    RenderCase{"empty list", [] { return harness::render(std::vector<int>{}); }, "[]"},
    RenderCase{"nested lists",
               [] {
                   return harness::render(std::vector<std::vector<int>>{{1}, {}, {2, 3}});
               },
               "[[1], [], [2, 3]]"},
    RenderCase{"array",
               [] {
                   return harness::render(std::array{'x', '\n'});
               },
               R"(['x', '\n'])"},
    RenderCase{"pair",
               [] {
                   return harness::render(std::pair{"pkg-1"s, 2});
               },
               R"(("pkg-1", 2))"},
    RenderCase{"tuple",
               [] {
                   return harness::render(std::tuple{1, true, std::optional<int>()});
               },
               "(1, true, std::nullopt)"},
    RenderCase{"empty tuple", [] { return harness::render(std::tuple<>{}); }, "()"},
    RenderCase{"map",
               [] {
                   return harness::render(std::map<std::string, int>{{"a", 1}, {"b", 2}});
               },
               R"([("a", 1), ("b", 2)])"},
    RenderCase{"list of enums",
               [] {
                   return harness::render(std::vector{Light::Red, Light::Green});
               },
               "[Red, Green]"},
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
    int value = 0;
    const std::string rendered = harness::render(&value);
    if (!rendered.starts_with("0x") || rendered.size() <= 2 ||
        rendered.find_first_not_of("0123456789abcdef", 2) != std::string::npos) {
        harness::fail("not a hexadecimal address: " + rendered);
    }
}

constexpr std::array integer_failures = {
    FailureCase{"count with message",
                [] { harness::assert_eq(std::size_t{2}, 1, "exactly one save_note call"); },
                "assertion `left == right` failed: exactly one save_note call\n  left: 2\n right: 1"},
    FailureCase{"no message", [] { harness::assert_eq(3, 4); },
                "assertion `left == right` failed\n  left: 3\n right: 4"},
    // Converted to unsigned, -1 would equal the largest unsigned value.
    FailureCase{"minus one against largest unsigned",
                [] { harness::assert_eq(-1, std::numeric_limits<unsigned>::max()); },
                "assertion `left == right` failed\n  left: -1\n right: 4294967295"},
    FailureCase{"unsigned left, negative right",
                [] { harness::assert_eq(std::uint64_t{1}, std::int8_t{-1}); },
                "assertion `left == right` failed\n  left: 1\n right: -1"},
    FailureCase{"booleans", [] { harness::assert_eq(true, false, "panel_flag"); },
                "assertion `left == right` failed: panel_flag\n  left: true\n right: false"},
    FailureCase{"enums through operator<<",
                [] { harness::assert_eq(Light::Red, Light::Green, "state should be Green"); },
                "assertion `left == right` failed: state should be Green\n  left: Red\n right: Green"},
    FailureCase{"doubles", [] { harness::assert_eq(1.0, 1.5); },
                "assertion `left == right` failed\n  left: 1.0\n right: 1.5"},
};

constexpr std::array text_failures = {
    FailureCase{"first difference",
                [] { harness::assert_eq("pkg-2"s, "pkg-1", "correct package_id forwarded"); },
                "assertion `left == right` failed: correct package_id forwarded\n  left: \"pkg-2\"\n"
                " right: \"pkg-1\"\n  note: first difference at byte 4"},
    FailureCase{"difference at the first byte", [] { harness::assert_eq("Pkg-1"sv, "pkg-1"sv); },
                "assertion `left == right` failed\n  left: \"Pkg-1\"\n right: \"pkg-1\"\n"
                "  note: first difference at byte 0"},
    FailureCase{
        "left is a prefix", [] { harness::assert_eq("Important"s, "Important delivery note"s); },
        "assertion `left == right` failed\n  left: \"Important\"\n right: \"Important delivery note\"\n"
        "  note: left has 9 bytes, right has 23; left is a prefix of right"},
    FailureCase{"right is a prefix", [] { harness::assert_eq(" r-1"sv, " "); },
                "assertion `left == right` failed\n  left: \" r-1\"\n right: \" \"\n"
                "  note: left has 4 bytes, right has 1; right is a prefix of left"},
    FailureCase{"lengths and difference", [] { harness::assert_eq("abc"s, "aXcd"s); },
                "assertion `left == right` failed\n  left: \"abc\"\n right: \"aXcd\"\n"
                "  note: left has 3 bytes, right has 4; first difference at byte 1"},
    FailureCase{"empty against one byte", [] { harness::assert_eq(""s, "x"); },
                "assertion `left == right` failed\n  left: \"\"\n right: \"x\"\n"
                "  note: left has 0 bytes, right has 1; left is a prefix of right"},
    FailureCase{"escaped operands", [] { harness::assert_eq("a\"\\\n\x1b\xff\u00e9"s, "a"); },
                "assertion `left == right` failed\n  left: \"a\\\"\\\\\\n\\x1b\\xff\u00e9\"\n right: \"a\"\n"
                "  note: left has 8 bytes, right has 1; right is a prefix of left"},
    FailureCase{"char pointers compared as texts",
                [] {
                    const char left[] = "r-1";
                    harness::assert_eq(static_cast<const char*>(left), "r-2");
                },
                "assertion `left == right` failed\n  left: \"r-1\"\n right: \"r-2\"\n"
                "  note: first difference at byte 2"},
    FailureCase{"null char pointer against text",
                [] { harness::assert_eq(static_cast<const char*>(nullptr), ""); },
                "assertion `left == right` failed\n  left: nullptr\n right: \"\""},
    FailureCase{"literal compared past its null", [] { harness::assert_eq("pkg"s, "pkg\0-2"); },
                "assertion `left == right` failed\n  left: \"pkg\"\n right: \"pkg\\x00-2\"\n"
                "  note: left has 3 bytes, right has 6; left is a prefix of right"},
    FailureCase{"two literals that differ past a null", [] { harness::assert_eq("a\0b", "a\0c"); },
                "assertion `left == right` failed\n  left: \"a\\x00b\"\n right: \"a\\x00c\"\n"
                "  note: first difference at byte 2"},
    FailureCase{"characters", [] { harness::assert_eq('a', '\t'); },
                "assertion `left == right` failed\n  left: 'a'\n right: '\\t'"},
};

constexpr std::array optional_failures = {
    FailureCase{"absent against present",
                [] {
                    harness::assert_eq(std::optional<std::string>(), std::optional<std::string>("2026-02-15"),
                                       "last shipment date present");
                },
                "assertion `left == right` failed: last shipment date present\n  left: std::nullopt\n"
                " right: some(\"2026-02-15\")"},
    FailureCase{"present empty against absent",
                [] {
                    harness::assert_eq(std::optional<std::string>(""), std::nullopt,
                                       "no error after successful save");
                },
                "assertion `left == right` failed: no error after successful save\n  left: some(\"\")\n"
                " right: std::nullopt"},
    FailureCase{
        "both present, texts differ",
        [] {
            harness::assert_eq(std::optional<std::string>("In transit"),
                               std::optional<std::string>("In Transit"));
        },
        "assertion `left == right` failed\n  left: some(\"In transit\")\n right: some(\"In Transit\")\n"
        "  note: first difference at byte 3"},
    FailureCase{"present against plain text",
                [] { harness::assert_eq(std::optional<std::string>("2026-02"), "2026-02-15"); },
                "assertion `left == right` failed\n  left: some(\"2026-02\")\n right: \"2026-02-15\"\n"
                "  note: left has 7 bytes, right has 10; left is a prefix of right"},
};

constexpr std::array list_failures = {
    FailureCase{
        "order matters",
        [] {
            harness::assert_eq(std::vector<std::string>{"Poster", "Hoodie"},
                               std::vector<std::string>{"Hoodie", "Poster"}, "all items in possession");
        },
        "assertion `left == right` failed: all items in possession\n  left: [\"Poster\", \"Hoodie\"]\n"
        " right: [\"Hoodie\", \"Poster\"]\n  note: first difference at index 0"},
    FailureCase{"lengths and index",
                [] {
                    harness::assert_eq(std::vector<std::string>{"Hoodie", "Cap"},
                                       std::vector<std::string>{"Hoodie", "Poster", "Mug"});
                },
                "assertion `left == right` failed\n  left: [\"Hoodie\", \"Cap\"]\n"
                " right: [\"Hoodie\", \"Poster\", \"Mug\"]\n"
                "  note: left has 2 elements, right has 3; first difference at index 1"},
    FailureCase{"left is a prefix",
                [] {
                    harness::assert_eq(std::vector<std::string>{"Hoodie"},
                                       std::vector<std::string>{"Hoodie", "Poster"});
                },
                "assertion `left == right` failed\n  left: [\"Hoodie\"]\n right: [\"Hoodie\", \"Poster\"]\n"
                "  note: left has 1 element, right has 2; left is a prefix of right"},
    FailureCase{"right is empty", [] { harness::assert_eq(std::vector<int>{7}, std::vector<int>{}); },
                "assertion `left == right` failed\n  left: [7]\n right: []\n"
                "  note: left has 1 element, right has 0; right is a prefix of left"},
    FailureCase{"last index of equal lengths",
                [] {
                    harness::assert_eq(std::array{1, 2, 3}, std::array{1, 2, 4});
                },
                "assertion `left == right` failed\n  left: [1, 2, 3]\n right: [1, 2, 4]\n"
                "  note: first difference at index 2"},
    FailureCase{
        "lists of different element types compared element by element",
        [] {
            harness::assert_eq(std::vector{0, -1}, std::array{0U, std::numeric_limits<unsigned>::max()});
        },
        "assertion `left == right` failed\n  left: [0, -1]\n right: [0, 4294967295]\n"
        "  note: first difference at index 1"},
    FailureCase{
        "pairs",
        [] {
            harness::assert_eq(std::pair{"pkg-1"s, "note"s}, std::pair{"pkg-1"s, "Note"s});
        },
        "assertion `left == right` failed\n  left: (\"pkg-1\", \"note\")\n right: (\"pkg-1\", \"Note\")"},
};

constexpr std::array other_failures = {
    FailureCase{"assert_true with message",
                [] { harness::assert_true(false, "SaveNote dispatch should succeed"); },
                "assertion failed: SaveNote dispatch should succeed"},
    FailureCase{"assert_true without message", [] { harness::assert_true(false, ""); }, "assertion failed"},
    FailureCase{"fail with message", [] { harness::fail("save_note_calls read while being written"); },
                "save_note_calls read while being written"},
    FailureCase{"fail without message", [] { harness::fail(""); }, "check failed"},
    FailureCase{"require empty optional lvalue",
                [] {
                    std::optional<int> absent;
                    static_cast<void>(harness::require(absent));
                },
                "required value is absent (empty optional)"},
    FailureCase{"require empty optional rvalue",
                [] { static_cast<void>(harness::require(std::optional<std::string>())); },
                "required value is absent (empty optional)"},
    FailureCase{"require null pointer",
                [] {
                    const int* absent = nullptr;
                    static_cast<void>(harness::require(absent));
                },
                "required value is absent (null pointer)"},
    FailureCase{"require expected holding a text error",
                [] {
                    static_cast<void>(
                        harness::require(std::expected<int, std::string>(std::unexpected("server said no"))));
                },
                "required value is absent (error: \"server said no\")"},
    FailureCase{"require lvalue expected holding an enum error",
                [] {
                    const std::expected<std::string, Light> refused = std::unexpected(Light::Red);
                    static_cast<void>(harness::require(refused));
                },
                "required value is absent (error: Red)"},
    FailureCase{"require expected of void holding an error",
                [] {
                    const std::expected<void, std::string> refused = std::unexpected("conflict\n");
                    harness::require(refused);
                },
                "required value is absent (error: \"conflict\\n\")"},
    FailureCase{"require null smart pointer",
                [] {
                    const std::unique_ptr<int> absent;
                    static_cast<void>(harness::require(absent));
                },
                "required value is absent (null pointer)"},
};

constexpr std::array equal_values = {
    PassingCase{"signed and unsigned", [] { harness::assert_eq(std::size_t{4}, 4); }},
    PassingCase{"negative int8 and int64", [] { harness::assert_eq(std::int8_t{-1}, std::int64_t{-1}); }},
    PassingCase{"string and literal", [] { harness::assert_eq("r-1"s, "r-1"); }},
    PassingCase{"view and string", [] { harness::assert_eq("r-1"sv, "r-1"s); }},
    PassingCase{"char pointers at different addresses",
                [] {
                    const char left[] = "pkg-1";
                    const std::string right = "pkg-1";
                    harness::assert_eq(static_cast<const char*>(left), right.c_str());
                }},
    PassingCase{"two null char pointers",
                [] { harness::assert_eq(static_cast<const char*>(nullptr), static_cast<char*>(nullptr)); }},
    PassingCase{"absent optionals", [] { harness::assert_eq(std::optional<std::string>(), std::nullopt); }},
    PassingCase{"present optionals",
                [] { harness::assert_eq(std::optional<std::string>("x"), std::optional<std::string>("x")); }},
    PassingCase{"lists",
                [] { harness::assert_eq(std::vector<std::string>{"a"}, std::vector<std::string>{"a"}); }},
    PassingCase{
        "list of strings and array of literals",
        [] {
            harness::assert_eq(std::vector<std::string>{"Hoodie", "Poster"}, std::array{"Hoodie", "Poster"});
        }},
    PassingCase{"enums", [] { harness::assert_eq(Light::Red, Light::Red); }},
    PassingCase{"literals with equal texts past a null", [] { harness::assert_eq("a\0b"s, "a\0b"); }},
    PassingCase{"unterminated array and its text",
                [] {
                    const char raw[2] = {'o', 'k'};
                    harness::assert_eq(raw, "ok"sv);
                }},
    PassingCase{"expected of void without an error",
                [] { harness::require(std::expected<void, std::string>()); }},
    PassingCase{"true condition", [] { harness::assert_true(true, "holds"); }},
};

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

void reports_the_callers_file_line_and_column() {
    // Each call sits on the line after the one whose number is taken. GCC places the location of a call at
    // its opening parenthesis, which gives the columns below.
    const std::uint_least32_t eq_line = std::source_location::current().line() + 1;
    const auto eq = report_of([] { harness::assert_eq(1, 2); });
    const std::uint_least32_t truth_line = std::source_location::current().line() + 1;
    const auto truth = report_of([] { harness::assert_true(false, "m"); });
    const std::uint_least32_t fail_line = std::source_location::current().line() + 1;
    const auto failed = report_of([] { harness::fail("m"); });
    const std::uint_least32_t require_line = std::source_location::current().line() + 1;
    const auto absent = report_of([] { static_cast<void>(harness::require(null_int)); });
    const std::array located = {
        std::tuple{"assert_eq", &eq, eq_line, 54},
        std::tuple{"assert_true", &truth, truth_line, 59},
        std::tuple{"fail", &failed, fail_line, 53},
        std::tuple{"require", &absent, require_line, 74},
    };
    for (const auto& [name, report, line, column] : located) {
        if (!*report) {
            harness::fail(std::string(name) + ": passed, expected a failure");
        }
        const std::string expected =
            std::string(this_file) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
        expect_equal_text((*report)->substr(0, expected.size()), expected, name);
    }
}

void ends_the_check_at_the_failed_assertion() {
    const std::optional<std::string> report = report_of([] {
        harness::assert_eq(1, 2, "the first assertion");
        harness::fail("the statement after a failed assertion ran");
    });
    if (!report || report->find("the first assertion") == std::string::npos) {
        harness::fail("the check went on after its failed assertion: " + harness::render(report));
    }
}

void require_returns_the_value_in_place_or_moved_out() {
    std::optional<std::string> held("r-1");
    std::string& in_place = harness::require(held);
    if (&in_place != &*held) {
        harness::fail("require on an lvalue optional did not return a reference to its value");
    }
    const std::optional<std::string>& read_only = held;
    static_assert(std::is_same_v<decltype(harness::require(read_only)), const std::string&>);

    static_assert(std::is_same_v<decltype(harness::require(std::optional<std::string>())), std::string>);
    std::optional<std::string> temporary("a text long enough to live on the heap");
    const std::string moved = harness::require(std::move(temporary));
    expect_equal_text(moved, "a text long enough to live on the heap",
                      "value moved out of an rvalue optional");

    int target = 5;
    std::optional<std::reference_wrapper<int>> view(target);
    int& referent = harness::require(std::move(view));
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
    expect_equal_text(harness::require(std::move(temporary_result)),
                      "a result long enough to live on the heap", "value moved out of an rvalue expected");

    const int* pointer = &target;
    const int& pointee = harness::require(pointer);
    if (&pointee != &target) {
        harness::fail("require on a pointer did not return its pointee");
    }

    const auto owner = std::make_unique<std::string>("Hoodie");
    const std::string& owned = harness::require(owner);
    if (&owned != owner.get()) {
        harness::fail("require on a smart pointer did not return its pointee");
    }
}

void assertions_on_several_threads_produce_their_own_reports() {
    constexpr std::size_t thread_count = 8;
    constexpr int rounds = 200;
    std::array<std::string, thread_count> mismatches;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([t, &mismatches] {
            const harness::AssertionProbe probe;
            const std::string own = "thread " + std::to_string(t);
            const std::string expected = "assertion `left == right` failed: " + own + "\n  left: [(some(\"" +
                                         own + "\"), tagged " + std::to_string(t) +
                                         ")]\n right: []\n  note: left has 1 element, right has 0; right is "
                                         "a prefix of left";
            using Entry = std::pair<std::optional<std::string>, Tagged>;
            for (int round = 0; round < rounds; ++round) {
                try {
                    harness::assert_eq(std::vector{Entry{own, Tagged{t}}}, std::vector<Entry>{}, own);
                    mismatches[t] = own + ": passed";
                    return;
                } catch (const harness::AssertionFailure& failure) {
                    const std::string& report = failure.report();
                    if (const std::size_t body = report.find(": assertion");
                        body == std::string::npos || report.substr(body + 2) != expected) {
                        mismatches[t] = own + ": " + report;
                        return;
                    }
                }
            }
        });
    }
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

int body_calls = 0;

void counts_a_call() {
    ++body_calls;
}

harness::EntryResult refuses() {
    return std::unexpected(std::string("refused"));
}

// A body of class type converts to no function pointer, so its entry is a function made for it.
struct CountingBody {
    void operator()() const { ++body_calls; }
};

struct FailingBody {
    void operator()() const { harness::fail("a body of class type ran"); }
};

struct EntryCase {
    std::string_view name;
    harness::Entry entry;
    int calls;
    std::optional<std::string_view> error = std::nullopt;
};

constexpr std::array entry_cases = {
    EntryCase{.name = "entry of a function", .entry = harness::entry<&counts_a_call>, .calls = 1},
    EntryCase{.name = "function pointer", .entry = &counts_a_call, .calls = 1},
    EntryCase{.name = "lambda", .entry = harness::entry<[] { body_calls += 2; }>, .calls = 2},
    EntryCase{.name = "body of class type", .entry = harness::entry<CountingBody{}>, .calls = 1},
    EntryCase{.name = "function returning a failure", .entry = &refuses, .calls = 0, .error = "refused"},
    EntryCase{.name = "check with a function pointer",
              .entry = harness::check("counts_a_call", &counts_a_call).entry,
              .calls = 1},
};

void an_entry_calls_its_function_and_counts_a_body_that_returns_as_success() {
    std::string mismatches;
    for (const EntryCase& c : entry_cases) {
        body_calls = 0;
        const harness::EntryResult result = c.entry();
        const std::optional<std::string_view> error =
            result ? std::nullopt : std::optional<std::string_view>(result.error());
        if (body_calls != c.calls || error != c.error) {
            mismatches += "\n" + std::string(c.name) + ": " + std::to_string(body_calls) + " calls, " +
                          harness::render(error);
        }
        if (c.entry == nullptr) {
            mismatches += "\n" + std::string(c.name) + ": compares equal to nullptr";
        }
    }
    constexpr harness::Entry empty;
    constexpr harness::Entry spelt_empty = nullptr;
    if (!(empty == nullptr) || !(spelt_empty == nullptr) || static_cast<bool>(empty)) {
        mismatches += "\nthe empty entry does not compare equal to nullptr";
    }
    if (!mismatches.empty()) {
        harness::fail("entries ran wrong:" + mismatches);
    }
}

void failing_equality_fails_its_check() {
    harness::assert_eq("pkg-2"s, "pkg-1"s, "seen by the runner");
}

void failing_require_fails_its_check() {
    static_cast<void>(harness::require(static_cast<int*>(nullptr)));
}

constexpr harness::Check expecting(harness::Check check, harness::ExpectedFailure expected) {
    check.expected_failure = expected;
    return check;
}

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

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
