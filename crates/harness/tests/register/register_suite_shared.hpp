// A suite fixture in a header that both files of the suite fixture's executable include: a registration
// in each, at one place, so one fixture, set up and torn down once, after and before the first file's.
#pragma once

#include "harness/harness.hpp"

#include <fstream>
#include <string>
#include <unistd.h>

struct Journal {
    Journal() { write("journal opened"); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    Journal(Journal&&) = delete;
    Journal& operator=(Journal&&) = delete;
    ~Journal() { write("journal closed"); }

    static void write(const std::string& line) {
        if (const auto arguments = harness::program_arguments(); !arguments.empty()) {
            std::ofstream(std::string(arguments.front()), std::ios::app)
                << line << " in " << ::getpid() << '\n';
        }
    }
};

HARNESS_SUITE_FIXTURE(Journal);
