// The one table of signal names, which the crash lines of both modes and the notes about a check's
// signal handling read.
#include "system/signal_names.hpp"

#include <csignal>
#include <cstddef>

namespace harness::detail {

namespace {

struct SignalName {
    int number;
    std::string_view name;
    std::string_view meaning;
};

constexpr std::array signal_names{
    SignalName{.number = SIGSEGV, .name = "SIGSEGV", .meaning = "segmentation fault"},
    SignalName{.number = SIGBUS, .name = "SIGBUS", .meaning = "bus error"},
    SignalName{.number = SIGFPE, .name = "SIGFPE", .meaning = "arithmetic exception"},
    SignalName{.number = SIGILL, .name = "SIGILL", .meaning = "illegal instruction"},
    SignalName{.number = SIGABRT, .name = "SIGABRT", .meaning = "aborted"},
    SignalName{.number = SIGALRM, .name = "SIGALRM", .meaning = "alarm clock"},
    SignalName{.number = SIGUSR1, .name = "SIGUSR1", .meaning = "user-defined signal 1"},
    SignalName{.number = SIGUSR2, .name = "SIGUSR2", .meaning = "user-defined signal 2"},
    SignalName{.number = SIGVTALRM, .name = "SIGVTALRM", .meaning = "virtual timer expired"},
    SignalName{.number = SIGPROF, .name = "SIGPROF", .meaning = "profiling timer expired"},
    SignalName{.number = SIGXCPU, .name = "SIGXCPU", .meaning = "CPU time limit exceeded"},
    SignalName{.number = SIGXFSZ, .name = "SIGXFSZ", .meaning = "file size limit exceeded"},
    SignalName{.number = SIGSYS, .name = "SIGSYS", .meaning = "bad system call"},
    SignalName{.number = SIGTRAP, .name = "SIGTRAP", .meaning = "trace or breakpoint trap"},
    SignalName{.number = SIGQUIT, .name = "SIGQUIT", .meaning = "quit"},
    SignalName{.number = SIGIO, .name = "SIGIO", .meaning = "I/O possible"},
    SignalName{.number = SIGPWR, .name = "SIGPWR", .meaning = "power failure"},
    SignalName{.number = SIGSTKFLT, .name = "SIGSTKFLT", .meaning = "stack fault"},
    SignalName{.number = SIGKILL, .name = "SIGKILL", .meaning = "killed"},
    SignalName{.number = SIGINT, .name = "SIGINT", .meaning = "interrupted"},
    SignalName{.number = SIGTERM, .name = "SIGTERM", .meaning = "terminated"},
    SignalName{.number = SIGHUP, .name = "SIGHUP", .meaning = "hangup"},
    SignalName{.number = SIGPIPE, .name = "SIGPIPE", .meaning = "broken pipe"},
};

/// Builds a text in a fixed buffer, cutting it short where the buffer ends.
struct Text {
    SignalTextBuffer& buffer;
    std::size_t used = 0;

    void add(std::string_view piece) noexcept {
        for (const char character : piece) {
            if (used < buffer.size()) {
                buffer[used++] = character;
            }
        }
    }

    void add_number(unsigned number) noexcept {
        constexpr unsigned base = 10;
        std::array<char, 12> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + (number % base));
            number /= base;
        } while (number != 0 && count < digits.size());
        while (count > 0) {
            add(std::string_view(&digits[--count], 1));
        }
    }
};

/// Adds the name of `number` and returns whether it is a real-time signal.
bool add_name(Text& text, int number, const SignalName* found) noexcept {
    if (found != nullptr) {
        text.add(found->name);
        return false;
    }
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        if (number == SIGRTMAX) {
            text.add("SIGRTMAX");
        } else {
            text.add("SIGRTMIN");
            if (number > SIGRTMIN) {
                text.add("+");
                text.add_number(static_cast<unsigned>(number - SIGRTMIN));
            }
        }
        return true;
    }
    text.add("signal ");
    text.add_number(static_cast<unsigned>(number));
    return false;
}

const SignalName* find(int number) noexcept {
    for (const SignalName& signal : signal_names) {
        if (signal.number == number) {
            return &signal;
        }
    }
    return nullptr;
}

} // namespace

std::string_view describe_signal(int number, SignalTextBuffer& buffer) noexcept {
    Text text{.buffer = buffer};
    const SignalName* found = find(number);
    if (add_name(text, number, found)) {
        text.add(" (real-time signal)");
    } else if (found != nullptr) {
        text.add(" (");
        text.add(found->meaning);
        text.add(")");
    }
    return {buffer.data(), text.used};
}

std::string signal_text(int number) {
    SignalTextBuffer buffer{};
    return std::string(describe_signal(number, buffer));
}

std::string signal_name(int number) {
    SignalTextBuffer buffer{};
    Text text{.buffer = buffer};
    add_name(text, number, find(number));
    return {buffer.data(), text.used};
}

} // namespace harness::detail
