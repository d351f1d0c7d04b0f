// One-line checks of a program linked with `-static`, where no function of the C library can be replaced
// or looked up by name at run time; static_link_tests.cpp drives it. The `fails_` and `crashes` checks fail
// on purpose.
#include "harness/harness.hpp"

#include <csignal>
#include <string>
#include <unistd.h>

namespace {

void ignore_the_signal(int /*signal*/) {}

} // namespace

HARNESS_CHECK(changes_directory_and_handling) {
    harness::assert_eq(::chdir("/tmp"), 0, "chdir(\"/tmp\")");
    char buffer[4096] = {};
    harness::assert_eq(std::string(::getcwd(buffer, sizeof buffer)), std::string("/tmp"),
                       "the new directory");
    struct sigaction action {};
    action.sa_handler = &ignore_the_signal;
    sigemptyset(&action.sa_mask);
    harness::assert_eq(::sigaction(SIGUSR2, &action, nullptr), 0, "sigaction of SIGUSR2");
}

HARNESS_CHECK(crashes) {
    std::raise(SIGSEGV);
}

HARNESS_CHECK(fails_plainly) {
    harness::fail("failed on purpose");
}
