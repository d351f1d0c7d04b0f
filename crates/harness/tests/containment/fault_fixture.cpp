// Deliberately faulty checks, one per fault the runner must contain or name, beside ordinary passing and
// failing ones; the containment driver runs them from outside and judges exit status and output.
// The failed-assert fault must fail in every build type, release builds included.
#undef NDEBUG

#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <atomic>
#include <cassert>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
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

void leaves_a_thread_that_exits() {
    std::thread([] {
        wait_for(release_threads);
        // Late enough for the runner to be writing its report, which the driver keeps waiting (3 s), even
        // when a loaded machine under a sanitizer takes long over `writes_a_lot`.
        std::this_thread::sleep_for(1000ms);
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
        // Late enough for the runner to be writing its report, which the driver keeps waiting (3 s), even
        // when a loaded machine under a sanitizer takes long over `writes_a_lot`.
        std::this_thread::sleep_for(1000ms);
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

// Long enough for an interrupt to arrive while it runs, short enough to end a run that lost one.
void sleeps_a_while() {
    std::this_thread::sleep_for(3s);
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
    ::alarm(1);
    std::this_thread::sleep_for(patience);
}

consteval harness::Check ignored(harness::Check check) {
    check.ignored = true;
    check.ignore_reason = "a fault";
    return check;
}

// Every fault is ignored, so that a plain run passes and each case selects its faults with
// `--include-ignored`.
constexpr harness::Check checks[] = {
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
    ignored(harness::check<&leaves_a_thread_that_exits>("leaves_a_thread_that_exits")),
    ignored(harness::check<&releases_the_thread>("releases_the_thread")),
    ignored(harness::check<&writes_a_lot>("writes_a_lot")),
    ignored(harness::check<&throws_a_null_what>("throws_a_null_what")),
    ignored(harness::check<&exits_its_thread>("exits_its_thread")),
    ignored(harness::check<&forks_a_child_that_returns>("forks_a_child_that_returns")),
    ignored(harness::check<&segfaults>("segfaults")),
    ignored(harness::check<&overflows_the_stack>("overflows_the_stack")),
    ignored(harness::check<&divides_by_zero>("divides_by_zero")),
    ignored(harness::check<&aborts>("aborts")),
    ignored(harness::check<&fails_a_c_assert>("fails_a_c_assert")),
    ignored(harness::check<&calls_terminate>("calls_terminate")),
    ignored(harness::check<&throws_during_unwinding>("throws_during_unwinding")),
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
    ignored(harness::check<&fails_the_runners_next_allocation>("fails_the_runners_next_allocation")),
    ignored(harness::check<&quick_exits>("quick_exits")),
    ignored(harness::check<&exits>("exits")),
    ignored(harness::check<&catches_its_first_failure_and_fails_again>("catches_its_first_failure_and_fails_again")),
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

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
