/*
 * Describes the exception being handled by joining its demangled type name, read through the C++
 * ABI, with its message, reached by rethrowing it, so that an exception outside the standard
 * hierarchy still has its type reported.
 */
#include "text/exception.hpp"

#include "harness/detail/render.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace harness::detail {

std::string demangled(const char* mangled) {
    int status = 0;
    // The demangler allocates the name with malloc, so free must release it.
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::optional<const char*> current_what() {
    try {
        // With no exception being handled, this rethrow would call std::terminate.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::nullopt;
    }
}

std::string current_exception_text() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string text =
        type == nullptr ? std::string("an exception of an unknown type") : demangled(type->name());
    if (const std::optional<const char*> what = current_what()) {
        text += *what == nullptr ? std::string(": (what() returned a null pointer)")
                                 : ": " + render_text_within(*what, rendering_limit);
    }
    return text;
}

} // namespace harness::detail
