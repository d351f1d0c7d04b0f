#pragma once

// A type of a check's own whose `operator<<` is declared over the stream's declaration alone and defined in
// parcel.cpp, as a library that keeps <ostream> out of its header does.
#include <iosfwd>

namespace shipping {

struct Parcel {
    int number = 0;
    bool operator==(const Parcel&) const = default;
    // Declared only here, so that only a lookup in the type's namespace finds it.
    friend std::ostream& operator<<(std::ostream& out, const Parcel& parcel);
};

} // namespace shipping
