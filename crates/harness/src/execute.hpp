#pragma once

#include "capture.hpp"
#include "harness/check.hpp"
#include "result.hpp"

#include <optional>
#include <string>

namespace harness::detail {

/// How the calling thread runs one check.
struct ExecuteOptions {
    bool run_ignored = false;
    bool capture = true;
    /// The standard streams to put right after each check; null: left as the check leaves them.
    StandardStreams* standard_streams = nullptr;
    /// Whether the check runs alone, so that the standard streams' state may be reset after it.
    bool sequential = false;
};

/// Runs `check` on the calling thread, containing whatever it throws, and returns its record; an ignored
/// check is passed over unless `options.run_ignored`. The C standard output is flushed after the check, so
/// that what it wrote there precedes its result.
[[nodiscard]] CheckResult execute(const Check& check, const ExecuteOptions& options);

} // namespace harness::detail
