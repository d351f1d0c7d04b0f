// A suite fixture and checks that read the program's own arguments, run by the `main` of harness::main;
// register_suite_tests.cpp drives it. The first own argument names a log that the set-up, the tear-down
// and the checks append to, each with its process's ID; the others ask the fixture to fail.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "register_suite_shared.hpp"
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

void log(const std::string& line) {
    Journal::write(line);
}

bool asked(std::string_view what) {
    return std::ranges::find(harness::program_arguments(), what) != harness::program_arguments().end();
}

/// Stands for a server started once for every check, which the checks find through the environment, in
/// processes of their own too.
struct Server {
    Server() {
        if (asked("throw-in-set-up")) {
            throw std::runtime_error("port taken");
        }
        if (asked("fail-set-up")) {
            harness::fail("no port free");
        }
        log("set up");
        ::setenv("SUITE_SERVER", "listening", 1);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    Server(Server&&) = delete;
    Server& operator=(Server&&) = delete;
    ~Server() noexcept(false) {
        log("torn down");
        if (asked("fail-tear-down")) {
            harness::expect_eq(1, 2, "a connection left open");
        }
    }
};

HARNESS_SUITE_FIXTURE(Server);

void asks_the_server(std::string_view name) {
    const char* server = std::getenv("SUITE_SERVER");
    harness::assert_eq(std::string_view(server == nullptr ? "absent" : server), "listening", "the server");
    log("check " + std::string(name));
}

} // namespace

HARNESS_CHECK(asks_the_server_once) {
    asks_the_server("asks_the_server_once");
}

HARNESS_CHECK(asks_the_server_twice) {
    asks_the_server("asks_the_server_twice");
}

HARNESS_CHECK(prints_the_program_arguments) {
    for (const std::string_view argument : harness::program_arguments()) {
        harness::out() << "[" << argument << "]";
    }
    harness::out() << "\n";
}
