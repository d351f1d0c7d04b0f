#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

namespace harness::detail {

/// The default bound of one check's captured output, in bytes.
inline constexpr std::size_t default_capture_limit = std::size_t{1} << 20U;

/// One check's captured output within a bound of `limit` bytes: past it, the first and the last half of
/// the bound are kept and the bytes between are counted.
class CaptureBuffer {
public:
    explicit CaptureBuffer(std::size_t limit) noexcept;

    /// Appends `count` bytes at `text`.
    void append(const char* text, std::size_t count);

    /// Returns the captured text, with a line `[N bytes omitted]` between head and tail when the bound was
    /// passed, and empties the buffer.
    [[nodiscard]] std::string take();

private:
    std::size_t head_limit_;
    std::size_t tail_limit_;
    std::string head_;
    std::string tail_;
    std::size_t tail_start_ = 0;
    std::size_t omitted_ = 0;
};

/// Routes the calling thread's check output (`out()`, `err()` and, while a capturing `StandardStreams`
/// exists, `std::cout` and `std::cerr`) into `sink` for the scope's lifetime; a null `sink` lets it
/// through. It also resets the formatting state that a previous check left on `out()` and `err()`.
class CaptureScope {
public:
    explicit CaptureScope(CaptureBuffer* sink) noexcept;
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    CaptureScope(CaptureScope&&) = delete;
    CaptureScope& operator=(CaptureScope&&) = delete;

private:
    CaptureBuffer* previous_;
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
