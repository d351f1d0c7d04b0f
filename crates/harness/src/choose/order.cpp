// `--durations`: the file of how long each check took, read to order a run and written when a whole run ends.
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
#include <tuple>
#include <unistd.h>
#include <utility>

namespace harness::detail {

namespace {

// Serves both directions: a digit's position is its value. As only lower-case letters are listed,
// an escape such as `\x1B` is refused on reading.
constexpr std::string_view hex_digits = "0123456789abcdef";

/// The bytes a name's line escapes by a letter, `\\`, `\t`, `\n` and `\r`, and those letters.
constexpr std::string_view lettered_bytes = "\\\t\n\r";
constexpr std::string_view escape_letters = "\\tnr";

/// The first line of a durations file, naming its format and version.
constexpr std::string_view durations_header = "harness-durations 1";

bool control_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20U || byte == 0x7fU;
}

/// Appends `name` so that the line holds no tab, newline or other control byte: the lettered escapes, and
/// `\xHH` for the rest.
void append_escaped(std::string& out, std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (const std::size_t letter = lettered_bytes.find(c); letter != std::string_view::npos) {
            out += {'\\', escape_letters[letter]};
        } else if (control_byte(c)) {
            out += {'\\', 'x', hex_digits[byte >> 4U], hex_digits[byte & 0xfU]};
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
        } else if (++at == text.size()) {
            return std::nullopt;
        } else if (const std::size_t letter = escape_letters.find(text[at]);
                   letter != std::string_view::npos) {
            name += lettered_bytes[letter];
        } else {
            const std::size_t high =
                at + 2 < text.size() ? hex_digits.find(text[at + 1]) : std::string_view::npos;
            const std::size_t low = high != std::string_view::npos ? hex_digits.find(text[at + 2]) : high;
            if (text[at] != 'x' || low == std::string_view::npos) {
                return std::nullopt;
            }
            name += static_cast<char>((high << 4U) | low);
            at += 2;
        }
    }
    return name;
}

/// Reads the text of a durations file: the header line, then one line per check, its duration in
/// nanoseconds, a tab and its escaped name, each line ending in a newline; returns why it is malformed.
std::expected<Durations, std::string> parse_durations(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("the file is empty");
    }
    Durations durations;
    for (std::size_t number = 1; !text.empty(); ++number) {
        const auto fault = [&](const std::string& what) {
            return std::unexpected("line " + std::to_string(number) + ": " + what);
        };
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            return fault("no newline at its end");
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (number == 1 && line != durations_header) {
            return std::unexpected("expected the header " + quoted(durations_header) + ", found " +
                                   quoted_within(line, rendering_limit));
        }
        if (number == 1) {
            continue;
        }
        const std::size_t tab = line.find('\t');
        const auto nanoseconds = decimal_number(tab == std::string_view::npos ? "" : line.substr(0, tab));
        if (!nanoseconds ||
            *nanoseconds > static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count())) {
            return fault("expected nanoseconds, a tab and a name, found " +
                         quoted_within(line, rendering_limit));
        }
        const std::string_view escaped = line.substr(tab + 1);
        auto name = unescaped(escaped);
        if (!name || name->empty()) {
            return fault("malformed name " + quoted_within(escaped, rendering_limit));
        }
        const std::chrono::nanoseconds duration(static_cast<std::chrono::nanoseconds::rep>(*nanoseconds));
        if (!durations.emplace(std::move(*name), duration).second) {
            return fault("a name recorded twice, " + quoted_within(escaped, rendering_limit));
        }
    }
    return durations;
}

} // namespace

std::expected<Durations, std::string> read_durations(const std::string& path) {
    // Non-blocking, so that a FIFO without a writer is refused rather than waited on.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    }
    const auto failed = [&](std::string reason) {
        ::close(descriptor);
        return std::unexpected(std::move(reason));
    };
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return failed(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return failed(S_ISDIR(status.st_mode) ? "a directory" : "not a regular file");
    }
    std::string text;
    std::string buffer(65536, '\0');
    for (ssize_t count = 0; (count = ::read(descriptor, buffer.data(), buffer.size())) != 0;) {
        if (count > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (errno != EINTR) {
            return failed(std::strerror(errno));
        }
    }
    ::close(descriptor);
    return parse_durations(text);
}

void order_by_durations(std::vector<const Check*>& checks, const Durations& durations) {
    // Unrecorded first, then longest first (a negated duration), then in the selection's order.
    std::vector<std::tuple<bool, std::chrono::nanoseconds, std::size_t, const Check*>> keyed;
    keyed.reserve(checks.size());
    for (const Check* check : checks) {
        const auto found = durations.find(check->name);
        const bool recorded = found != durations.end();
        keyed.emplace_back(recorded, recorded ? -found->second : std::chrono::nanoseconds{}, keyed.size(),
                           check);
    }
    // Not a stable sort: its temporary buffer is deprecated in the library Clang builds against.
    std::ranges::sort(keyed);
    std::ranges::transform(keyed, checks.begin(),
                           [](const auto& key) { return std::get<const Check*>(key); });
}

std::expected<void, std::string> record_durations(const std::string& path, Durations recorded,
                                                  std::span<const CheckResult> results,
                                                  std::string_view scratch_directory) {
    for (const CheckResult& result : results) {
        if (result.verdict != Verdict::Ignored && result.check != nullptr) {
            recorded.insert_or_assign(std::string(result.check->name), result.duration);
        }
    }
    // Names in byte order, as the map holds them.
    std::string text(durations_header);
    text += '\n';
    for (const auto& [name, duration] : recorded) {
        text += std::to_string(std::max<std::chrono::nanoseconds::rep>(duration.count(), 0)) + '\t';
        append_escaped(text, name);
        text += '\n';
    }
    return write_file(path, text, scratch_directory);
}

} // namespace harness::detail
