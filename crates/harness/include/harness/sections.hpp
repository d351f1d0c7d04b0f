#pragma once

#include <string_view>

namespace harness {

/// A part of a check that runs on a fresh run of what comes before it: the check's body is entered once per
/// innermost section, each run entering one section it has not finished and skipping the others, so that
///
///     HARNESS_CHECK(edits_a_note) {
///         Note note = open_note();
///         HARNESS_SECTION("renames") { ... }
///         HARNESS_SECTION("deletes") { ... }
///     }
///
/// opens the note twice, once before each section. A failure inside one is reported with its path
/// (`section: outer / inner`); a fatal one ends that run alone. The name may be made at run time (a section
/// per element of a loop), and is copied.
class Section {
public:
    /// Enters the section `name` when its run is due; otherwise the section is skipped.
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

#define HARNESS_DETAIL_SECTION_JOIN(left, right) left##right
#define HARNESS_DETAIL_SECTION_VARIABLE(line) HARNESS_DETAIL_SECTION_JOIN(harness_section_, line)

/// Runs the block that follows as the section `name` (a text, `std::string_view` or `std::string`) of the
/// running check: see `harness::Section`.
#define HARNESS_SECTION(name)                                                                                \
    if (const ::harness::Section HARNESS_DETAIL_SECTION_VARIABLE(__LINE__){name};                            \
        HARNESS_DETAIL_SECTION_VARIABLE(__LINE__))
