#include "text/output_bound.hpp"

#include "text/escape.hpp"

#include <algorithm>

namespace harness::detail {

BoundedOutput::BoundedOutput(std::size_t limit)
    : head_limit_(std::max<std::size_t>(limit, 1) - (limit / 2)), tail_limit_(limit / 2) {}

void BoundedOutput::append(std::string_view text) {
    total_ += text.size();
    const std::size_t to_head = std::min(text.size(), head_limit_ - head_.size());
    head_.append(text.substr(0, to_head));
    text.remove_prefix(to_head);
    // Only the last bytes of a long piece can survive in the tail, which drops its oldest bytes once it
    // holds twice what it keeps, so that each byte is moved at most once.
    text.remove_prefix(text.size() - std::min(text.size(), tail_limit_));
    tail_.append(text);
    if (tail_.size() >= 2 * tail_limit_) {
        tail_.erase(0, tail_.size() - tail_limit_);
    }
}

std::string BoundedOutput::text() const {
    const std::string_view tail =
        std::string_view(tail_).substr(tail_.size() - std::min(tail_.size(), tail_limit_));
    std::string kept = head_;
    if (const std::size_t omitted = total_ - head_.size() - tail.size(); omitted > 0) {
        if (!kept.empty() && kept.back() != '\n') {
            kept += '\n';
        }
        kept += "[" + counted(omitted, "byte", "bytes") + " omitted]\n";
    }
    return kept.append(tail);
}

} // namespace harness::detail
