// A program of the one-line forms, run by the `main` of harness::main, that registers no check: what a
// program whose checks were all lost (not linked in, or dropped by a linker) looks like to the runner.
// register_tests.cpp expects it to fail, never to pass as an empty run.
#include "harness/harness.hpp"
