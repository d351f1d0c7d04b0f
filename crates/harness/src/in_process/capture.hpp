#pragma once

#include "text/output_bound.hpp"

#include <ios>
#include <streambuf>
#include <string>

namespace harness::detail {

/// Routes the calling thread's check output (`out()`, `err()` and, while a capturing `StandardStreams`
/// exists, `std::cout` and `std::cerr`) into `sink` for the scope's lifetime; a null `sink` lets it
/// through. It also resets the formatting state that a previous check left on `out()` and `err()`.
class CaptureScope {
public:
    explicit CaptureScope(BoundedOutput* sink) noexcept;
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    CaptureScope(CaptureScope&&) = delete;
    CaptureScope& operator=(CaptureScope&&) = delete;

private:
    BoundedOutput* previous_;
};

/// A stream buffer that appends to the calling thread's capture sink, or passes the text to `fallback`
/// when the thread has none; it keeps no buffer, so several threads may write through it at once.
class SinkBuffer final : public std::streambuf {
public:
    explicit SinkBuffer(std::streambuf* fallback) noexcept : fallback_(fallback) {}

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    std::streambuf* fallback_;
};

/// Keeps `std::cout` and `std::cerr` as the runner needs them for its lifetime: with `capture`, a
/// `SinkBuffer` behind each; the buffers they had before are restored at the end. It must be created and
/// destroyed while no check runs.
class StandardStreams {
public:
    explicit StandardStreams(bool capture);
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    StandardStreams(StandardStreams&&) = delete;
    StandardStreams& operator=(StandardStreams&&) = delete;

    /// Puts the runner's buffer back behind a standard stream whose buffer a check replaced, and returns a
    /// note line for each such stream (empty when none was); when `sequential`, so that no other check
    /// can be using them, it also resets their formatting, locale and error state to what they were.
    [[nodiscard]] std::string restore_after_check(bool sequential);

private:
    std::streambuf* saved_out_;
    std::streambuf* saved_err_;
    SinkBuffer out_;
    SinkBuffer err_;
    std::streambuf* expected_out_;
    std::streambuf* expected_err_;
    std::ios out_format_{nullptr};
    std::ios err_format_{nullptr};
};

} // namespace harness::detail
