// Checks that fail in every way a process can, for the isolation mode's driver: each runs in a child of its
// own there, so a crash, an exit or a hang must be reported against that check alone.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

/// The lowest number at which the runner keeps descriptors of its own under the default descriptor limit.
constexpr int runner_descriptor_floor = 1000;

/// Passes only in a process group of its own, with default signal dispositions, an empty mask and no
/// descriptor but the standard three below the runner's own.
void has_a_clean_process() {
    std::string open;
    for (int descriptor = 3; descriptor < runner_descriptor_floor; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0) {
            open += " " + std::to_string(descriptor);
        }
    }
    harness::assert_eq(open, std::string(), "descriptors open below the runner's own");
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

/// Ignores SIGINT, interrupts the runner with it and sleeps: only the runner's kill after its grace ends it.
void ignores_sigint_and_interrupts_runner() {
    std::signal(SIGINT, SIG_IGN);
    ::kill(::getppid(), SIGINT);
    sleep_forever();
}

void kills_itself() {
    std::raise(SIGKILL);
}

void raises_sigrtmin_plus_3() {
    std::raise(SIGRTMIN + 3);
}

/// Passes, then ends its process with status 5 on the way out, after the result was written.
void passes_then_exits_five_at_exit() {
    constexpr int late_status = 5;
    std::atexit([] { ::_exit(late_status); });
}

volatile std::sig_atomic_t signal_seen = 0;

extern "C" void note_signal(int /*number*/) {
    signal_seen = 1;
}

/// Waits until a signal handled by `note_signal` came, sleeping in short slices.
void wait_for_signal() {
    while (signal_seen == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

/// Ends gracefully on SIGTERM: returns, passing, once it came.
void handles_sigterm_and_returns() {
    std::signal(SIGTERM, &note_signal);
    wait_for_signal();
}

/// Moves into the runner's process group, out of reach of a kill of its own group, and sleeps long.
void escapes_its_group_and_sleeps() {
    constexpr unsigned long_seconds = 30;
    harness::assert_eq(::setpgid(0, ::getpgid(::getppid())), 0, "setpgid");
    ::sleep(long_seconds);
}

/// Interrupts the runner, takes the signal passed on as a request to finish, and returns, passing.
void handles_interrupts_and_returns() {
    std::signal(SIGINT, &note_signal);
    std::signal(SIGTERM, &note_signal);
    ::kill(::getppid(), SIGINT);
    wait_for_signal();
}

/// Interrupts the runner with SIGINT and, once the runner passed it on, with SIGTERM, and sleeps.
void interrupts_runner_twice() {
    std::signal(SIGINT, &note_signal);
    std::signal(SIGTERM, SIG_IGN);
    ::kill(::getppid(), SIGINT);
    wait_for_signal();
    ::kill(::getppid(), SIGTERM);
    sleep_forever();
}

/// The folder the driver gives for process IDs, from `HARNESS_PID_DIRECTORY`.
std::string pid_file(std::string_view name) {
    const char* directory = std::getenv("HARNESS_PID_DIRECTORY");
    harness::assert_true(directory != nullptr, "HARNESS_PID_DIRECTORY is set");
    return std::string(directory) + "/" + std::string(name);
}

void write_pid(std::string_view name, pid_t pid) {
    std::ofstream file(pid_file(name));
    file << pid << "\n";
    file.close();
    harness::assert_true(static_cast<bool>(file), "the pid file is written");
}

/// Writes its process ID, says so on the standard output, lets go of its descriptors 1 and 2 (so that only
/// the runner holds the driver's pipes) and sleeps.
void writes_pid_and_sleeps() {
    write_pid("check", ::getpid());
    write_text(STDOUT_FILENO, "pid written\n");
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    sleep_forever();
}

/// Leaves a sleeping process in its group, named in the pid file `grandchild`, and passes. Its name holds
/// parentheses and spaces, as the name field of its `/proc` status line may: the fields after it must
/// still be read right.
void leaves_grandchild_writing_its_pid() {
    std::array<int, 2> ready{-1, -1};
    harness::assert_eq(::pipe(ready.data()), 0, "pipe");
    const pid_t grandchild = ::fork();
    harness::assert_true(grandchild >= 0, "fork");
    if (grandchild == 0) {
        ::prctl(PR_SET_NAME, ") 1 2 3 (");
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        ::sleep(forever_seconds);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    harness::assert_eq(::read(ready[0], &byte, 1), ssize_t{1}, "the grandchild took its name");
    ::close(ready[0]);
    write_pid("grandchild", grandchild);
}

/// The state letter of process `pid` in `/proc`, or 0 when it has none.
char process_state(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '\0' : text[close + 2];
}

/// Starts a helper that outlives its own parent, so that it lands on the runner while this check still
/// runs and uses it, and passes when the helper lives on for 300 ms while the checks beside it end.
void keeps_a_helper_of_its_own() {
    std::array<int, 2> named{-1, -1};
    harness::assert_eq(::pipe(named.data()), 0, "pipe");
    const pid_t middle = ::fork();
    harness::assert_true(middle >= 0, "fork");
    if (middle == 0) {
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::sleep(forever_seconds);
            ::_exit(0);
        }
        [[maybe_unused]] const ssize_t written = ::write(named[1], &helper, sizeof helper);
        ::_exit(0);
    }
    ::close(named[1]);
    pid_t helper = 0;
    harness::assert_eq(::read(named[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper),
                       "the helper's process ID");
    ::close(named[0]);
    int status = 0;
    harness::assert_eq(::waitpid(middle, &status, 0), middle, "waitpid");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        const char state = process_state(helper);
        if (state == '\0' || state == 'Z') {
            harness::fail("the helper " + std::to_string(helper) + " was ended while its check ran");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(helper, SIGKILL);
}

/// Removes the executable it runs from, which must be the copy named in `HARNESS_REMOVABLE_COPY`, so that
/// no further check's process can start.
void removes_its_executable() {
    const char* copy = std::getenv("HARNESS_REMOVABLE_COPY");
    harness::assert_true(copy != nullptr, "HARNESS_REMOVABLE_COPY is set");
    std::array<char, PATH_MAX> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    harness::assert_true(length > 0, "readlink");
    harness::assert_eq(std::string(path.data(), static_cast<std::size_t>(length)), std::string(copy),
                       "runs from the removable copy");
    harness::assert_eq(::unlink(copy), 0, "unlink");
}

/// Leaves a sleeping process in a session of its own, named in the pid file `detached`, and passes.
void leaves_detached_grandchild() {
    std::array<int, 2> ready{-1, -1};
    harness::assert_eq(::pipe(ready.data()), 0, "pipe");
    const pid_t grandchild = ::fork();
    harness::assert_true(grandchild >= 0, "fork");
    if (grandchild == 0) {
        ::setsid();
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        ::sleep(forever_seconds);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    harness::assert_eq(::read(ready[0], &byte, 1), ssize_t{1}, "the grandchild left the group");
    ::close(ready[0]);
    write_pid("detached", grandchild);
}

/// Passes once the process named in the pid file `grandchild` no longer exists, not even as a zombie.
void grandchild_is_gone() {
    std::ifstream file(pid_file("grandchild"));
    pid_t pid = 0;
    file >> pid;
    harness::assert_true(pid > 0, "the pid file names a process");
    // The runner kills what a finished check left before the next check starts, and reaps it once it is
    // gone: promptly, well within this bound.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    harness::assert_true(::kill(pid, 0) != 0 && errno == ESRCH,
                         "process " + std::to_string(pid) + " is gone");
}

/// Returns the highest descriptor above 2 that is a pipe: the runner's record descriptor in a child.
int record_descriptor() {
    constexpr int highest = 4'096;
    for (int descriptor = highest; descriptor > STDERR_FILENO; --descriptor) {
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
            return descriptor;
        }
    }
    harness::fail("no record descriptor");
}

void closes_the_record_descriptor() {
    harness::assert_eq(::close(record_descriptor()), 0, "close");
}

/// Puts a pipe of its own where the record descriptor was.
void replaces_the_record_descriptor() {
    const int record = record_descriptor();
    std::array<int, 2> own{-1, -1};
    harness::assert_eq(::pipe(own.data()), 0, "pipe");
    harness::assert_eq(::dup2(own[1], record), record, "dup2");
}

void writes_to_the_record_descriptor() {
    write_text(record_descriptor(), "not a record\n");
}

/// Forks a process that returns into the runner with `Fails` as its outcome and checks its status.
template <bool Fails>
void forked_child_returns() {
    const pid_t child = ::fork();
    harness::assert_true(child >= 0, "fork");
    if (child == 0) {
        harness::assert_true(!Fails, "the forked child's own assertion");
        return;
    }
    int status = 0;
    harness::assert_eq(::waitpid(child, &status, 0), child, "waitpid");
    harness::assert_true(WIFEXITED(status), "the forked child exited");
    harness::assert_eq(WEXITSTATUS(status), Fails ? harness::exit_failure : harness::exit_success,
                       "the forked child's status");
}

/// Forks a process that returns into the runner after failing a non-fatal assertion when `Fails`, checks
/// its status, then fails as its registration expects: the forked process's status is its own outcome,
/// before the expectation is judged.
template <bool Fails>
void forked_child_of_an_expected_failure() {
    const pid_t child = ::fork();
    harness::assert_true(child >= 0, "fork");
    if (child == 0) {
        harness::expect_true(!Fails, "the forked child's own expectation");
        return;
    }
    int status = 0;
    harness::assert_eq(::waitpid(child, &status, 0), child, "waitpid");
    harness::assert_true(WIFEXITED(status), "the forked child exited");
    harness::assert_eq(WEXITSTATUS(status), Fails ? harness::exit_failure : harness::exit_success,
                       "the forked child's status");
    harness::fail("the expected failure");
}

void fails_on_a_thread_it_starts() {
    std::thread([] { harness::expect_eq(1, 2, "on its thread"); }).join();
}

void exits_its_thread() {
    ::pthread_exit(nullptr);
}

void expected_failure_fails() {
    harness::assert_true(false, "the expected failure");
}

// Fails on two 30 MB texts, whose whole rendering would outgrow the record a check's process sends.
void compares_huge_texts() {
    const std::string huge(std::size_t{30'000'000}, 'x');
    harness::assert_eq(huge, huge + "y", "30 MB operands");
}

/// Names longer than one argument can be (136 KiB, over the 128 KiB the kernel takes in one argument), and
/// with a NUL inside. The long one is a string literal: a loop that fills 136 KiB at compile time runs past
/// the constant-evaluation limits of some compilers.
#define FIXTURE_TIMES_4(text) text text text text
#define FIXTURE_X_4K                                                                                         \
    FIXTURE_TIMES_4(FIXTURE_TIMES_4(FIXTURE_TIMES_4(FIXTURE_TIMES_4(FIXTURE_TIMES_4(FIXTURE_TIMES_4("x"))))))
#define FIXTURE_X_64K FIXTURE_TIMES_4(FIXTURE_TIMES_4(FIXTURE_X_4K))
// Longer than the 64 KiB of a literal that every compiler must take, which is the point; GCC and Clang take it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverlength-strings"
#endif
constexpr std::string_view long_name = "long_name_" FIXTURE_X_64K FIXTURE_X_64K FIXTURE_X_4K FIXTURE_X_4K;
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#undef FIXTURE_X_64K
#undef FIXTURE_X_4K
#undef FIXTURE_TIMES_4
static_assert(long_name.size() > std::size_t{128} << 10U);
constexpr std::string_view name_with_nul("name_with_nul\0inside", 20);

constexpr harness::Check named_checks[] = {
    harness::check<&passes>("passes"),
    harness::check<&fails>("fails"),
    harness::check<&segfaults>("segfaults"),
    harness::check<&aborts>("aborts"),
    harness::check<&raises_sigfpe>("raises_sigfpe"),
    harness::check<&raises_sigrtmin_plus_3>("raises_sigrtmin_plus_3"),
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
    harness::check<&handles_sigterm_and_returns>("handles_sigterm_and_returns"),
    harness::check<&escapes_its_group_and_sleeps>("escapes_its_group_and_sleeps"),
    harness::check<&handles_interrupts_and_returns>("handles_interrupts_and_returns"),
    harness::check<&interrupts_runner<SIGHUP>>("interrupts_runner_sighup"),
    harness::check<&writes_pid_and_sleeps>("writes_pid_and_sleeps"),
    harness::check<&leaves_grandchild_writing_its_pid>("leaves_grandchild_writing_its_pid"),
    harness::check<&leaves_detached_grandchild>("leaves_detached_grandchild"),
    harness::check<&grandchild_is_gone>("grandchild_is_gone"),
    harness::check<&closes_the_record_descriptor>("closes_the_record_descriptor"),
    harness::check<&replaces_the_record_descriptor>("replaces_the_record_descriptor"),
    harness::check<&writes_to_the_record_descriptor>("writes_to_the_record_descriptor"),
    harness::check<&forked_child_returns<true>>("forked_child_fails_and_returns"),
    harness::check<&forked_child_returns<false>>("forked_child_passes_and_returns"),
    [] {
        harness::Check check =
            harness::check<&forked_child_of_an_expected_failure<true>>("forked_child_of_an_expected_failure_fails");
        check.expected_failure = harness::expect_failure("the expected failure");
        return check;
    }(),
    [] {
        harness::Check check = harness::check<&forked_child_of_an_expected_failure<false>>(
            "forked_child_of_an_expected_failure_passes");
        check.expected_failure = harness::expect_failure("the expected failure");
        return check;
    }(),
    harness::check<&fails_on_a_thread_it_starts>("fails_on_a_thread_it_starts"),
    harness::check<&exits_its_thread>("exits_its_thread"),
    harness::check<&passes>(long_name),
    harness::check<&passes>(name_with_nul),
    [] {
        harness::Check check = harness::check<&exits_three>("ignored_exits_three");
        check.ignored = true;
        return check;
    }(),
    harness::check<&sleeps_forever>("sleeps_forever_late"),
    harness::check<&compares_huge_texts>("compares_huge_texts"),
    harness::check<&ignores_sigint_and_interrupts_runner>("ignores_sigint_and_interrupts_runner"),
    harness::check<&interrupts_runner_twice>("interrupts_runner_twice"),
    harness::check<&kills_itself>("kills_itself"),
    [] {
        harness::Check check = harness::check<&passes>("ignored_passes");
        check.ignored = true;
        return check;
    }(),
    harness::check<&keeps_a_helper_of_its_own>("keeps_a_helper_of_its_own"),
    harness::check<&removes_its_executable>("removes_its_executable"),
};

/// A hundred checks that pass, `one_of_many_000` to `one_of_many_099`, to start more at once than
/// descriptors allow.
constexpr std::size_t many = 100;
constexpr std::size_t many_name_size = 15;
constexpr std::array<std::array<char, many_name_size>, many> many_names = [] {
    std::array<std::array<char, many_name_size>, many> names{};
    constexpr std::string_view start = "one_of_many_";
    constexpr std::size_t ten = 10;
    for (std::size_t number = 0; number < many; ++number) {
        std::ranges::copy(start, names.at(number).begin());
        names.at(number).at(start.size()) = static_cast<char>('0' + (number / (ten * ten)));
        names.at(number).at(start.size() + 1) = static_cast<char>('0' + (number / ten % ten));
        names.at(number).at(start.size() + 2) = static_cast<char>('0' + (number % ten));
    }
    return names;
}();

constexpr std::array<harness::Check, std::size(named_checks) + many> checks = [] {
    std::array<harness::Check, std::size(named_checks) + many> table{};
    std::ranges::copy(named_checks, table.begin());
    const harness::Check one = harness::check<&passes>("one_of_many");
    for (std::size_t number = 0; number < many; ++number) {
        harness::Check& check = table.at(std::size(named_checks) + number);
        check = one;
        check.name = std::string_view(many_names.at(number).data(), many_names.at(number).size());
    }
    return table;
}();

} // namespace

int main(int argc, char** argv) {
    // With `HARNESS_CHILD_BEFORE_RUN` set, the program starts a process of its own before the run, which
    // the run must leave alone, and reports with status 3 when it did not survive the run.
    pid_t own = 0;
    if (std::getenv("HARNESS_CHILD_BEFORE_RUN") != nullptr) {
        ::unsetenv("HARNESS_CHILD_BEFORE_RUN");
        own = ::fork();
        if (own == 0) {
            // Gone with the program should it never get to end this process itself.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            sleep_forever();
        }
    }
    const int status = harness::run(argc, argv, checks);
    if (own > 0) {
        int own_status = 0;
        const bool survived = ::waitpid(own, &own_status, WNOHANG) == 0;
        ::kill(own, SIGKILL);
        ::waitpid(own, &own_status, 0);
        if (!survived) {
            static_cast<void>(std::fputs("the process started before the run did not survive it\n", stderr));
            return odd_status;
        }
    }
    return status;
}
