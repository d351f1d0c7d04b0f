#pragma once

#include <cstdint>

namespace harness::detail {

/// When the human-readable reports use colour.
enum class ColorChoice : std::uint8_t {
    Auto,
    Always,
    Never,
};

/// The shape of the runner's output.
enum class Format : std::uint8_t {
    Pretty,
    Terse,
    Json,
    Junit,
};

} // namespace harness::detail
