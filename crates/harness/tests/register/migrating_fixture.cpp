// The ported checks of docs/runner/migrating.md: each is a construct of another test framework written for
// this runner, and the docs test runs them as the page shows them.
#include "harness/harness.hpp"
#include "harness/output.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class Account {
public:
    void withdraw(int amount) {
        // Tested before the subtraction, so a refused withdrawal leaves the balance as it was; an
        // amount equal to the balance passes, and 100 from 100 leaves 0.
        if (amount > balance_) {
            throw std::domain_error("insufficient funds");
        }
        balance_ -= amount;
    }
    [[nodiscard]] int balance() const { return balance_; }

private:
    int balance_ = 100;
};

// A fixture class's SetUp and TearDown, as a constructor and a destructor.
struct AccountTest {
    AccountTest() { harness::out() << "set up\n"; }
    ~AccountTest() { harness::out() << "torn down\n"; }
    Account account;
};

// One row of the table: `left` is what remains of the starting 100, so 30 pairs with 70.
struct Withdrawal {
    int amount;
    int left;
};

constexpr harness::Case<Withdrawal> withdrawals[] = {
    harness::named_case("some", Withdrawal{.amount = 30, .left = 70}),
    harness::named_case("all", Withdrawal{.amount = 100, .left = 0}),
};

void check_invariant(bool holds) {
    if (!holds) {
        std::fputs("invariant broken\n", stderr);
        std::abort();
    }
}

// `count` includes the program's name, as `argc` does, so 1 means that no file was given.
void parse_arguments(int count) {
    if (count < 2) {
        std::fputs("usage: tool FILE\n", stderr);
        std::exit(2);
    }
}

} // namespace

HARNESS_CHECK_WITH(account_withdraws_within_its_balance, (AccountTest& test)) {
    test.account.withdraw(30);
    HARNESS_EXPECT(test.account.balance() == 60);
    harness::assert_throws_as<std::domain_error>([&] { test.account.withdraw(500); }, "insufficient funds.");
}

HARNESS_CHECK_CASES(account_withdraws, withdrawals, (AccountTest& test, const Withdrawal& withdrawal)) {
    test.account.withdraw(withdrawal.amount);
    HARNESS_EXPECT(test.account.balance() == withdrawal.left);
}

HARNESS_CHECK_TYPES(prints_and_parses, (int, long, unsigned), Number, harness::tags("parse")) {
    const Number value = 42;
    // `stoll` parses into a type wide enough for each listed one, and the cast brings 42 back to
    // `Number`.
    HARNESS_EXPECT(static_cast<Number>(std::stoll(std::to_string(value))) == value);
}

// The body runs afresh for each section, so both start from five values and the `push_back` never
// reaches `clear`.
HARNESS_CHECK(vector_grows_and_shrinks, harness::tags("slow")) {
    std::vector<int> values(5);
    harness::out() << "made " << values.size() << " values\n";
    HARNESS_ASSERT(values.size() == 5);
    HARNESS_SECTION("push_back adds one") {
        values.push_back(1);
        HARNESS_EXPECT(values.size() == 6);
    }
    HARNESS_SECTION("clear empties it") {
        values.clear();
        HARNESS_EXPECT(values.size() == 1);
        HARNESS_EXPECT(values.empty());
    }
}

HARNESS_CHECK(aborts_on_a_broken_invariant) {
    harness::expect_ends([] { check_invariant(false); }, harness::killed_by(SIGABRT), "invariant broken");
}

HARNESS_CHECK(exits_with_its_usage) {
    harness::expect_ends([] { parse_arguments(1); }, harness::exits_with(1), "usage:");
}

HARNESS_CHECK(reaches_the_server, harness::ignored("needs a server")) {}
