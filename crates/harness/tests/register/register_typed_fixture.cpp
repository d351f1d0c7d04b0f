// Typed checks and tagged checks of the one-line forms, run by the `main` of harness::main;
// register_typed_tests.cpp drives it. The `fails_` checks fail on purpose.
#include "harness/harness.hpp"
#include "harness/output.hpp"
#include <cstdint>
#include <string>
#include <utility>

HARNESS_CHECK_TYPES(holds_a_default, (int, std::string, std::pair<int, long>), Value, harness::tags("fast")) {
    harness::out() << "a " << sizeof(Value) << "-byte value\n";
    harness::assert_true(Value{} == Value(), "a value equals itself");
}

HARNESS_CHECK_TYPES(fails_unless_one_byte, (std::int8_t, std::uint16_t), Byte, harness::Kind::Integration) {
    harness::assert_eq(sizeof(Byte), std::size_t{1}, "one byte");
}

HARNESS_CHECK_TYPES(waits_for_wide_types, (long double), Wide, harness::ignored("not yet")) {
    harness::assert_eq(sizeof(Wide), std::size_t{1}, "never runs");
}

HARNESS_CHECK(reads_the_database, harness::tags("db slow")) {}

HARNESS_CHECK(writes_the_database, harness::Kind::Integration, harness::tags("db")) {}

HARNESS_CHECK(rereads_the_cache, harness::tags("cache slow")) {}
