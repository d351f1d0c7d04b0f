// Checks that each leave one part of std::cout's format changed while the stream stays good, each followed
// in the table by one that prints: in a sequential run each print must see the format the run started
// with. The runner resets the whole format once any part differs, so each change needs a print of its own.
#include "harness/harness.hpp"

#include <iostream>
#include <locale>

namespace {

void leaves_hex() {
    std::cout << std::hex;
}

void leaves_precision() {
    constexpr std::streamsize precision = 2;
    std::cout.precision(precision);
}

/// A numeric punctuation with a comma for the decimal point.
class CommaPoint final : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

void leaves_locale() {
    std::cout.imbue(std::locale(std::cout.getloc(), new CommaPoint));
}

void prints_numbers() {
    constexpr int whole = 255;
    constexpr double fraction = 3.14159265; // NOLINT(modernize-use-std-numbers): digits to round, not pi
    std::cout << whole << ' ' << fraction << '\n';
}

constexpr harness::Check checks[] = {
    harness::check<&leaves_hex>("leaves_hex"),
    harness::check<&prints_numbers>("prints_after_hex"),
    harness::check<&leaves_precision>("leaves_precision"),
    harness::check<&prints_numbers>("prints_after_precision"),
    harness::check<&leaves_locale>("leaves_locale"),
    harness::check<&prints_numbers>("prints_after_locale"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
