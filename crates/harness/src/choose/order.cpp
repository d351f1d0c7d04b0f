#include "choose/select.hpp"

#include "choose/cli.hpp"
#include "harness/detail/render.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace harness::detail {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

/// The bytes a name's line escapes by a letter, `\\`, `\t`, `\n` and `\r`, and those letters.
constexpr std::string_view lettered_bytes = "\\\t\n\r";
constexpr std::string_view escape_letters = "\\tnr";

bool control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20U || byte == 0x7fU;
}

/// Appends `name` so that the line holds no tab, newline or other control byte: the lettered escapes, and
/// `\xHH` for the rest.
void append_escaped(std::string& out, std::string_view name) {
    for (const char c : name) {
        if (const std::size_t letter = lettered_bytes.find(c); letter != std::string_view::npos) {
            out += '\\';
            out += escape_letters[letter];
        } else if (control_byte(c)) {
            const auto byte = static_cast<unsigned char>(c);
            out += "\\x";
            out += hex_digits[byte >> 4U];
            out += hex_digits[byte & 0xfU];
        } else {
            out += c;
        }
    }
}

/// Reads an escaped name back, or nothing when it holds a control byte or an escape is unknown or cut short.
std::optional<std::string> unescaped(std::string_view text) {
    std::string name;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (control_byte(text[at])) {
            return std::nullopt;
        }
        if (text[at] != '\\') {
            name += text[at];
            continue;
        }
        if (++at == text.size()) {
            return std::nullopt;
        }
        if (const std::size_t letter = escape_letters.find(text[at]); letter != std::string_view::npos) {
            name += lettered_bytes[letter];
            continue;
        }
        const std::size_t high =
            at + 2 < text.size() ? hex_digits.find(text[at + 1]) : std::string_view::npos;
        const std::size_t low = high != std::string_view::npos ? hex_digits.find(text[at + 2]) : high;
        if (text[at] != 'x' || low == std::string_view::npos) {
            return std::nullopt;
        }
        name += static_cast<char>((high << 4U) | low);
        at += 2;
    }
    return name;
}

std::string line_error(std::size_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

/// The first line of a durations file, naming its format and version.
constexpr std::string_view durations_header = "harness-durations 1";

/// Reads the text of a durations file: the header line, then one line per check, its duration in
/// nanoseconds, a tab and its escaped name, each line ending in a newline; returns why it is malformed.
std::expected<Durations, std::string> parse_durations(std::string_view text) {
    Durations durations;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return std::unexpected(line_error(number, "no newline at its end"));
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1) {
            if (line != durations_header) {
                return std::unexpected("expected the header " + quoted(durations_header) + ", found " +
                                       quoted_within(line, rendering_limit));
            }
            continue;
        }
        const std::size_t tab = line.find('\t');
        const auto nanoseconds = decimal_number(tab == std::string_view::npos ? "" : line.substr(0, tab));
        if (!nanoseconds ||
            *nanoseconds > static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count())) {
            return std::unexpected(line_error(number, "expected nanoseconds, a tab and a name, found " +
                                                          quoted_within(line, rendering_limit)));
        }
        auto name = unescaped(line.substr(tab + 1));
        if (!name || name->empty()) {
            return std::unexpected(
                line_error(number, "malformed name " + quoted_within(line.substr(tab + 1), rendering_limit)));
        }
        const std::chrono::nanoseconds duration(static_cast<std::chrono::nanoseconds::rep>(*nanoseconds));
        if (!durations.emplace(std::move(*name), duration).second) {
            return std::unexpected(line_error(
                number, "a name recorded twice, " + quoted_within(line.substr(tab + 1), rendering_limit)));
        }
    }
    if (number == 0) {
        return std::unexpected("the file is empty");
    }
    return durations;
}

/// Returns the text of a durations file holding `durations`, names in byte order.
std::string durations_text(const Durations& durations) {
    std::string text(durations_header);
    text += '\n';
    for (const auto& [name, duration] : durations) {
        text += std::to_string(std::max<std::chrono::nanoseconds::rep>(duration.count(), 0));
        text += '\t';
        append_escaped(text, name);
        text += '\n';
    }
    return text;
}

} // namespace

std::expected<Durations, std::string> read_durations(const std::string& path) {
    // Non-blocking, so that a FIFO without a writer is refused rather than waited on.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return std::unexpected(error == ENOENT ? std::string("no such file") : std::strerror(error));
    }
    std::string text;
    std::optional<std::string> failure;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        failure = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        failure = "a directory";
    } else if (!S_ISREG(status.st_mode)) {
        failure = "not a regular file";
    } else {
        std::string buffer(65536, '\0');
        ssize_t count = 0;
        while ((count = ::read(descriptor, buffer.data(), buffer.size())) > 0 ||
               (count < 0 && errno == EINTR)) {
            text.append(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        }
        if (count < 0) {
            failure = std::strerror(errno);
        }
    }
    ::close(descriptor);
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return parse_durations(text);
}

void order_by_durations(std::vector<const Check*>& checks, const Durations& durations) {
    struct Timed {
        std::optional<std::chrono::nanoseconds> time;
        std::size_t place;
        const Check* check;
    };
    std::vector<Timed> timed;
    timed.reserve(checks.size());
    for (const Check* check : checks) {
        const auto found = durations.find(check->name);
        timed.push_back({.time = found == durations.end() ? std::nullopt : std::optional(found->second),
                         .place = timed.size(),
                         .check = check});
    }
    // Unrecorded first, then longest first; equals keep the selection's order.
    std::ranges::sort(timed, [](const Timed& left, const Timed& right) {
        if (left.time != right.time) {
            return !left.time || (right.time && *left.time > *right.time);
        }
        return left.place < right.place;
    });
    std::ranges::transform(timed, checks.begin(), &Timed::check);
}

std::expected<void, std::string> record_durations(const std::string& path, Durations recorded,
                                                  std::span<const CheckResult> results,
                                                  std::string_view scratch_directory) {
    for (const CheckResult& result : results) {
        if (result.verdict != Verdict::Ignored && result.check != nullptr) {
            recorded.insert_or_assign(std::string(result.check->name), result.duration);
        }
    }
    return write_file(path, durations_text(recorded), scratch_directory);
}

} // namespace harness::detail
