// A suite fixture in a header that both files of the suite fixture's executable include: a registration
// in each, at one place, so one fixture, set up and torn down once, after and before the first file's; a
// tear-down that throws leaves the first file's to be torn down still.
#pragma once

#include "harness/harness.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

struct Journal {
    Journal() { write("journal opened"); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    Journal(Journal&&) = delete;
    Journal& operator=(Journal&&) = delete;
    ~Journal() noexcept(false) {
        write("journal closed");
        if (std::ranges::find(harness::program_arguments(), "throw-in-tear-down") !=
            harness::program_arguments().end()) {
            throw std::runtime_error("journal full");
        }
    }

    static void write(const std::string& line) {
        if (const auto arguments = harness::program_arguments(); !arguments.empty()) {
            std::ofstream(std::string(arguments.front()), std::ios::app)
                << line << " in " << ::getpid() << '\n';
        }
    }
};

HARNESS_SUITE_FIXTURE(Journal);
