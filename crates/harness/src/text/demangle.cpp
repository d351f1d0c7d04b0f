/*
 * Demangles a type name through the C++ ABI library, whose malloc-allocated result is released
 * with free once copied into a string.
 */
#include "text/demangle.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace harness::detail {

std::string demangled(const char* mangled) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace harness::detail
