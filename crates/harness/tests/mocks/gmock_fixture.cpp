// Checks with GoogleMock mocks, whose failures reach the runner through harness/gmock.hpp: an expectation
// met, one never met, and a call that no expectation matches, after which the check goes on, made on the
// check's thread and on a thread the check starts.
#include "harness/gmock.hpp"
#include "harness/harness.hpp"
#include "harness/output.hpp"

#include <thread>

namespace {

class Store {
public:
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    Store(Store&&) = delete;
    Store& operator=(Store&&) = delete;
    virtual ~Store() = default;
    virtual bool save(int note) = 0;
};

class MockStore final : public Store {
public:
    MOCK_METHOD(bool, save, (int note), (override));
};

} // namespace

HARNESS_CHECK(a_met_expectation_passes) {
    MockStore store;
    EXPECT_CALL(store, save(1)).WillOnce(::testing::Return(true));
    harness::assert_true(store.save(1), "the mock's answer");
}

HARNESS_CHECK(an_unmet_expectation_fails) {
    MockStore store;
    EXPECT_CALL(store, save(1)).Times(1);
}

HARNESS_CHECK(an_unexpected_call_fails) {
    MockStore store;
    EXPECT_CALL(store, save(1)).WillRepeatedly(::testing::Return(true));
    harness::assert_true(!store.save(2), "an unexpected call returns the default value");
    harness::out() << "the check went on after the unexpected call\n";
}

HARNESS_CHECK(an_unexpected_call_on_another_thread_fails) {
    MockStore store;
    EXPECT_CALL(store, save(1)).WillRepeatedly(::testing::Return(true));
    std::thread([&store] { store.save(3); }).join();
}
