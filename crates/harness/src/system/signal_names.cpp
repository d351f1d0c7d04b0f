// The one table of signal names, which the crash lines of both modes and the notes about a check's
// signal handling read.
#include "system/signal_names.hpp"

#include <algorithm>
#include <charconv>
#include <csignal>

namespace harness::detail {

namespace {

struct SignalName {
    int number;
    /// The name, a space, and what the signal means in parentheses.
    std::string_view text;
};

// Each text needs a space and an opening parenthesis right after the name, because `signal_name`
// cuts there. The rows may stand in any order, since the lookup scans them by number.
constexpr std::array signal_names{
    SignalName{.number = SIGSEGV, .text = "SIGSEGV (segmentation fault)"},
    SignalName{.number = SIGBUS, .text = "SIGBUS (bus error)"},
    SignalName{.number = SIGFPE, .text = "SIGFPE (arithmetic exception)"},
    SignalName{.number = SIGILL, .text = "SIGILL (illegal instruction)"},
    SignalName{.number = SIGABRT, .text = "SIGABRT (aborted)"},
    SignalName{.number = SIGALRM, .text = "SIGALRM (alarm clock)"},
    SignalName{.number = SIGUSR1, .text = "SIGUSR1 (user-defined signal 1)"},
    SignalName{.number = SIGUSR2, .text = "SIGUSR2 (user-defined signal 2)"},
    SignalName{.number = SIGVTALRM, .text = "SIGVTALRM (virtual timer expired)"},
    SignalName{.number = SIGPROF, .text = "SIGPROF (profiling timer expired)"},
    SignalName{.number = SIGXCPU, .text = "SIGXCPU (CPU time limit exceeded)"},
    SignalName{.number = SIGXFSZ, .text = "SIGXFSZ (file size limit exceeded)"},
    SignalName{.number = SIGSYS, .text = "SIGSYS (bad system call)"},
    SignalName{.number = SIGTRAP, .text = "SIGTRAP (trace or breakpoint trap)"},
    SignalName{.number = SIGQUIT, .text = "SIGQUIT (quit)"},
    SignalName{.number = SIGIO, .text = "SIGIO (I/O possible)"},
    SignalName{.number = SIGPWR, .text = "SIGPWR (power failure)"},
    SignalName{.number = SIGSTKFLT, .text = "SIGSTKFLT (stack fault)"},
    SignalName{.number = SIGKILL, .text = "SIGKILL (killed)"},
    SignalName{.number = SIGINT, .text = "SIGINT (interrupted)"},
    SignalName{.number = SIGTERM, .text = "SIGTERM (terminated)"},
    SignalName{.number = SIGHUP, .text = "SIGHUP (hangup)"},
    SignalName{.number = SIGPIPE, .text = "SIGPIPE (broken pipe)"},
};

} // namespace

// A number in the table returns its constant text and leaves `buffer` untouched. For other numbers
// the view points into `buffer`, so the caller must keep that alive as long as the result.
std::string_view describe_signal(int number, SignalTextBuffer& buffer) noexcept {
    if (const auto* const named = std::ranges::find(signal_names, number, &SignalName::number);
        named != signal_names.end()) {
        return named->text;
    }
    char* end = buffer.data();
    // The copy checks no bound, so `buffer` must hold the longest text: `SIGRTMIN+`, two digits
    // and the suffix take 9 + 2 + 19 = 30 of its 48 characters.
    const auto add = [&](std::string_view piece) { end = std::ranges::copy(piece, end).out; };
    const auto add_number = [&](int value) {
        end = std::to_chars(end, buffer.data() + buffer.size(), value).ptr;
    };
    // The real-time bounds may be known only at run time, as in glibc, so these signals cannot be
    // rows of the constant table.
    if (number < SIGRTMIN || number > SIGRTMAX) {
        add("signal ");
        add_number(number);
    } else {
        // Both ends get bare names: with bounds of 34 and 64, 64 gives `SIGRTMAX`, 34 `SIGRTMIN`
        // and 37 `SIGRTMIN+3`.
        add(number == SIGRTMAX ? "SIGRTMAX" : "SIGRTMIN");
        if (number > SIGRTMIN && number < SIGRTMAX) {
            add("+");
            add_number(number - SIGRTMIN);
        }
        add(" (real-time signal)");
    }
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

std::string signal_text(int number) {
    SignalTextBuffer buffer{};
    // The view may point into the local buffer, so the text is copied before that goes away.
    return std::string(describe_signal(number, buffer));
}

std::string signal_name(int number) {
    const std::string text = signal_text(number);
    // `signal 70` has a space but no parenthesis, so `find` returns `npos` and `substr` keeps it
    // whole.
    return text.substr(0, text.find(" ("));
}

} // namespace harness::detail
