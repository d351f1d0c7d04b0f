// Deliberately faulty checks, one per fault the runner must contain or name, beside ordinary passing and
// failing ones; the containment driver runs them from outside and judges exit status and output.
// The failed-assert fault must fail in every build type, release builds included.
#undef NDEBUG

#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

/// Whether the next allocation on this thread throws `std::bad_alloc`: a check sets it as it returns, so
/// that the allocation that fails is the runner's own.
thread_local bool fail_next_allocation = false;

void* allocate(std::size_t size) {
    if (fail_next_allocation) {
        fail_next_allocation = false;
        throw std::bad_alloc();
    }
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

// The global allocation functions, replaced so that a check can make the runner's next allocation fail.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;

void passes_plainly() {}

void fails_plainly() {
    harness::assert_true(false, "plain failure");
}

void swallows_its_assertion() {
    try {
        harness::assert_eq(1, 2, "swallowed");
    } catch (...) { // NOLINT(bugprone-empty-catch): swallowing the failure is the fault this fixture shows
    }
}

/// Waits until `flag` is set, for a bounded time.
void wait_for(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!flag.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
}

std::atomic<bool> release_threads{false};
std::atomic<bool> thread_done{false};

void leaves_a_failing_thread() {
    std::thread([] {
        wait_for(release_threads);
        try {
            harness::assert_eq(3, 4, "late assertion");
        } catch (...) { // NOLINT(bugprone-empty-catch): the runner must see the failure all the same
        }
        thread_done.store(true);
    }).detach();
}

void leaves_a_throwing_thread() {
    std::thread([] {
        wait_for(release_threads);
        harness::assert_eq(5, 6, "late uncaught assertion");
    }).detach();
}

// Runs after the leaver: the thread fails while this check runs, and this check waits for that.
void releases_left_threads() {
    release_threads.store(true);
    wait_for(thread_done);
}

std::atomic<bool> partner_running{false};
std::atomic<bool> partner_may_end{false};

std::atomic<bool> sleeper_running{false};

/// Runs long, so that the check below crashes while it runs on another thread.
void sleeps_beside_a_crash() {
    sleeper_running.store(true);
    std::this_thread::sleep_for(patience);
}

void crashes_beside_a_sleeper() {
    wait_for(sleeper_running);
    std::raise(SIGUSR1);
}

void exits_beside_a_sleeper() {
    wait_for(sleeper_running);
    std::exit(0);
}

/// Starts a thread that fails once the partner check below runs too, so that two checks run as it fails.
void fails_on_a_thread_beside_a_partner() {
    std::thread([] {
        wait_for(partner_running);
        harness::expect_eq(7, 8, "while two checks ran");
    }).join();
    partner_may_end.store(true);
}

void runs_beside_a_failing_thread() {
    partner_running.store(true);
    wait_for(partner_may_end);
}

/// Waits (a while at most) until the standard output, a pipe that the driver leaves unread, is full: the
/// runner is then writing its report, and waits there.
void wait_for_a_full_output() {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd output{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
    while (::poll(&output, 1, 0) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // The runner's write, which found the last room, is the one that now waits.
    std::this_thread::sleep_for(50ms);
}

void leaves_a_thread_that_exits() {
    std::thread([] {
        wait_for(release_threads);
        wait_for_a_full_output();
        std::exit(0);
    }).detach();
}

void releases_the_thread() {
    release_threads.store(true);
}

void writes_a_lot() {
    constexpr int lines = 20000;
    for (int line = 0; line < lines; ++line) {
        harness::out() << "filler line " << line << '\n';
    }
}

struct NullDescription : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return nullptr; }
};

void throws_a_null_what() {
    throw NullDescription{};
}

/// A fixture whose tear-down asks to skip the check.
struct SkipsInItsTearDown {
    SkipsInItsTearDown() = default;
    SkipsInItsTearDown(const SkipsInItsTearDown&) = delete;
    SkipsInItsTearDown& operator=(const SkipsInItsTearDown&) = delete;
    SkipsInItsTearDown(SkipsInItsTearDown&&) = delete;
    SkipsInItsTearDown& operator=(SkipsInItsTearDown&&) = delete;
    ~SkipsInItsTearDown() noexcept(false) { harness::skip("the tear-down found no device"); }
};

void throws_before_its_tear_down_skips(SkipsInItsTearDown& /*fixture*/) {
    throw std::runtime_error("the body threw");
}

void exits_its_thread() {
    ::pthread_exit(nullptr);
}

void forks_a_child_that_returns() {
    const pid_t child = ::fork();
    harness::assert_true(child >= 0, "fork failed");
    if (child == 0) {
        return;
    }
    int status = 0;
    harness::assert_true(::waitpid(child, &status, 0) == child, "waitpid failed");
    harness::assert_true(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child returned normally");
}

volatile int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int dividend = 12345;

void segfaults() {
    *nowhere = 1;
}

// Never false, but the compiler cannot know: the recursion has a way out on paper.
volatile bool deeper = true;

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[256] = {};
    frame[0] = static_cast<char>(depth);
    if (!deeper) {
        return frame[0];
    }
    return recurse(depth + 1) + frame[0];
}

void overflows_the_stack() {
    static_cast<void>(recurse(0));
}

void divides_by_zero() {
    const volatile int result = dividend / zero;
    static_cast<void>(result);
}

void aborts() {
    std::abort();
}

void fails_a_c_assert() {
    assert(zero == 1);
}

void calls_terminate() {
    std::terminate();
}

struct ThrowsWhenDestroyed {
    ThrowsWhenDestroyed() = default;
    ThrowsWhenDestroyed(const ThrowsWhenDestroyed&) = delete;
    ThrowsWhenDestroyed& operator=(const ThrowsWhenDestroyed&) = delete;
    ThrowsWhenDestroyed(ThrowsWhenDestroyed&&) = delete;
    ThrowsWhenDestroyed& operator=(ThrowsWhenDestroyed&&) = delete;
    ~ThrowsWhenDestroyed() noexcept(false) { throw 1; }
};

void throws_during_unwinding() {
    const ThrowsWhenDestroyed thrower;
    throw 2;
}

/// The text of the exception `terminates_with_a_long_what` lets escape: lines that a CI runner would take
/// as commands, and a mark in its middle that a bounded report leaves out.
std::string long_what() {
    const std::string half(std::size_t{1} << 20U, 'm');
    return "first\n::error::injected " + half + "middle-mark" + half + " last";
}

void throws_a_long_what() {
    throw std::runtime_error(long_what());
}

/// Called through a pointer, so that the compiler cannot tell that the call below always throws.
void (*volatile long_what_thrower)() = &throws_a_long_what;

void terminates_with_a_long_what() {
    // An exception that leaves a function that may not throw ends the process through std::terminate.
    const auto escape = []() noexcept { long_what_thrower(); };
    escape();
}

void sleeps_forever() {
    for (;;) {
        std::this_thread::sleep_for(1s);
    }
}

void reads_standard_input() {
    char byte = 0;
    harness::assert_true(::read(STDIN_FILENO, &byte, 1) == 0, "standard input is at its end");
}

void writes_100_megabytes() {
    constexpr std::size_t chunk_size = std::size_t{64} * 1024;
    constexpr std::size_t chunks = 1600;
    static const std::string chunk(chunk_size, 'x');
    harness::out() << "head of the output\n";
    for (std::size_t index = 0; index < chunks; ++index) {
        harness::out() << chunk;
    }
    harness::out() << "\ntail of the output\n";
    harness::fail("wrote a lot");
}

std::string directory_at_start() {
    static const std::string directory = [] {
        char buffer[4096] = {};
        return std::string(::getcwd(buffer, sizeof buffer) == nullptr ? "" : buffer);
    }();
    return directory;
}

void changes_directory() {
    static_cast<void>(directory_at_start());
    harness::assert_true(::chdir("/") == 0, "chdir failed");
}

/// Changes the working directory past the C library, with the system call itself.
void changes_directory_raw() {
    static_cast<void>(directory_at_start());
    harness::assert_true(::syscall(SYS_chdir, "/") == 0, "the chdir system call failed");
}

void finds_the_directory() {
    char buffer[4096] = {};
    harness::assert_eq(std::string(::getcwd(buffer, sizeof buffer)), directory_at_start(),
                       "the working directory");
}

constexpr mode_t strict_umask = 077;
constexpr mode_t odd_umask = 0777;

void changes_umask() {
    ::umask(odd_umask);
}

void finds_the_umask() {
    const mode_t now = ::umask(strict_umask);
    ::umask(now);
    harness::assert_true(now != odd_umask, "the umask was put back");
}

void changes_environment() {
    ::setenv("HARNESS_FIXTURE_CHANGED", "1", 1);
}

/// Points `environ` at an array of its own and back, over and over for 50 ms, as a check that controls the
/// environment of the code under test may; it leaves the environment as it found it. A runner thread that
/// read `environ` meanwhile would race with it.
void replaces_the_environment() {
    static char entry[] = "HARNESS_FIXTURE_REPLACED=1";
    static char* replaced[] = {entry, nullptr};
    char** const original = environ;
    const auto until = std::chrono::steady_clock::now() + 50ms;
    do {
        environ = replaced;
        std::this_thread::yield();
        environ = original;
    } while (std::chrono::steady_clock::now() < until);
}

/// Returns the file named by `FAULT_FIXTURE_FILE` opened for writing (a new descriptor each call), failing
/// the check when there is none.
int open_the_fixture_file() {
    const char* path = std::getenv("FAULT_FIXTURE_FILE");
    harness::assert_true(path != nullptr, "FAULT_FIXTURE_FILE names the file to open");
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    harness::assert_true(descriptor >= 0, "the fixture file opens");
    return descriptor;
}

constexpr int highest_closed = 1100;
constexpr int files_opened = 4;

// Closes every descriptor above the standard ones, as a daemon-style check does, then opens files that
// take the lowest numbers, and leaves them open for the rest of the run.
void closes_every_descriptor() {
    for (int descriptor = 3; descriptor <= highest_closed; ++descriptor) {
        ::close(descriptor);
    }
    for (int count = 0; count < files_opened; ++count) {
        static_cast<void>(open_the_fixture_file());
    }
}

/// The lowest number at which the runner keeps descriptors of its own under the default descriptor limit.
constexpr int runner_descriptor_floor = 1000;

// Lists every descriptor open below the runner's own but for the standard three: each is one the runner
// would share with a check that opens, closes or replaces descriptors there.
void finds_only_the_standard_descriptors_low() {
    std::string open;
    for (int descriptor = 3; descriptor < runner_descriptor_floor; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) < 0) {
            continue;
        }
        std::array<char, 256> target{};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
        open += " " + std::to_string(descriptor) + " -> " +
                std::string(target.data(), length > 0 ? static_cast<std::size_t>(length) : 0U);
    }
    harness::assert_eq(open, std::string(), "descriptors open below the runner's own");
}

// Puts a file over every other descriptor that refers to what the standard output does: the runner's copy.
void replaces_the_runners_output() {
    struct stat output {};
    harness::assert_true(::fstat(STDOUT_FILENO, &output) == 0, "the standard output is open");
    const int file = open_the_fixture_file();
    int replaced = 0;
    for (int descriptor = 3; descriptor <= highest_closed; ++descriptor) {
        struct stat other {};
        if (descriptor != file && ::fstat(descriptor, &other) == 0 && other.st_dev == output.st_dev &&
            other.st_ino == output.st_ino) {
            harness::assert_true(::dup2(file, descriptor) == descriptor, "dup2 over the copy");
            ++replaced;
        }
    }
    harness::assert_true(replaced > 0, "the runner keeps a copy of the standard output");
}

// Fails on two 30 MB texts, which the report must show bounded, without rendering them whole.
void compares_huge_texts() {
    const std::string huge(std::size_t{30'000'000}, 'x');
    harness::assert_eq(huge, huge + "y", "30 MB operands");
}

// Its captured output is what the runner copies first after it returns, in every format.
void fails_the_runners_next_allocation() {
    harness::out() << "output the runner copies\n";
    fail_next_allocation = true;
}

void quick_exits() {
    std::quick_exit(0);
}

void exits() {
    std::exit(0);
}

void catches_its_first_failure_and_fails_again() {
    try {
        harness::assert_eq(1, 2, "first failure");
    } catch (...) { // NOLINT(bugprone-empty-catch): the report must still show this first failure
    }
    harness::assert_eq(3, 4, "second failure");
}

void leaves_a_thread_that_fails_late() {
    std::thread([] {
        wait_for(release_threads);
        wait_for_a_full_output();
        try {
            harness::assert_eq(7, 8, "assertion while reporting");
        } catch (...) { // NOLINT(bugprone-empty-catch): the runner must see the failure all the same
        }
    }).detach();
}

void forks_a_child_that_fails() {
    const pid_t child = ::fork();
    harness::assert_true(child >= 0, "fork failed");
    if (child == 0) {
        harness::fail("failure in the child");
    }
    int status = 0;
    harness::assert_true(::waitpid(child, &status, 0) == child, "waitpid failed");
    harness::assert_true(WIFEXITED(status) && WEXITSTATUS(status) == harness::exit_failure,
                         "the child that failed exits with 101");
}

extern "C" void ignore_the_signal(int /*signal*/) {}

void handles_interrupts_itself() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, &ignore_the_signal);
    }
}

void ignores_interrupts() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_IGN);
    }
}

void resets_crash_signals() {
    for (const int signal : {SIGSEGV, SIGUSR1}) {
        std::signal(signal, SIG_DFL);
    }
}

/// Forks a child that sleeps and ends it with SIGTERM, as a check stops a helper process it started.
void terminates_a_forked_child() {
    const pid_t child = ::fork();
    harness::assert_true(child >= 0, "fork failed");
    if (child == 0) {
        ::sleep(10);
        ::_exit(0);
    }
    harness::assert_true(::kill(child, SIGTERM) == 0, "kill failed");
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    harness::assert_true(ended == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM,
                         "the child ended of SIGTERM (wait status " + std::to_string(status) + ")");
}

/// The thread the check `notes_its_thread` ran on.
std::atomic<std::thread::id> noted_thread{};

/// Notes its thread and runs long enough for the runner to start its other workers.
void notes_its_thread() {
    noted_thread.store(std::this_thread::get_id());
    std::this_thread::sleep_for(50ms);
}

void runs_on_the_noted_thread() {
    harness::assert_true(noted_thread.load() == std::this_thread::get_id(),
                         "ran on the thread of the check before it");
}

/// The kernel's form of a disposition, which `rt_sigaction` takes.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

/// Ignores SIGINT past the C library, so that only the runner's periodic query sees it.
void ignores_sigint_raw() {
    const KernelAction ignore{.handler = SIG_IGN, .flags = 0, .restorer = nullptr, .mask = 0};
    harness::assert_true(::syscall(SYS_rt_sigaction, SIGINT, &ignore, nullptr, sizeof ignore.mask) == 0,
                         "the rt_sigaction system call failed");
}

void blocks_signals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

// Runs past the interval after which a thread asks the system for what a check may have changed unseen.
void outlasts_the_safety_net() {
    std::this_thread::sleep_for(50ms);
}

// Long enough for an interrupt to arrive while it runs (the driver sends it as soon as it reads the check's
// name), short enough to end a run that lost one.
void sleeps_a_while() {
    std::this_thread::sleep_for(800ms);
}

template <int Signal>
void raises() {
    std::raise(Signal);
}

void raises_sigrtmin() {
    std::raise(SIGRTMIN);
}

void raises_sigrtmin_plus_3() {
    std::raise(SIGRTMIN + 3);
}

void raises_sigrtmax() {
    std::raise(SIGRTMAX);
}

void alarms() {
    // As alarm(2) would, a fifth of a second from now.
    constexpr itimerval soon{.it_interval = {}, .it_value = {.tv_sec = 0, .tv_usec = 200'000}};
    ::setitimer(ITIMER_REAL, &soon, nullptr);
    std::this_thread::sleep_for(patience);
}

/// How many checks `crashes_at_once` makes crash together, each on a thread of its own.
constexpr int crashing_together = 8;
std::atomic<int> ready_to_crash{0};

/// Waits (a while at most) until every check crashing together has started, then crashes with them.
void crashes_at_once() {
    ready_to_crash.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (ready_to_crash.load() < crashing_together && std::chrono::steady_clock::now() < deadline) {
    }
    std::raise(SIGUSR1);
}

/// Sends the process SIGINT twice, the second once the run's end writes its report into the full standard
/// output, and waits to be abandoned.
void interrupts_the_run_twice() {
    ::kill(::getpid(), SIGINT);
    wait_for_a_full_output();
    ::kill(::getpid(), SIGINT);
    std::this_thread::sleep_for(patience);
}

/// Takes the interrupts itself, says so (on the standard output under `--nocapture`) and sleeps long enough
/// for one to come from outside.
void handles_interrupts_and_sleeps() {
    handles_interrupts_itself();
    constexpr std::string_view said = "the check's own handlers are in place\n";
    harness::assert_true(::write(STDOUT_FILENO, said.data(), said.size()) == static_cast<ssize_t>(said.size()),
                         "the write");
    std::this_thread::sleep_for(3s);
}

/// Ignores the interrupts and sleeps long enough for one to come from outside.
void ignores_interrupts_and_sleeps() {
    ignores_interrupts();
    std::this_thread::sleep_for(3s);
}

/// Raises SIGINT at its own thread with a handler of its own in place.
void raises_sigint_at_its_handler() {
    std::signal(SIGINT, &ignore_the_signal);
    std::raise(SIGINT);
}

/// Fills the pipe of its standard error (the runner's too under `--nocapture`), which the driver leaves
/// unread for a while, so that the runner's lines after the summary wait there, and leaves a thread that
/// interrupts the run meanwhile; fails, so that the run has such lines.
void interrupts_the_error_lines() {
    const int size = ::fcntl(STDERR_FILENO, F_GETPIPE_SZ);
    harness::assert_true(size > 0, "the standard error is a pipe");
    const std::string filler(static_cast<std::size_t>(size), '.');
    harness::assert_true(::write(STDERR_FILENO, filler.data(), filler.size()) == size, "the pipe is full");
    // Late enough for the runner to wait at those lines, within the driver's delay (700 ms).
    std::thread([] {
        std::this_thread::sleep_for(300ms);
        ::kill(::getpid(), SIGINT);
    }).detach();
    harness::fail("a failure, for the lines after the summary");
}

/// Ignores a crash signal and two real-time signals, whose put-back note must name each.
void ignores_assorted_signals() {
    for (const int signal : {SIGUSR1, SIGRTMIN + 3, SIGRTMAX}) {
        std::signal(signal, SIG_IGN);
    }
}

consteval harness::Check ignored(harness::Check check) {
    check.ignored = true;
    check.ignore_reason = "a fault";
    return check;
}

// Every fault is ignored, so that a plain run passes and each case selects its faults with
// `--include-ignored`.
constexpr harness::Check checks[] = {
    // First, so that a run of every check on two threads crashes with the others still to run.
    ignored(harness::check<&sleeps_beside_a_crash>("sleeps_beside_a_crash")),
    ignored(harness::check<&crashes_beside_a_sleeper>("crashes_beside_a_sleeper")),
    ignored(harness::check<&exits_beside_a_sleeper>("exits_beside_a_sleeper")),
    harness::check<&passes_plainly>("passes_plainly"),
    harness::check<&fails_plainly>("fails_plainly"),
    // Quick passes before a crash, whose lines the output may still hold when it comes.
    ignored(harness::check<&passes_plainly>("passes_quickly_1")),
    ignored(harness::check<&passes_plainly>("passes_quickly_2")),
    ignored(harness::check<&passes_plainly>("passes_quickly_3")),
    // Before quick checks that other threads finish while it runs.
    ignored(harness::check<&replaces_the_environment>("replaces_the_environment")),
    ignored(harness::check<&passes_plainly>("passes_quickly_4")),
    ignored(harness::check<&passes_plainly>("passes_quickly_5")),
    ignored(harness::check<&passes_plainly>("passes_quickly_6")),
    ignored(harness::check<&swallows_its_assertion>("swallows_its_assertion")),
    ignored(harness::check<&leaves_a_failing_thread>("leaves_a_failing_thread")),
    ignored(harness::check<&leaves_a_throwing_thread>("leaves_a_throwing_thread")),
    ignored(harness::check<&releases_left_threads>("releases_left_threads")),
    ignored(harness::check<&fails_on_a_thread_beside_a_partner>("fails_on_a_thread_beside_a_partner")),
    ignored(harness::check<&runs_beside_a_failing_thread>("runs_beside_a_failing_thread")),
    ignored(harness::check<&leaves_a_thread_that_exits>("leaves_a_thread_that_exits")),
    ignored(harness::check<&releases_the_thread>("releases_the_thread")),
    ignored(harness::check<&writes_a_lot>("writes_a_lot")),
    ignored(harness::check<&throws_a_null_what>("throws_a_null_what")),
    ignored(harness::check(
        "throws_before_its_tear_down_skips",
        &harness::detail::fixture_entry<SkipsInItsTearDown, &throws_before_its_tear_down_skips>)),
    ignored(harness::check<&exits_its_thread>("exits_its_thread")),
    ignored(harness::check<&forks_a_child_that_returns>("forks_a_child_that_returns")),
    ignored(harness::check<&segfaults>("segfaults")),
    ignored(harness::check<&overflows_the_stack>("overflows_the_stack")),
    ignored(harness::check<&divides_by_zero>("divides_by_zero")),
    ignored(harness::check<&aborts>("aborts")),
    ignored(harness::check<&fails_a_c_assert>("fails_a_c_assert")),
    ignored(harness::check<&calls_terminate>("calls_terminate")),
    ignored(harness::check<&throws_during_unwinding>("throws_during_unwinding")),
    ignored(harness::check<&terminates_with_a_long_what>("terminates_with_a_long_what")),
    ignored(harness::check<&sleeps_forever>("sleeps_forever")),
    ignored(harness::check<&reads_standard_input>("reads_standard_input")),
    ignored(harness::check<&writes_100_megabytes>("writes_100_megabytes")),
    ignored(harness::check<&changes_directory>("changes_directory")),
    ignored(harness::check<&finds_the_directory>("finds_the_directory")),
    ignored(harness::check<&changes_umask>("changes_umask")),
    ignored(harness::check<&finds_the_umask>("finds_the_umask")),
    ignored(harness::check<&changes_environment>("changes_environment")),
    ignored(harness::check<&closes_every_descriptor>("closes_every_descriptor")),
    ignored(harness::check<&compares_huge_texts>("compares_huge_texts")),
    ignored(harness::check<&replaces_the_runners_output>("replaces_the_runners_output")),
    ignored(harness::check<&finds_only_the_standard_descriptors_low>("finds_only_the_standard_descriptors_low")),
    ignored(harness::check<&fails_the_runners_next_allocation>("fails_the_runners_next_allocation")),
    ignored(harness::check<&quick_exits>("quick_exits")),
    ignored(harness::check<&exits>("exits")),
    ignored(harness::check<&catches_its_first_failure_and_fails_again>(
        "catches_its_first_failure_and_fails_again")),
    ignored(harness::check<&leaves_a_thread_that_fails_late>("leaves_a_thread_that_fails_late")),
    ignored(harness::check<&forks_a_child_that_fails>("forks_a_child_that_fails")),
    ignored(harness::check<&handles_interrupts_itself>("handles_interrupts_itself")),
    ignored(harness::check<&ignores_interrupts>("ignores_interrupts")),
    ignored(harness::check<&resets_crash_signals>("resets_crash_signals")),
    ignored(harness::check<&blocks_signals>("blocks_signals")),
    ignored(harness::check<&sleeps_a_while>("sleeps_a_while")),
    ignored(harness::check<&segfaults>("segfaults_later")),
    ignored(harness::check<&raises<SIGUSR1>>("raises_sigusr1")),
    ignored(harness::check<&raises<SIGUSR2>>("raises_sigusr2")),
    ignored(harness::check<&raises<SIGALRM>>("raises_sigalrm")),
    ignored(harness::check<&raises<SIGVTALRM>>("raises_sigvtalrm")),
    ignored(harness::check<&raises<SIGPROF>>("raises_sigprof")),
    ignored(harness::check<&raises<SIGXCPU>>("raises_sigxcpu")),
    ignored(harness::check<&raises<SIGXFSZ>>("raises_sigxfsz")),
    ignored(harness::check<&raises<SIGSYS>>("raises_sigsys")),
    ignored(harness::check<&raises<SIGTRAP>>("raises_sigtrap")),
    ignored(harness::check<&raises<SIGQUIT>>("raises_sigquit")),
    ignored(harness::check<&raises<SIGIO>>("raises_sigio")),
    ignored(harness::check<&raises<SIGPWR>>("raises_sigpwr")),
    ignored(harness::check<&raises<SIGSTKFLT>>("raises_sigstkflt")),
    ignored(harness::check<&raises_sigrtmin>("raises_sigrtmin")),
    ignored(harness::check<&raises_sigrtmin_plus_3>("raises_sigrtmin_plus_3")),
    ignored(harness::check<&raises_sigrtmax>("raises_sigrtmax")),
    ignored(harness::check<&alarms>("alarms")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_1")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_2")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_3")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_4")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_5")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_6")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_7")),
    ignored(harness::check<&crashes_at_once>("crashes_at_once_8")),
    ignored(harness::check<&interrupts_the_run_twice>("interrupts_the_run_twice")),
    ignored(harness::check<&handles_interrupts_and_sleeps>("handles_interrupts_and_sleeps")),
    ignored(harness::check<&ignores_interrupts_and_sleeps>("ignores_interrupts_and_sleeps")),
    ignored(harness::check<&raises_sigint_at_its_handler>("raises_sigint_at_its_handler")),
    ignored(harness::check<&ignores_assorted_signals>("ignores_assorted_signals")),
    ignored(harness::check<&interrupts_the_error_lines>("interrupts_the_error_lines")),
    ignored(harness::check<&terminates_a_forked_child>("terminates_a_forked_child")),
    // A C1 control, bidirectional controls and bytes that begin no UTF-8 sequence, in the crash line and
    // in the list of checks not run.
    ignored(harness::check<&raises<SIGUSR1>>("crash\u0085\u202ename\xff")),
    ignored(harness::check<&passes_plainly>("not\u200erun\x9b")),
    // Last, so that every fault has a check after it that must run or be listed as not run.
    ignored(harness::check<&notes_its_thread>("notes_its_thread")),
    ignored(harness::check<&runs_on_the_noted_thread>("runs_on_the_noted_thread")),
    ignored(harness::check<&changes_directory_raw>("changes_directory_raw")),
    ignored(harness::check<&ignores_sigint_raw>("ignores_sigint_raw")),
    ignored(harness::check<&outlasts_the_safety_net>("outlasts_the_safety_net")),
    harness::check<&passes_plainly>("passes_last"),
};

} // namespace

extern "C" void say_the_programs_handler_ran(int /*signal*/) {
    constexpr std::string_view said = "the program's own SIGALRM handler ran\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, said.data(), said.size());
}

int main(int argc, char** argv) {
    // A program that handles SIGALRM itself before the run, whose handler the runner must leave alone.
    if (std::getenv("FAULT_FIXTURE_OWN_SIGALRM") != nullptr) {
        std::signal(SIGALRM, &say_the_programs_handler_ran);
    }
    return harness::run(argc, argv, checks);
}
