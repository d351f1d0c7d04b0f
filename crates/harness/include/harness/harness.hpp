#pragma once

/// The check runner and its assertions.
///
///     void adds() { harness::assert_eq(1 + 1, 2, "sum"); }
///     constexpr harness::Check checks[] = {{.name = "adds", ..., .entry = harness::entry<&adds>}};
///     int main(int argc, char** argv) { return harness::run(argc, argv, checks); }

#include "harness/assert.hpp"
#include "harness/check.hpp"
#include "harness/failure.hpp"
#include "harness/output.hpp"
#include "harness/render.hpp"
#include "harness/run.hpp"
