#include "in_process/capture.hpp"

#include "harness/output.hpp"

#include <cstdio>
#include <iostream>
#include <locale>
#include <string_view>

namespace harness::detail {

namespace {

thread_local BoundedOutput* active_sink = nullptr;

/// An unbuffered stream buffer over a C stream, whose own lock makes it safe to share between threads.
class FileBuffer final : public std::streambuf {
public:
    explicit FileBuffer(std::FILE* file) noexcept : file_(file) {}

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        return std::fputc(character, file_) == EOF ? traits_type::eof() : character;
    }

    std::streamsize xsputn(const char_type* text, std::streamsize count) override {
        return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(count), file_));
    }

    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

private:
    std::FILE* file_;
};

void reset_format(std::ostream& stream) {
    constexpr std::streamsize default_precision = 6;
    stream.clear();
    stream.flags(std::ios_base::dec | std::ios_base::skipws);
    stream.width(0);
    stream.precision(default_precision);
    stream.fill(' ');
    // Only when changed, as imbuing rebuilds the stream's caches; the classic locale, so that a global one a
    // check installed does not reach the next check's output.
    if (stream.getloc() != std::locale::classic()) {
        stream.imbue(std::locale::classic());
    }
}

/// Storage a check allocated with `xalloc` is not compared.
bool differs(const std::ostream& stream, const std::ios& format) {
    return stream.rdstate() != std::ios_base::goodbit || stream.flags() != format.flags() ||
           stream.width() != format.width() || stream.precision() != format.precision() ||
           stream.fill() != format.fill() || stream.exceptions() != format.exceptions() ||
           stream.tie() != format.tie() || stream.getloc() != format.getloc();
}

} // namespace

SinkBuffer::int_type SinkBuffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    const char byte = traits_type::to_char_type(character);
    return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
}

std::streamsize SinkBuffer::xsputn(const char_type* text, std::streamsize count) {
    if (active_sink != nullptr) {
        active_sink->append(std::string_view(text, static_cast<std::size_t>(count)));
        return count;
    }
    return fallback_ == nullptr ? count : fallback_->sputn(text, count);
}

int SinkBuffer::sync() {
    return active_sink != nullptr || fallback_ == nullptr ? 0 : fallback_->pubsync();
}

CaptureScope::CaptureScope(BoundedOutput* sink) noexcept : previous_(active_sink) {
    active_sink = sink;
    reset_format(out());
    reset_format(err());
}

CaptureScope::~CaptureScope() {
    active_sink = previous_;
}

StandardStreams::StandardStreams(bool capture)
    : saved_out_(std::cout.rdbuf()), saved_err_(std::cerr.rdbuf()), out_(saved_out_), err_(saved_err_),
      expected_out_(capture ? &out_ : saved_out_), expected_err_(capture ? &err_ : saved_err_) {
    std::cout.flush();
    out_format_.copyfmt(std::cout);
    err_format_.copyfmt(std::cerr);
    std::cout.rdbuf(expected_out_);
    std::cerr.rdbuf(expected_err_);
}

StandardStreams::~StandardStreams() {
    std::cout.rdbuf(saved_out_);
    std::cerr.rdbuf(saved_err_);
}

std::string StandardStreams::restore_after_check(bool sequential) {
    std::string notes;
    const auto restore = [&](std::ostream& stream, std::streambuf* expected, const std::ios& format,
                             std::string_view name) {
        if (stream.rdbuf() != expected) {
            stream.rdbuf(expected);
            notes += "note: check replaced the stream buffer of " + std::string(name) +
                     "; the runner put its own back\n";
        }
        // Copying the format rebuilds the stream's locale caches, which costs far more than the check
        // itself when it is trivial: done only when the state differs in what a check can set.
        if (sequential && differs(stream, format)) {
            stream.clear();
            stream.copyfmt(format);
        }
    };
    restore(std::cout, expected_out_, out_format_, "std::cout");
    restore(std::cerr, expected_err_, err_format_, "std::cerr");
    return notes;
}

} // namespace harness::detail

namespace harness {

std::ostream& out() {
    static detail::FileBuffer file(stdout);
    thread_local detail::SinkBuffer buffer(&file);
    thread_local std::ostream stream(&buffer);
    return stream;
}

std::ostream& err() {
    static detail::FileBuffer file(stderr);
    thread_local detail::SinkBuffer buffer(&file);
    thread_local std::ostream stream(&buffer);
    return stream;
}

} // namespace harness
