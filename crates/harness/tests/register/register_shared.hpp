// A check defined in a header that both translation units of the one-line fixture include: a record in
// each of them, at one place under one name, so one definition, listed and run once.
#pragma once

#include "harness/harness.hpp"
#include "harness/output.hpp"

HARNESS_CHECK(runs_once_from_a_header_of_two_files) { harness::out() << "ran\n"; }
