/*
 * Writes a parcel as its number, so number 7 gives "parcel 7".
 */
#include "parcel.hpp"

#include <ostream>

namespace shipping {

std::ostream& operator<<(std::ostream& out, const Parcel& parcel) {
    return out << "parcel " << parcel.number;
}

} // namespace shipping
