#pragma once

#include <string>
#include <string_view>

namespace harness {

/// Adds its text to every assertion failure report made on the constructing thread while it exists, as a
/// `context: TEXT` line under the failure; nested contexts add their lines outermost first:
///
///     for (const Case& c : cases) {
///         const harness::Context context("case " + std::string(c.name));
///         harness::expect_eq(parse(c.input), c.expected);
///     }
///
/// It must be destroyed on the thread that made it, in the reverse order of construction, as a local
/// variable is.
class Context {
public:
    /// Makes the innermost context of the calling thread, with `text`.
    explicit Context(std::string text);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Returns the context's text as it was given.
    [[nodiscard]] const std::string& text() const noexcept { return text_; }

    /// Returns the context that was innermost when this one was made, or null.
    [[nodiscard]] const Context* outer() const noexcept { return outer_; }

private:
    std::string text_;
    const Context* outer_;
};

/// Ends the running check at once and reports it as ignored with `reason` in every format, unless it failed
/// before (a non-fatal failure) or fails afterwards, which keeps it a failure. Like an assertion it leaves
/// by an exception of a type that derives from nothing (`CheckSkipped`), and it is recorded the moment it
/// is called, so that a handler in the check cannot turn it into a pass.
[[noreturn]] void skip(std::string_view reason);

} // namespace harness
