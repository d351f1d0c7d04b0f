#pragma once

#include "choose/select.hpp"

namespace harness::detail {

/// Makes `selection` run `rounds` times (`--repeat`): its checks one round after the other, each round in
/// the order of the first, so that each run of a check is started and reported on its own.
void repeat_selection(Selection& selection, unsigned rounds);

} // namespace harness::detail
