#pragma once

/// The check runner and its assertions.
///
///     HARNESS_CHECK(adds) { harness::assert_eq(1 + 1, 2, "sum"); }
///
/// with the target `harness::main`, or a table of checks handed to the runner by a `main` of one's own:
///
///     void adds() { harness::assert_eq(1 + 1, 2, "sum"); }
///     constexpr harness::Check checks[] = {harness::check<&adds>("adds")};
///     int main(int argc, char** argv) { return harness::run(argc, argv, checks); }
///
/// It leaves out `harness::out()` and `harness::err()`, and with them <ostream>: a check that writes to its
/// own streams includes `harness/output.hpp`.

#include "harness/assert.hpp"
#include "harness/check.hpp"
#include "harness/death.hpp"
#include "harness/failure.hpp"
#include "harness/register.hpp"
#include "harness/render.hpp"
#include "harness/run.hpp"
#include "harness/sections.hpp"
