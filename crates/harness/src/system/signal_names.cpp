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

constexpr std::array signal_names{
    SignalName{SIGSEGV, "SIGSEGV (segmentation fault)"},
    SignalName{SIGBUS, "SIGBUS (bus error)"},
    SignalName{SIGFPE, "SIGFPE (arithmetic exception)"},
    SignalName{SIGILL, "SIGILL (illegal instruction)"},
    SignalName{SIGABRT, "SIGABRT (aborted)"},
    SignalName{SIGALRM, "SIGALRM (alarm clock)"},
    SignalName{SIGUSR1, "SIGUSR1 (user-defined signal 1)"},
    SignalName{SIGUSR2, "SIGUSR2 (user-defined signal 2)"},
    SignalName{SIGVTALRM, "SIGVTALRM (virtual timer expired)"},
    SignalName{SIGPROF, "SIGPROF (profiling timer expired)"},
    SignalName{SIGXCPU, "SIGXCPU (CPU time limit exceeded)"},
    SignalName{SIGXFSZ, "SIGXFSZ (file size limit exceeded)"},
    SignalName{SIGSYS, "SIGSYS (bad system call)"},
    SignalName{SIGTRAP, "SIGTRAP (trace or breakpoint trap)"},
    SignalName{SIGQUIT, "SIGQUIT (quit)"},
    SignalName{SIGIO, "SIGIO (I/O possible)"},
    SignalName{SIGPWR, "SIGPWR (power failure)"},
    SignalName{SIGSTKFLT, "SIGSTKFLT (stack fault)"},
    SignalName{SIGKILL, "SIGKILL (killed)"},
    SignalName{SIGINT, "SIGINT (interrupted)"},
    SignalName{SIGTERM, "SIGTERM (terminated)"},
    SignalName{SIGHUP, "SIGHUP (hangup)"},
    SignalName{SIGPIPE, "SIGPIPE (broken pipe)"},
};

} // namespace

std::string_view describe_signal(int number, SignalTextBuffer& buffer) noexcept {
    for (const SignalName& signal : signal_names) {
        if (signal.number == number) {
            return signal.text;
        }
    }
    char* end = buffer.data();
    const auto add = [&](std::string_view piece) { end = std::copy(piece.begin(), piece.end(), end); };
    const bool real_time = number >= SIGRTMIN && number <= SIGRTMAX;
    add(!real_time ? "signal " : number == SIGRTMAX ? "SIGRTMAX" : "SIGRTMIN");
    if (!real_time || (number > SIGRTMIN && number < SIGRTMAX)) {
        add(real_time ? "+" : "");
        end = std::to_chars(end, buffer.data() + buffer.size(), real_time ? number - SIGRTMIN : number).ptr;
    }
    add(real_time ? " (real-time signal)" : "");
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

std::string signal_text(int number) {
    SignalTextBuffer buffer{};
    return std::string(describe_signal(number, buffer));
}

std::string signal_name(int number) {
    const std::string text = signal_text(number);
    return text.substr(0, text.find(" ("));
}

} // namespace harness::detail
