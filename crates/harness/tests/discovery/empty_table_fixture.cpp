// A check-runner executable without checks, which `harness_discover_checks` must refuse to register.
#include "harness/harness.hpp"

int main(int argc, char** argv) {
    return harness::run(argc, argv, {});
}
