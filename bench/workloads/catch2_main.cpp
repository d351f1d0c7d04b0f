// The test runner main of the Catch2 executables, in a file of its own as Catch2 recommends.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
