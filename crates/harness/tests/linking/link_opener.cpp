// A program that opens the library of the link-mode fixture (link_library.cpp, built as LINK_LIBRARY) with
// dlopen before its run, as a host of plug-ins does, and closes it again first when LINK_CLOSE_FIRST is set
// in its environment: the run has the library's checks exactly while it is loaded.
#include "harness/harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

HARNESS_CHECK(opens_the_library) { harness::assert_eq(1 + 2, 3, "one and two"); }

int main(int argc, char** argv) {
    void* library = dlopen(LINK_LIBRARY, RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return EXIT_FAILURE;
    }
    if (std::getenv("LINK_CLOSE_FIRST") != nullptr && dlclose(library) != 0) {
        std::fprintf(stderr, "dlclose failed: %s\n", dlerror());
        return EXIT_FAILURE;
    }
    return harness::run(argc, argv);
}
