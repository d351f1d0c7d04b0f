// A fixture for the run tests: two checks that break a cell's access discipline and one that keeps it.
// Run alone, it fails on purpose.
#include "access_cell.hpp"
#include "mock_client.hpp"

#include "harness/harness.hpp"

#include <array>
#include <cstddef>

namespace {

using app_tests::AccessCell;
using app_tests::MockClient;

void save_note_while_the_calls_are_read() {
    const MockClient client;
    const auto calls = client.save_note_calls();
    (void)client.save_note("pkg-1", "note");
}

void read_while_the_cell_is_written() {
    const AccessCell<int> cell("value", 0);
    const auto writing = cell.write();
    (void)*cell.read();
}

void save_note_then_read_the_calls() {
    const MockClient client;
    harness::assert_true(client.save_note("pkg-1", "note").has_value(), "save_note should succeed");
    const auto calls = client.save_note_calls();
    harness::assert_eq(calls->size(), std::size_t{1}, "one recorded call");
}

constexpr std::array checks = {
    harness::check<&save_note_while_the_calls_are_read>("save_note_while_the_calls_are_read"),
    harness::check<&read_while_the_cell_is_written>("read_while_the_cell_is_written"),
    harness::check<&save_note_then_read_the_calls>("save_note_then_read_the_calls"),
};

} // namespace

int main(int argc, char** argv) {
    return harness::run(argc, argv, checks);
}
