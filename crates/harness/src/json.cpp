/*
 * Writes a check run, or a list of checks, as JSON with one object per line. `JsonReporter` turns
 * each event of a run into a `JsonLine`, whose chained calls append members in call order, and
 * hands the finished line to the console in one write. Strings, keys included, pass through
 * `json_string`, which escapes them and replaces invalid UTF-8, so captured output with arbitrary
 * bytes still gives a valid JSON string. Numbers and booleans go in unquoted.
 */
#include "json.hpp"

#include "report.hpp"

#include <array>

namespace harness::detail {

namespace {

// The escape is spelled out as six ASCII characters; it is appended as it stands, since escaping
// it again would double the backslash.
constexpr std::string_view replacement = "\\ufffd";
constexpr int seconds_decimals = 6;

/// Returns the length of the valid UTF-8 sequence at the start of `text`, or zero when there is none.
std::size_t utf8_sequence_length(std::string_view text) noexcept {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    // The index is tested first, so a sequence cut off by the end of the text counts as invalid
    // and is not read past.
    const auto continuation = [&](std::size_t index, unsigned char low, unsigned char high) {
        return index < text.size() && byte(index) >= low && byte(index) <= high;
    };
    constexpr unsigned char low = 0x80;
    constexpr unsigned char high = 0xbf;
    // Needs a non-empty `text`; the loop in `json_string` ensures that.
    const unsigned char lead = byte(0);
    // Leads start at 0xc2 because 0xc0 and 0xc1 could begin nothing but overlong forms. Those two,
    // lone continuation bytes and leads above 0xf4 fall through to the final zero.
    if (lead >= 0xc2 && lead <= 0xdf) {
        return continuation(1, low, high) ? 2 : 0;
    }
    if (lead >= 0xe0 && lead <= 0xef) {
        // Overlong forms and the UTF-16 surrogates are not valid UTF-8.
        const unsigned char second_low = lead == 0xe0 ? 0xa0 : low;
        const unsigned char second_high = lead == 0xed ? 0x9f : high;
        return continuation(1, second_low, second_high) && continuation(2, low, high) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After 0xf0 a second byte below 0x90 would be an overlong form; after 0xf4 one above 0x8f
        // would pass U+10FFFF, the last code point.
        const unsigned char second_low = lead == 0xf0 ? 0x90 : low;
        const unsigned char second_high = lead == 0xf4 ? 0x8f : high;
        return continuation(1, second_low, second_high) && continuation(2, low, high) &&
                       continuation(3, low, high)
                   ? 4
                   : 0;
    }
    return 0;
}

void append_control_escape(std::string& out, unsigned char byte) {
    constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    constexpr unsigned nibble = 4;
    constexpr unsigned mask = 0xf;
    out += "\\u00";
    out += hex[(byte >> nibble) & mask];
    out += hex[byte & mask];
}

std::string_view kind_name(Kind kind) {
    switch (kind) {
    case Kind::Unit:
        return "unit";
    case Kind::Integration:
        return "integration";
    }
    // Reached when `kind` holds a value that is none of the cases above.
    return "unknown";
}

// Keeps no state between events: each method builds its own line from its arguments, and the
// totals come from the tally at the end.
class JsonReporter final : public Reporter {
public:
    JsonReporter(const ReportStyle& style, const Console& console) noexcept
        : style_(style), console_(console) {}

    void suite_started(const SuiteStart& start) override {
        JsonLine line;
        line.text("type", "suite").text("event", "started").number("test_count", start.count);
        // The key is left out when the run has no shuffle seed, so a reader must not expect it.
        if (start.shuffle_seed) {
            line.number("shuffle_seed", *start.shuffle_seed);
        }
        console_.write_out(line.line());
    }

    void check_started(const Check& check) override {
        console_.write_out(
            JsonLine().text("type", "test").text("event", "started").text("name", check.name).line());
    }

    void check_finished(const CheckResult& result) override {
        JsonLine line;
        line.text("type", "test");
        switch (result.verdict) {
        case Verdict::Passed:
            line.text("event", "ok").text("name", result.check->name);
            line.raw_number("exec_time", seconds(result.duration, seconds_decimals));
            // A passing check's output appears if the style asks for it and there is some, whereas
            // a failed check gets `stdout` and `report` even when they are empty.
            if (style_.show_output && !result.output.empty()) {
                line.text("stdout", result.output);
            }
            break;
        case Verdict::Failed:
            line.text("event", "failed").text("name", result.check->name);
            line.raw_number("exec_time", seconds(result.duration, seconds_decimals));
            line.text("stdout", result.output).text("report", result.report);
            break;
        case Verdict::Ignored:
            line.text("event", "ignored").text("name", result.check->name);
            // A missing reason and an empty one both leave the key out.
            if (const auto& reason = result.check->ignore_reason; reason && !reason->empty()) {
                line.text("reason", *reason);
            }
            break;
        }
        console_.write_out(line.line());
    }

    void suite_finished(std::span<const CheckResult> /*results*/, const Tally& tally) override {
        // The event follows `succeeded(tally)`, and the result list is not looked at. `measured`
        // is a constant 0.
        console_.write_out(JsonLine()
                               .text("type", "suite")
                               .text("event", succeeded(tally) ? "ok" : "failed")
                               .number("passed", tally.passed)
                               .number("failed", tally.failed)
                               .number("ignored", tally.ignored)
                               .number("measured", 0)
                               .number("filtered_out", tally.filtered_out)
                               .raw_number("exec_time", seconds(tally.duration, seconds_decimals))
                               .line());
    }

private:
    ReportStyle style_;
    // Held by reference, so the console must outlive the reporter; the style is a copy.
    const Console& console_;
};

} // namespace

// Returns `text` as a quoted JSON string. Each pass of the loop removes at least one byte, so it
// ends on any input.
std::string json_string(std::string_view text) {
    std::string out;
    // Room for the two quotes and the text unescaped; escapes may make the string grow further.
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        constexpr unsigned char first_non_ascii = 0x80;
        constexpr unsigned char first_printable = 0x20;
        constexpr unsigned char del = 0x7f;
        if (byte >= first_non_ascii) {
            // A valid sequence is copied whole, while an invalid one loses one byte at a time. For
            // the bytes e2 82 41, e2 lacks its third byte and 82 cannot lead, so each becomes a
            // replacement, and 41 is then kept as `A`.
            if (const std::size_t length = utf8_sequence_length(text); length > 0) {
                out += text.substr(0, length);
                text.remove_prefix(length);
            } else {
                out += replacement;
                text.remove_prefix(1);
            }
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // JSON demands escapes for bytes below 0x20; 0x7f is escaped as well, though JSON
            // would allow it raw.
            if (byte < first_printable || byte == del) {
                append_control_escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        // Shared by the ASCII cases, which use up one byte each; the branch for higher bytes has
        // removed its own and continued.
        text.remove_prefix(1);
    }
    out += '"';
    return out;
}

// A comma goes in once `text_` holds more than its first character, that is, from the second
// member on. Repeated names are not detected.
void JsonLine::key(std::string_view name) {
    if (text_.size() > 1) {
        text_ += ',';
    }
    text_ += json_string(name);
    text_ += ':';
}

JsonLine& JsonLine::text(std::string_view key_name, std::string_view value) {
    key(key_name);
    text_ += json_string(value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view key_name, std::uint64_t value) {
    key(key_name);
    text_ += std::to_string(value);
    return *this;
}

// `literal` is neither quoted nor checked, so the caller must pass text that is already a valid
// JSON number.
JsonLine& JsonLine::raw_number(std::string_view key_name, std::string_view literal) {
    key(key_name);
    text_ += literal;
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view key_name, bool value) {
    key(key_name);
    text_ += value ? "true" : "false";
    return *this;
}

// Adds the closing brace and newline to a copy, so the object itself stays open and unchanged.
std::string JsonLine::line() const {
    return text_ + "}\n";
}

std::unique_ptr<Reporter> make_json_reporter(const ReportStyle& style, const Console& console) {
    return std::make_unique<JsonReporter>(style, console);
}

// Writes one line per check in the order given, then a closing line with their count; an empty
// list still gets that line, with 0.
void list_checks_json(std::span<const Check* const> checks, const Console& console) {
    for (const Check* check : checks) {
        console.write_out(JsonLine()
                              .text("type", "test")
                              .text("event", "discovered")
                              .text("name", check->name)
                              .boolean("ignored", check->ignored)
                              .text("kind", kind_name(check->kind))
                              .text("source_path", check->source_file)
                              .number("start_line", check->start_line)
                              .number("start_col", check->start_column)
                              .number("end_line", check->end_line)
                              .number("end_col", check->end_column)
                              .line());
    }
    console.write_out(JsonLine()
                          .text("type", "suite")
                          .text("event", "discovered")
                          .number("test_count", checks.size())
                          .line());
}

} // namespace harness::detail
