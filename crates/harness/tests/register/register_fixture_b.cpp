// The second translation unit of the one-line fixture: checks with fixtures, whose set-up and tear-down
// fail in each way the runner tells apart. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include "register_shared.hpp"
#include <pthread.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace {

/// Each check gets a fresh workspace: its count starts at zero and its set-up and tear-down are seen.
struct Workspace {
    Workspace() { harness::out() << "set up\n"; }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    Workspace(Workspace&&) = delete;
    Workspace& operator=(Workspace&&) = delete;
    ~Workspace() noexcept(false) { harness::out() << "torn down after " << uses << " use\n"; }
    int uses = 0;
};

/// Says on the standard error itself, past any capture, that it was torn down: a check that ends its thread
/// leaves no output of its own.
struct WorkspaceSeenOnTheStandardError {
    WorkspaceSeenOnTheStandardError() = default;
    WorkspaceSeenOnTheStandardError(const WorkspaceSeenOnTheStandardError&) = delete;
    WorkspaceSeenOnTheStandardError& operator=(const WorkspaceSeenOnTheStandardError&) = delete;
    WorkspaceSeenOnTheStandardError(WorkspaceSeenOnTheStandardError&&) = delete;
    WorkspaceSeenOnTheStandardError& operator=(WorkspaceSeenOnTheStandardError&&) = delete;
    ~WorkspaceSeenOnTheStandardError() {
        constexpr std::string_view text = "workspace torn down\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    }
};

struct AssertingSetUp {
    AssertingSetUp() { harness::fail("no scratch folder"); }
};

struct ThrowingSetUp {
    ThrowingSetUp() { throw std::runtime_error("disk full"); }
};

/// A set-up that catches its own failed assertion: it still fails, as its set-up, and is torn down.
struct SwallowingSetUp {
    SwallowingSetUp() {
        try {
            harness::fail("swallowed in the set-up");
        } catch (...) {
            harness::out() << "caught\n";
        }
    }
    SwallowingSetUp(const SwallowingSetUp&) = delete;
    SwallowingSetUp& operator=(const SwallowingSetUp&) = delete;
    SwallowingSetUp(SwallowingSetUp&&) = delete;
    SwallowingSetUp& operator=(SwallowingSetUp&&) = delete;
    ~SwallowingSetUp() { harness::out() << "torn down\n"; }
};

struct AssertingTearDown {
    AssertingTearDown() = default;
    AssertingTearDown(const AssertingTearDown&) = delete;
    AssertingTearDown& operator=(const AssertingTearDown&) = delete;
    AssertingTearDown(AssertingTearDown&&) = delete;
    AssertingTearDown& operator=(AssertingTearDown&&) = delete;
    ~AssertingTearDown() noexcept(false) { harness::fail("a file was left behind"); }
};

struct ThrowingTearDown {
    ThrowingTearDown() = default;
    ThrowingTearDown(const ThrowingTearDown&) = delete;
    ThrowingTearDown& operator=(const ThrowingTearDown&) = delete;
    ThrowingTearDown(ThrowingTearDown&&) = delete;
    ThrowingTearDown& operator=(ThrowingTearDown&&) = delete;
    ~ThrowingTearDown() noexcept(false) { throw std::runtime_error("cannot remove the folder"); }
};

} // namespace

HARNESS_CHECK(counts_words, harness::Kind::Integration) { harness::assert_eq(2, 2); }

HARNESS_CHECK_WITH(uses_a_fresh_workspace, (Workspace& workspace)) {
    harness::assert_eq(workspace.uses, 0, "a fresh workspace");
    ++workspace.uses;
}

HARNESS_CHECK_WITH(uses_another_fresh_workspace, (Workspace& workspace)) {
    harness::assert_eq(workspace.uses, 0, "a fresh workspace");
    ++workspace.uses;
}

HARNESS_CHECK_WITH(fails_in_an_asserting_set_up, (AssertingSetUp&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_WITH(fails_in_a_throwing_set_up, (ThrowingSetUp&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_WITH(fails_in_a_set_up_that_swallows, (SwallowingSetUp&)) { harness::out() << "body ran\n"; }

HARNESS_CHECK_WITH(fails_in_an_asserting_tear_down, (AssertingTearDown&)) {}

HARNESS_CHECK_WITH(fails_in_a_throwing_tear_down, (ThrowingTearDown&)) {}

HARNESS_CHECK_WITH(fails_in_the_body_and_the_tear_down, (AssertingTearDown&)) { harness::fail("body failed"); }

HARNESS_CHECK_WITH(fails_by_a_throw_and_in_the_tear_down, (AssertingTearDown&)) {
    throw std::runtime_error("body threw");
}

HARNESS_CHECK_WITH(fails_by_a_throw_with_a_workspace, (Workspace&)) { throw std::logic_error("body threw"); }

HARNESS_CHECK_WITH(fails_an_expectation_with_a_workspace, (Workspace&)) {
    harness::expect_eq(1, 2, "one is two");
    harness::out() << "body went on\n";
}

HARNESS_CHECK_WITH(fails_an_expectation_and_in_the_tear_down, (AssertingTearDown&)) {
    harness::expect_eq(1, 3, "one is three");
}

HARNESS_CHECK_WITH(fails_by_pthread_exit_with_a_workspace, (WorkspaceSeenOnTheStandardError&)) {
    ::pthread_exit(nullptr);
}

HARNESS_CHECK_WITH(set_up_failure_is_expected, (AssertingSetUp&),
                   harness::expect_failure("set-up failed: ")) {}
