#pragma once

#include <streambuf>
#include <string>

namespace harness::detail {

/// Routes the calling thread's check output (`out()`, `err()` and, while a `StandardStreamCapture`
/// exists, `std::cout` and `std::cerr`) into `sink` for the scope's lifetime; a null `sink` lets it
/// through. It also resets the formatting state that a previous check left on `out()` and `err()`.
class CaptureScope {
public:
    explicit CaptureScope(std::string* sink) noexcept;
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
    CaptureScope(CaptureScope&&) = delete;
    CaptureScope& operator=(CaptureScope&&) = delete;

private:
    std::string* previous_;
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

/// Puts a `SinkBuffer` behind `std::cout` and `std::cerr` for its lifetime and then restores their
/// previous buffers; it must be created and destroyed while no check runs.
class StandardStreamCapture {
public:
    StandardStreamCapture();
    ~StandardStreamCapture();
    StandardStreamCapture(const StandardStreamCapture&) = delete;
    StandardStreamCapture& operator=(const StandardStreamCapture&) = delete;
    StandardStreamCapture(StandardStreamCapture&&) = delete;
    StandardStreamCapture& operator=(StandardStreamCapture&&) = delete;

private:
    std::streambuf* saved_out_;
    std::streambuf* saved_err_;
    SinkBuffer out_;
    SinkBuffer err_;
};

} // namespace harness::detail
