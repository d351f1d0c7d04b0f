#include "text/output_bound.hpp"

#include "text/escape.hpp"

#include <algorithm>

namespace harness::detail {

BoundedOutput::BoundedOutput(std::size_t limit)
    : head_limit_(std::max<std::size_t>(limit, 1) - (std::max<std::size_t>(limit, 1) / 2)),
      tail_limit_(std::max<std::size_t>(limit, 1) / 2) {}

void BoundedOutput::append(std::string_view text) {
    total_ += text.size();
    const std::size_t to_head = std::min(text.size(), head_limit_ - head_.size());
    head_.append(text.substr(0, to_head));
    text.remove_prefix(to_head);
    if (text.empty() || tail_limit_ == 0) {
        return;
    }
    // Only the last bytes of a long piece can survive in the tail.
    if (text.size() >= tail_limit_) {
        tail_.assign(text.substr(text.size() - tail_limit_));
        tail_start_ = 0;
        return;
    }
    const std::size_t to_fill = std::min(text.size(), tail_limit_ - tail_.size());
    tail_.append(text.substr(0, to_fill));
    text.remove_prefix(to_fill);
    while (!text.empty()) {
        const std::size_t run = std::min(text.size(), tail_limit_ - tail_start_);
        tail_.replace(tail_start_, run, text.substr(0, run));
        text.remove_prefix(run);
        tail_start_ = (tail_start_ + run) % tail_limit_;
    }
}

std::string BoundedOutput::text() const {
    std::string kept = head_;
    const std::size_t omitted = total_ - head_.size() - tail_.size();
    if (omitted > 0) {
        if (!kept.empty() && kept.back() != '\n') {
            kept += '\n';
        }
        kept += "[" + counted(omitted, "byte", "bytes") + " omitted]\n";
    }
    kept.append(tail_, tail_start_);
    kept.append(tail_, 0, tail_start_);
    return kept;
}

} // namespace harness::detail
