// Checks that fail in every way a process can, for the isolation mode's driver: each runs in a child of its
// own there, so a crash, an exit or a hang must be reported against that check alone.
#include "harness/harness.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int odd_status = 3;
constexpr unsigned forever_seconds = 1'000;
constexpr std::size_t hundred_megabytes = std::size_t{100} << 20U;

void sleep_forever() {
    while (true) {
        ::sleep(forever_seconds);
    }
}

void write_text(int descriptor, std::string_view text) {
    harness::assert_eq(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()),
                       "write");
}

void passes() {
    harness::out() << "passing output\n";
}

void fails() {
    harness::assert_eq(1 + 1, 3, "sum of ones");
}

void segfaults() {
    std::raise(SIGSEGV);
}

void raises_sigfpe() {
    std::raise(SIGFPE);
}

/// Recurses until the stack runs out; the volatile frame keeps the recursion from becoming a loop.
int overflow_stack(int depth) {
    constexpr std::size_t frame = 4'096;
    std::array<volatile char, frame> padding{};
    padding[0] = static_cast<char>(depth);
    if (depth < 0) {
        return 0;
    }
    return overflow_stack(depth + 1) + padding[0];
}

void overflows_the_stack() {
    harness::assert_eq(overflow_stack(0), -1, "unreachable");
}

void aborts() {
    std::abort();
}

void exits_three() {
    std::exit(odd_status);
}

void exits_zero() {
    std::exit(0);
}

void underscore_exits_zero() {
    ::_exit(0);
}

void sleeps_forever() {
    sleep_forever();
}

void ignores_sigterm_and_sleeps() {
    std::signal(SIGTERM, SIG_IGN);
    sleep_forever();
}

/// Writes through every road to the descriptors, then fails so that the output is shown.
void prints_every_way() {
    std::printf("printf line\n");
    std::fflush(stdout);
    write_text(STDOUT_FILENO, "direct write to 1\n");
    write_text(STDERR_FILENO, "direct write to 2\n");
    std::cout << "std::cout line\n" << std::flush;
    harness::out() << "harness::out line\n";
    harness::assert_true(false, "printed every way");
}

void writes_hundred_megabytes() {
    std::string block(std::size_t{1} << 20U, 'x');
    block.back() = '\n';
    for (std::size_t written = 0; written < hundred_megabytes; written += block.size()) {
        write_text(STDOUT_FILENO, block);
    }
    write_text(STDOUT_FILENO, "last line\n");
}

/// Leaves a process behind that holds the output pipe open, then passes.
void leaves_grandchild() {
    const pid_t grandchild = ::fork();
    harness::assert_true(grandchild >= 0, "fork");
    if (grandchild == 0) {
        ::sleep(forever_seconds);
        ::_exit(0);
    }
}

/// Leaves a process behind that holds the output pipe open, then hangs.
void leaves_grandchild_and_hangs() {
    leaves_grandchild();
    sleep_forever();
}

void reads_stdin() {
    std::array<char, 16> buffer{};
    harness::assert_eq(::read(STDIN_FILENO, buffer.data(), buffer.size()), ssize_t{0},
                       "standard input is at its end");
    struct stat input {};
    struct stat null_device {};
    harness::assert_true(::fstat(STDIN_FILENO, &input) == 0 && ::stat("/dev/null", &null_device) == 0,
                         "stat");
    harness::assert_true(input.st_rdev == null_device.st_rdev && S_ISCHR(input.st_mode),
                         "standard input is /dev/null");
}

/// Passes only in a process group of its own, with default signal dispositions and an empty mask.
void has_a_clean_process() {
    harness::assert_eq(::getpgrp(), ::getpid(), "process group of its own");
    for (const int number : {SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGUSR1}) {
        struct sigaction action {};
        harness::assert_true(::sigaction(number, nullptr, &action) == 0, "sigaction");
        harness::assert_true(action.sa_handler == SIG_DFL,
                             "default disposition of signal " + std::to_string(number));
    }
    sigset_t mask;
    harness::assert_true(::pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0, "pthread_sigmask");
    harness::assert_true(sigismember(&mask, SIGINT) == 0 && sigismember(&mask, SIGTERM) == 0, "empty mask");
}

extern "C" void say_received_and_exit(int /*number*/) {
    constexpr std::string_view said = "the check received the signal\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said.data(), said.size());
    ::_exit(1);
}

/// Interrupts the runner as a user would, then waits for the runner to pass the signal on.
template <int Signal>
void interrupts_runner() {
    std::signal(Signal, &say_received_and_exit);
    ::kill(::getppid(), Signal);
    sleep_forever();
}

/// Passes, then ends its process with status 5 on the way out, after the result was written.
void passes_then_exits_five_at_exit() {
    constexpr int late_status = 5;
    std::atexit([] { ::_exit(late_status); });
}

void expected_failure_fails() {
    harness::assert_true(false, "the expected failure");
}

// Fails on two 30 MB texts, whose whole rendering would outgrow the record a check's process sends.
void compares_huge_texts() {
    const std::string huge(std::size_t{30'000'000}, 'x');
    harness::assert_eq(huge, huge + "y", "30 MB operands");
}

constexpr harness::Check checks[] = {
    harness::check<&passes>("passes"),
    harness::check<&fails>("fails"),
    harness::check<&segfaults>("segfaults"),
    harness::check<&aborts>("aborts"),
    harness::check<&raises_sigfpe>("raises_sigfpe"),
    harness::check<&overflows_the_stack>("overflows_the_stack"),
    harness::check<&exits_three>("exits_three"),
    harness::check<&exits_zero>("exits_zero"),
    harness::check<&underscore_exits_zero>("underscore_exits_zero"),
    harness::check<&sleeps_forever>("sleeps_forever"),
    harness::check<&ignores_sigterm_and_sleeps>("ignores_sigterm_and_sleeps"),
    harness::check<&prints_every_way>("prints_every_way"),
    harness::check<&writes_hundred_megabytes>("writes_hundred_megabytes"),
    harness::check<&leaves_grandchild>("leaves_grandchild"),
    harness::check<&leaves_grandchild_and_hangs>("leaves_grandchild_and_hangs"),
    harness::check<&reads_stdin>("reads_stdin"),
    harness::check<&has_a_clean_process>("has_a_clean_process"),
    harness::check<&interrupts_runner<SIGINT>>("interrupts_runner_sigint"),
    harness::check<&interrupts_runner<SIGTERM>>("interrupts_runner_sigterm"),
    harness::check<&passes_then_exits_five_at_exit>("passes_then_exits_five_at_exit"),
    [] {
        harness::Check check = harness::check<&expected_failure_fails>("expected_failure_fails");
        check.expected_failure = harness::expect_failure("the expected failure");
        return check;
    }(),
    [] {
        harness::Check check = harness::check<&aborts>("expected_failure_aborts");
        check.expected_failure = harness::expect_failure();
        return check;
    }(),
    harness::check<&sleeps_forever>("sleeps_forever_late"),
    harness::check<&compares_huge_texts>("compares_huge_texts"),
    [] {
        harness::Check check = harness::check<&passes>("ignored_passes");
        check.ignored = true;
        return check;
    }(),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
