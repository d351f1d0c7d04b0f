// A check program of a cross build, which runs only under its emulator (emulator.sh): the listing that
// `harness_discover_checks` reads and every test command it writes must go through the target's
// CROSSCOMPILING_EMULATOR.
#include "harness/harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

HARNESS_CHECK(runs_under_the_emulator) {
    const char* emulated = std::getenv("HARNESS_FAKE_EMULATOR");
    harness::assert_eq(std::string_view(emulated == nullptr ? "" : emulated), "1", "the emulator's mark");
}

int main(int argc, char** argv) {
    if (std::getenv("HARNESS_FAKE_EMULATOR") == nullptr) {
        std::fputs("error: started without its emulator\n", stderr);
        return 3;
    }
    return harness::run(argc, argv);
}
