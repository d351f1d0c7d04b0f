// The program of one-line checks that `.ci/builds` builds in every configuration it proves: one check
// passes, one fails, one crashes, and one changes the state the runner watches (the working directory and
// a signal's handling) and needs those changes to reach the system.
#include <harness/harness.hpp>

#include <csignal>
#include <string>
#include <unistd.h>

// The build names the language level it compiles this file at (20 or 23), so that a flag that raised or
// lowered it would not go unseen.
#if BUILDS_CHECKS_STANDARD == 20
static_assert(__cplusplus == 202002L, "the check file must be compiled as C++20");
#else
static_assert(__cplusplus > 202002L, "the check file must be compiled as C++23");
#endif

namespace {

volatile std::sig_atomic_t usr1_taken = 0;

void take_usr1(int /*signal*/) {
    usr1_taken = 1;
}

std::string working_directory() {
    std::string path(4096, '\0');
    if (::getcwd(path.data(), path.size()) == nullptr) {
        return "(getcwd failed)";
    }
    path.resize(path.find('\0'));
    return path;
}

} // namespace

HARNESS_CHECK(passes) { harness::assert_eq(2 + 2, 4, "two and two"); }

HARNESS_CHECK(fails) { harness::assert_eq(2 + 2, 5, "two and two make five"); }

HARNESS_CHECK(crashes) { std::raise(SIGSEGV); }

HARNESS_CHECK(changes_the_directory_and_a_handler) {
    harness::assert_eq(::chdir("/"), 0, "chdir(\"/\") reaches the system");
    harness::assert_eq(working_directory(), std::string("/"), "the working directory after chdir");

    struct sigaction action {};
    action.sa_handler = &take_usr1;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    harness::assert_eq(::sigaction(SIGUSR1, &action, &previous), 0, "sigaction installs a handler");
    std::raise(SIGUSR1);
    const bool taken = usr1_taken != 0;
    harness::assert_eq(::sigaction(SIGUSR1, &previous, nullptr), 0, "sigaction puts the handling back");
    harness::assert_true(taken, "the check's own handler took its SIGUSR1");
}
