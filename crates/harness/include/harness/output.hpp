#pragma once

#include <ostream>

namespace harness {

/// Returns the calling thread's own output stream: while a check runs with capture on, what it receives
/// joins that check's captured output; otherwise it goes to the standard output. Unlike `std::cout`, it
/// is safe to use from checks that run at the same time.
[[nodiscard]] std::ostream& out();

/// Returns the calling thread's own error stream, captured like `out()` and otherwise passed to the
/// standard error.
[[nodiscard]] std::ostream& err();

} // namespace harness
