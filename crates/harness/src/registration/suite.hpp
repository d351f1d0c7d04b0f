#pragma once

#include "harness/check.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace harness::detail {

/// Keeps `arguments` as the program's own (`harness::program_arguments()`); called before any check runs.
void set_program_arguments(std::vector<std::string_view> arguments);

/// Sets up the suite fixtures, each once however many modules registered it, in order of source file and
/// line, and returns whether all were; a failure is a failure of the run, and the fixtures after it are
/// not set up.
[[nodiscard]] bool set_up_suite();

/// Tears down the suite fixtures that were set up, the last first; a failure is a failure of the run.
void tear_down_suite();

} // namespace harness::detail
