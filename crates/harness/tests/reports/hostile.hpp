#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace harness_reports {

using namespace std::string_view_literals;

/// One hostile text and the forms every report must give it, spelt out by hand: what a terminal shows of
/// it on one line and inside captured output, what an assertion shows of it as an operand, what an XML
/// parser and a JSON parser read back.
struct Hostile {
    std::string_view id;
    std::string_view raw;
    /// In a result line, a reason or a message: nothing but printable text and tabs.
    std::string_view line;
    /// In captured output, which keeps its newlines.
    std::string_view block;
    /// As a rendered operand of an equality assertion.
    std::string_view operand;
    /// As an XML parser decodes the JUnit document's text or attribute.
    std::string_view xml;
    /// As a JSON parser decodes the event's string.
    std::string_view json;
};

// X(id, raw) lists the hostile texts once, for the fixture's table; the driver's table of forms below
// must name the same ids in the same order.
#define HARNESS_REPORTS_HOSTILE(X)                                                                           \
    X(markup, "a&b<c>d\"e'f&amp;")                                                                           \
    X(newline, "line1\nline2")                                                                               \
    X(tab, "a\tb")                                                                                           \
    X(return, "a\rb")                                                                                        \
    X(nul, "a\0b")                                                                                           \
    X(escape, "bell\a esc\x1b[2J")                                                                           \
    X(del, "del\x7f")                                                                                        \
    X(c1, "c1\xc2\x9b")                                                                                      \
    X(c1last, "c1last\xc2\x9f")                                                                              \
    X(nbsp, "nbsp\xc2\xa0")                                                                                  \
    X(bidi, "bidi\xe2\x80\xae")                                                                              \
    X(nonchar, "nonchar\xef\xbf\xbe")                                                                        \
    X(overlong, "overlong\xc0\xaf")                                                                          \
    X(surrogate, "surrogate\xed\xa0\x80")                                                                    \
    X(truncated, "truncated\xf0\x9f\x98")                                                                    \
    X(cdata, "cdata]]>end")                                                                                  \
    X(command, "::error::one\n \xc2\xa0::notice::two")                                                       \
    X(legacy_command, "##[error]one\n \xe3\x80\x80##[warning]two")                                           \
    X(utf8, "euro\xe2\x82\xac")

inline constexpr std::array hostile_forms{
    Hostile{.id = "markup",
            .raw = R"(a&b<c>d"e'f&amp;)"sv,
            .line = R"(a&b<c>d"e'f&amp;)"sv,
            .block = R"(a&b<c>d"e'f&amp;)"sv,
            .operand = R"("a&b<c>d\"e'f&amp;")"sv,
            .xml = R"(a&b<c>d"e'f&amp;)"sv,
            .json = R"(a&b<c>d"e'f&amp;)"sv},
    Hostile{.id = "newline",
            .raw = "line1\nline2"sv,
            .line = R"(line1\nline2)"sv,
            .block = "line1\nline2"sv,
            .operand = R"("line1\nline2")"sv,
            .xml = "line1\nline2"sv,
            .json = "line1\nline2"sv},
    Hostile{.id = "tab",
            .raw = "a\tb"sv,
            .line = "a\tb"sv,
            .block = "a\tb"sv,
            .operand = R"("a\tb")"sv,
            .xml = "a\tb"sv,
            .json = "a\tb"sv},
    Hostile{.id = "return",
            .raw = "a\rb"sv,
            .line = R"(a\rb)"sv,
            .block = R"(a\rb)"sv,
            .operand = R"("a\rb")"sv,
            .xml = "a\rb"sv,
            .json = "a\rb"sv},
    Hostile{.id = "nul",
            .raw = "a\0b"sv,
            .line = R"(a\x00b)"sv,
            .block = R"(a\x00b)"sv,
            .operand = R"("a\x00b")"sv,
            .xml = R"(a\x00b)"sv,
            .json = "a\0b"sv},
    Hostile{.id = "escape",
            .raw = "bell\a esc\x1b[2J"sv,
            .line = R"(bell\x07 esc\x1b[2J)"sv,
            .block = R"(bell\x07 esc\x1b[2J)"sv,
            .operand = R"("bell\x07 esc\x1b[2J")"sv,
            .xml = R"(bell\x07 esc\x1b[2J)"sv,
            .json = "bell\a esc\x1b[2J"sv},
    Hostile{.id = "del",
            .raw = "del\x7f"sv,
            .line = R"(del\x7f)"sv,
            .block = R"(del\x7f)"sv,
            .operand = R"("del\x7f")"sv,
            .xml = R"(del\x7f)"sv,
            .json = "del\x7f"sv},
    Hostile{.id = "c1",
            .raw = "c1\xc2\x9b"sv,
            .line = R"(c1\u{9b})"sv,
            .block = R"(c1\u{9b})"sv,
            .operand = R"("c1\u{9b}")"sv,
            .xml = R"(c1\u{9b})"sv,
            .json = "c1\xc2\x9b"sv},
    // The last C1 control is hidden; the no-break space right after it is text.
    Hostile{.id = "c1last",
            .raw = "c1last\xc2\x9f"sv,
            .line = R"(c1last\u{9f})"sv,
            .block = R"(c1last\u{9f})"sv,
            .operand = R"("c1last\u{9f}")"sv,
            .xml = R"(c1last\u{9f})"sv,
            .json = "c1last\xc2\x9f"sv},
    Hostile{.id = "nbsp",
            .raw = "nbsp\xc2\xa0"sv,
            .line = "nbsp\xc2\xa0"sv,
            .block = "nbsp\xc2\xa0"sv,
            .operand = "\"nbsp\xc2\xa0\""sv,
            .xml = "nbsp\xc2\xa0"sv,
            .json = "nbsp\xc2\xa0"sv},
    Hostile{.id = "bidi",
            .raw = "bidi\xe2\x80\xae"sv,
            .line = R"(bidi\u{202e})"sv,
            .block = R"(bidi\u{202e})"sv,
            .operand = R"("bidi\u{202e}")"sv,
            .xml = R"(bidi\u{202e})"sv,
            .json = "bidi\xe2\x80\xae"sv},
    Hostile{.id = "nonchar",
            .raw = "nonchar\xef\xbf\xbe"sv,
            .line = R"(nonchar\u{fffe})"sv,
            .block = R"(nonchar\u{fffe})"sv,
            .operand = R"("nonchar\u{fffe}")"sv,
            .xml = R"(nonchar\u{fffe})"sv,
            .json = "nonchar\xef\xbf\xbe"sv},
    Hostile{.id = "overlong",
            .raw = "overlong\xc0\xaf"sv,
            .line = R"(overlong\xc0\xaf)"sv,
            .block = R"(overlong\xc0\xaf)"sv,
            .operand = R"("overlong\xc0\xaf")"sv,
            .xml = R"(overlong\xc0\xaf)"sv,
            .json = "overlong\xef\xbf\xbd\xef\xbf\xbd"sv},
    Hostile{.id = "surrogate",
            .raw = "surrogate\xed\xa0\x80"sv,
            .line = R"(surrogate\xed\xa0\x80)"sv,
            .block = R"(surrogate\xed\xa0\x80)"sv,
            .operand = R"("surrogate\xed\xa0\x80")"sv,
            .xml = R"(surrogate\xed\xa0\x80)"sv,
            .json = "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"sv},
    Hostile{.id = "truncated",
            .raw = "truncated\xf0\x9f\x98"sv,
            .line = R"(truncated\xf0\x9f\x98)"sv,
            .block = R"(truncated\xf0\x9f\x98)"sv,
            .operand = R"("truncated\xf0\x9f\x98")"sv,
            .xml = R"(truncated\xf0\x9f\x98)"sv,
            .json = "truncated\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"sv},
    Hostile{.id = "cdata",
            .raw = "cdata]]>end"sv,
            .line = "cdata]]>end"sv,
            .block = "cdata]]>end"sv,
            .operand = R"("cdata]]>end")"sv,
            .xml = "cdata]]>end"sv,
            .json = "cdata]]>end"sv},
    // Lines that a CI runner would take as workflow commands, the second after a space and a no-break
    // space, which the runner trims: where a report keeps the newline, each line's first colon is escaped.
    Hostile{.id = "command",
            .raw = "::error::one\n \xc2\xa0::notice::two"sv,
            .line = "::error::one\\n \xc2\xa0::notice::two"sv,
            .block = "\\x3a:error::one\n \xc2\xa0\\x3a:notice::two"sv,
            .operand = "\"::error::one\\n \xc2\xa0::notice::two\""sv,
            .xml = "::error::one\n \xc2\xa0::notice::two"sv,
            .json = "::error::one\n \xc2\xa0::notice::two"sv},
    // The legacy form of a workflow command, `##[name]`, after an ideographic space on the second line.
    Hostile{.id = "legacy_command",
            .raw = "##[error]one\n \xe3\x80\x80##[warning]two"sv,
            .line = "##[error]one\\n \xe3\x80\x80##[warning]two"sv,
            .block = "\\x23#[error]one\n \xe3\x80\x80\\x23#[warning]two"sv,
            .operand = "\"##[error]one\\n \xe3\x80\x80##[warning]two\""sv,
            .xml = "##[error]one\n \xe3\x80\x80##[warning]two"sv,
            .json = "##[error]one\n \xe3\x80\x80##[warning]two"sv},
    Hostile{.id = "utf8",
            .raw = "euro\xe2\x82\xac"sv,
            .line = "euro\xe2\x82\xac"sv,
            .block = "euro\xe2\x82\xac"sv,
            .operand = "\"euro\xe2\x82\xac\""sv,
            .xml = "euro\xe2\x82\xac"sv,
            .json = "euro\xe2\x82\xac"sv},
};

/// The size of the huge texts a check gives in place of a message (its `what()`, its `EntryResult`):
/// far past every bound of a report, and past the 64 MiB an isolated check's record may hold.
inline constexpr std::size_t huge_text_size = 100'000'000;

/// Returns the huge text made of `fill`, its first and last bytes told apart from the rest so that a
/// report shows which ends it kept.
inline std::string huge_text(char fill) {
    std::string text(huge_text_size, fill);
    text.replace(0, 5, "head:");
    text.replace(huge_text_size - 5, 5, ":tail");
    return text;
}

/// An exception that holds its text without a copy: the check that throws it holds the text once.
class HugeError : public std::exception {
public:
    explicit HugeError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace harness_reports
