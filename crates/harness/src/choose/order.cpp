#include "choose/order.hpp"

#include "harness/detail/render.hpp"
#include "report/file_output.hpp"
#include "text/escape.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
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

/// Appends `name` so that the line holds no tab, newline or other control byte: `\\`, `\t`, `\n`, `\r`
/// and `\xHH` for the rest.
void append_escaped(std::string& out, std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20U || byte == 0x7fU) {
            out += "\\x";
            out += hex_digits[byte >> 4U];
            out += hex_digits[byte & 0xfU];
        } else {
            out += c;
        }
    }
}

std::optional<unsigned> hex_value(char c) {
    const std::size_t at = hex_digits.find(c);
    return at == std::string_view::npos ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(at));
}

/// Reads an escaped name back, or nothing when an escape is unknown or cut short.
std::optional<std::string> unescaped(std::string_view text) {
    std::string name;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) < 0x20U || c == 0x7f) {
            return std::nullopt;
        }
        if (c != '\\') {
            name += c;
            continue;
        }
        if (++at == text.size()) {
            return std::nullopt;
        }
        switch (text[at]) {
        case '\\':
            name += '\\';
            break;
        case 't':
            name += '\t';
            break;
        case 'n':
            name += '\n';
            break;
        case 'r':
            name += '\r';
            break;
        case 'x': {
            if (at + 2 >= text.size()) {
                return std::nullopt;
            }
            const auto high = hex_value(text[at + 1]);
            const auto low = hex_value(text[at + 2]);
            if (!high || !low) {
                return std::nullopt;
            }
            name += static_cast<char>((*high << 4U) | *low);
            at += 2;
            break;
        }
        default:
            return std::nullopt;
        }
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
        std::uint64_t nanoseconds = 0;
        const std::string_view digits = line.substr(0, tab == std::string_view::npos ? 0 : tab);
        const char* const digits_end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.begin(), digits_end, nanoseconds);
        if (tab == std::string_view::npos || tab == 0 || error != std::errc{} || stop != digits_end ||
            nanoseconds > static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count())) {
            return std::unexpected(line_error(number, "expected nanoseconds, a tab and a name, found " +
                                                          quoted_within(line, rendering_limit)));
        }
        auto name = unescaped(line.substr(tab + 1));
        if (!name || name->empty()) {
            return std::unexpected(
                line_error(number, "malformed name " + quoted_within(line.substr(tab + 1), rendering_limit)));
        }
        const std::chrono::nanoseconds duration(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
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
        constexpr std::size_t chunk = 65536;
        std::string buffer(chunk, '\0');
        for (;;) {
            const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                failure = std::strerror(errno);
                break;
            }
            if (count == 0) {
                break;
            }
            text.append(buffer.data(), static_cast<std::size_t>(count));
        }
    }
    ::close(descriptor);
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return parse_durations(text);
}

void order_by_durations(std::vector<const Check*>& checks, const Durations& durations) {
    const auto recorded = [&](const Check* check) -> std::optional<std::chrono::nanoseconds> {
        const auto found = durations.find(check->name);
        return found == durations.end() ? std::nullopt : std::optional(found->second);
    };
    // Each check with its place in the selection, so that equal durations keep the selection's order.
    struct Placed {
        const Check* check;
        std::optional<std::chrono::nanoseconds> time;
        std::size_t place;
    };
    std::vector<Placed> placed;
    placed.reserve(checks.size());
    for (std::size_t place = 0; place < checks.size(); ++place) {
        placed.push_back({.check = checks[place], .time = recorded(checks[place]), .place = place});
    }
    std::ranges::sort(placed, [](const Placed& left, const Placed& right) {
        if (left.time.has_value() != right.time.has_value()) {
            return !left.time.has_value();
        }
        if (left.time.has_value() && right.time.has_value() && *left.time != *right.time) {
            return *left.time > *right.time;
        }
        return left.place < right.place;
    });
    for (std::size_t index = 0; index < placed.size(); ++index) {
        checks[index] = placed[index].check;
    }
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
