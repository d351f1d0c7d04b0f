#include "harness/harness.hpp"

/// The `main` of the target `harness::main`: runs every check that the program registered.
int main(int argc, char** argv) {
    return harness::run(argc, argv);
}
