#pragma once

#include "console.hpp"
#include "harness/check.hpp"

namespace harness::detail {

/// While it exists, a call of `std::exit` or `std::quick_exit` (from a check, on any thread) does not end
/// the process with the status it asks for: the runner writes `error: check 'NAME' ended the process` to
/// `console`'s error output and ends the process with `exit_failure`, so that a cut-off report never
/// passes. Only one may exist at a time.
class ExitGuard {
public:
    explicit ExitGuard(const Console& console);
    ~ExitGuard();
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
    ExitGuard(ExitGuard&&) = delete;
    ExitGuard& operator=(ExitGuard&&) = delete;
};

/// Marks `check` as running on the calling thread for the scope's lifetime, so that an `ExitGuard` can
/// name it.
class RunningCheck {
public:
    explicit RunningCheck(const Check& check);
    ~RunningCheck();
    RunningCheck(const RunningCheck&) = delete;
    RunningCheck& operator=(const RunningCheck&) = delete;
    RunningCheck(RunningCheck&&) = delete;
    RunningCheck& operator=(RunningCheck&&) = delete;

private:
    const Check* check_;
    const Check* previous_;
};

} // namespace harness::detail
