#pragma once

#include <string_view>

namespace harness {

/// A part of a check that runs after a fresh run of all that comes before it: the check's body is entered
/// once per innermost section, each run entering one section it has not finished (see `HARNESS_SECTION`).
class Section {
public:
    /// Enters the section `name` (copied) when this run is its; otherwise the section is skipped.
    explicit Section(std::string_view name);
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    Section(Section&&) = delete;
    Section& operator=(Section&&) = delete;

    /// Holds when the section runs now.
    [[nodiscard]] explicit operator bool() const noexcept { return entered_; }

private:
    bool entered_ = false;
    int unwinding_ = 0;
};

} // namespace harness

#define HARNESS_DETAIL_JOIN(left, right) left##right
#define HARNESS_DETAIL_NAMED(prefix, line) HARNESS_DETAIL_JOIN(prefix, line)

/// Runs the block that follows as the section `name` of the running check, a text that may be made at run
/// time: `HARNESS_SECTION("renames") { ... }`. A failure inside it reports its path (`section: outer /
/// inner`), and a fatal one ends that run alone.
#define HARNESS_SECTION(name)                                                                                \
    if (const ::harness::Section HARNESS_DETAIL_NAMED(harness_section_, __LINE__){name};                     \
        HARNESS_DETAIL_NAMED(harness_section_, __LINE__))
