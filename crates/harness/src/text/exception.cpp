#include "text/exception.hpp"

#include "harness/detail/render.hpp"
#include "text/demangle.hpp"

#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace harness::detail {

std::string current_exception_text() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    std::string text = type == nullptr ? std::string("an exception of an unknown type") : demangled(type->name());
    try {
        throw;
    } catch (const std::exception& error) {
        // A view of the exception's own text, so that a huge one is never copied whole.
        const char* what = error.what();
        text += what == nullptr ? std::string(": (what() returned a null pointer)")
                                : ": " + render_text_within(what, rendering_limit);
    } catch (...) {
        static_cast<void>(0);
    }
    return text;
}

} // namespace harness::detail
