// Each case is compiled on its own (compile_cases.cmake); every case but the controls must be rejected with a
// message that names what is missing.
#include "harness/harness.hpp"

#include <cstddef>
#include <expected>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Each case uses a few of these helpers and leaves the others unused, which clang would warn about.
namespace {

// Has equality but no `operator<<` and no ordering, so it separates "can be compared" from "can be
// shown": the comparisons in the placeholder control accept it, while a direct `render` must
// refuse it.
struct Opaque {
    int value = 0;
    bool operator==(const Opaque&) const = default;
};

// Lets a number stand on the left of an Opaque, as in `assert_eq(1, Opaque{1})`; the defaulted
// member compares two Opaques and takes no int.
[[maybe_unused]] bool operator==(int left, const Opaque& right) {
    return left == right.value;
}

// A scoped enum compares with the built-in `==` but does not convert to int, so no number inserter
// of the stream can take it.
enum class Unstreamable { first };

// Has equality and `operator<<` but no `<`, so `assert_lt` on it can fail over the missing
// ordering alone.
struct Shown {
    int value = 0;
    bool operator==(const Shown&) const = default;
    [[maybe_unused]] friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
        return out << shown.value;
    }
};

// Reaches the stream only through a conversion to a number, which the stream's own members would write: it
// has no `operator<<` of its own, so it is no more renderable here, where <ostream> is included, than in a
// check file that sees only <iosfwd>.
struct ConvertsToInt {
    int value = 0;
    // Must stay implicit: the type declares no `==`, so `assert_eq(ConvertsToInt{1},
    // ConvertsToInt{1})` compares the two converted ints.
    operator int() const { return value; } // NOLINT(google-explicit-constructor)
};

// A list whose iterator says it can be walked only once: the comparison's report would walk it again.
struct OnePass {
    // The iterator category is what marks the list as single pass; the pointer underneath could in
    // fact be walked again.
    struct Iterator {
        using iterator_category = std::input_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        const int* at = nullptr;
        int operator*() const { return *at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        // The compiler also derives `!=` from this, which a range-for loop needs to find the end.
        bool operator==(const Iterator&) const = default;
    };
    // The iterators point into this array, so they are valid only as long as the OnePass object
    // they came from.
    int values[1] = {1};
    Iterator begin() const { return {values}; }
    Iterator end() const { return {values + 1}; }
};

[[maybe_unused]] void void_body() {}

// An empty class with a const call operator: its object can itself be a template argument, as in
// `entry<ClassBody{}>`, where it is const.
struct ClassBody {
    void operator()() const {}
};

[[maybe_unused]] bool returns_false() {
    return false;
}

// Accepted as a function pointer, in the `entry` field and by `check(name, pointer)`, yet
// `entry<&returns_entry_result>` must be rejected.
[[maybe_unused]] harness::EntryResult returns_entry_result() {
    return std::unexpected(std::string("x"));
}

// Declaring this constructor removes the implicit default one, so the type cannot be made from
// nothing as a fixture.
struct NeedsAnArgument {
    explicit NeedsAnArgument(int /*value*/) {}
};

struct Workspace {};

[[maybe_unused]] constexpr harness::Case<int> int_cases[] = {harness::named_case("one", 1)};
// Holds the same value as int_cases but bare, not wrapped in `harness::Case<int>`; that wrapper is
// the only difference the case over it tests.
[[maybe_unused]] constexpr int plain_numbers[] = {1};

} // namespace

// The one-line forms stand at namespace scope.
#if defined(CASE_mark_of_another_type)
HARNESS_CHECK(marked_with_a_number, 42) {}
#elif defined(CASE_mark_given_twice)
// Each mark is valid alone; the second Kind is the error. Marks of different sorts do combine, as
// `ignored` with a Kind does in the control.
HARNESS_CHECK(marked_twice, harness::Kind::Unit, harness::Kind::Integration) {}
#elif defined(CASE_tags_malformed)
// The control passes several tags in one string with spaces between them; here a comma takes the
// place of the space.
HARNESS_CHECK(tagged_with_a_comma, harness::tags("db,slow")) {}
#elif defined(CASE_fixture_parameters_without_reference)
// The parentheses keep the parameter list one macro argument. Workspace is accepted by reference
// in the control, so passing it by value is the sole fault here.
HARNESS_CHECK_WITH(takes_a_copy, (Workspace workspace)) { static_cast<void>(workspace); }
#elif defined(CASE_fixture_of_int)
HARNESS_CHECK_WITH(takes_an_int, (int& value)) { static_cast<void>(value); }
#elif defined(CASE_fixture_without_default_constructor)
HARNESS_CHECK_WITH(needs_an_argument, (NeedsAnArgument& fixture)) { static_cast<void>(fixture); }
#elif defined(CASE_cases_not_of_case)
HARNESS_CHECK_CASES(over_plain_numbers, plain_numbers, (const int& number)) { static_cast<void>(number); }
#elif defined(CASE_cases_of_another_value)
HARNESS_CHECK_CASES(over_texts, int_cases, (const std::string& text)) { static_cast<void>(text); }
#elif defined(CASE_cases_with_a_fixture_of_int)
// The fixture comes first and the case value second, the same order as the accepted Workspace
// form, so the int fixture is what must be refused.
HARNESS_CHECK_CASES(over_an_int_fixture, int_cases, (int& fixture, const int& number)) {
    static_cast<void>(fixture + number);
}
#elif defined(CASE_one_line_control)
HARNESS_CHECK(plain) {}
HARNESS_CHECK(ignored_one, harness::ignored("needs a network"), harness::Kind::Integration) {}
HARNESS_CHECK(ignored_without_reason, harness::ignored()) {}
HARNESS_CHECK(expected_to_fail, harness::expect_failure(), harness::ignored()) {}
HARNESS_CHECK(expected_to_fail_with, harness::expect_failure("text")) { harness::fail("text"); }
HARNESS_CHECK(tagged, harness::tags("db slow:2 a_b-c.d"), harness::Kind::Integration) {}
// `Value` names the current type of the list inside the body, so `Value{}` has to compile for both
// int and std::string.
HARNESS_CHECK_TYPES(over_types, (int, std::string), Value, harness::tags("typed")) {
    static_cast<void>(Value{});
}
HARNESS_CHECK_WITH(with_a_workspace, (Workspace& workspace)) { static_cast<void>(workspace); }
HARNESS_CHECK_WITH(with_a_const_workspace, (const Workspace& workspace), harness::Kind::Integration) {
    static_cast<void>(workspace);
}
HARNESS_CHECK_CASES(over_ints, int_cases, (const int& number), harness::Kind::Integration) {
    static_cast<void>(number);
}
// A case value may be taken by value, unlike a fixture, which must be a reference.
HARNESS_CHECK_CASES(over_ints_by_value, int_cases, (int number)) { static_cast<void>(number); }
HARNESS_CHECK_CASES(over_ints_with_a_workspace, int_cases, (Workspace& workspace, const int& number)) {
    static_cast<void>(workspace);
    static_cast<void>(number);
}
#endif

// Holds the body of the selected case. Cases written at namespace scope still need an empty branch
// here, or they would reach the `#error` and fail for the wrong reason.
void compile_case() {
#if defined(CASE_placeholder_control)
    // Types that cannot print compare all the same, shown as a placeholder.
    harness::assert_eq(Opaque{1}, Opaque{1});
    harness::assert_eq(1, Opaque{1});
    harness::assert_eq(Unstreamable::first, Unstreamable::first);
    // The lists are empty, but the element type still decides whether this compiles.
    harness::assert_eq(std::vector<Opaque>{}, std::vector<Opaque>{});
    harness::assert_eq(ConvertsToInt{1}, ConvertsToInt{1});
    harness::expect_eq(Opaque{1}, Opaque{1});
    harness::assert_ne(1, Opaque{2});
    // The error type cannot be printed, and `require` must accept the expected even so.
    const std::expected<int, Unstreamable> accepted = 1;
    static_cast<void>(harness::require(accepted));
#elif defined(CASE_not_comparable)
    harness::assert_eq(1, std::string("1"));
#elif defined(CASE_one_pass_list_not_comparable)
    // Both sides hold ints, so the element types are not what stands in the way; the single-pass
    // iterator is.
    harness::assert_eq(OnePass{}, std::vector<int>{1});
#elif defined(CASE_render_unrenderable)
    static_cast<void>(harness::render(Opaque{}));
#elif defined(CASE_temporary_smart_pointer)
    // The unique_ptr dies at the end of the statement and takes its int along; the renderable
    // control passes a named owner instead.
    static_cast<void>(harness::require(std::make_unique<int>(1)));
#elif defined(CASE_entry_of_entry_result)
    static_cast<void>(harness::entry<&returns_entry_result>);
#elif defined(CASE_entry_of_bool)
    static_cast<void>(harness::entry<&returns_false>);
#elif defined(CASE_check_of_bool)
    static_cast<void>(harness::check<&returns_false>("returns_false"));
#elif defined(CASE_entry_field_of_bool)
    constexpr harness::Check returning_bool{.name = "returns_false",
                                            .source_file = "x.cpp",
                                            .start_line = 1,
                                            .start_column = 1,
                                            .end_line = 1,
                                            .end_column = 1,
                                            .entry = &returns_false};
    static_cast<void>(returning_bool);
#elif defined(CASE_check_by_pointer_of_bool)
    static_cast<void>(harness::check("returns_false", &returns_false));
#elif defined(CASE_check_of_capturing_lambda)
    // A static needs no capture, so the lambda captures a pointer to it; the capture is what stops
    // the conversion to a plain function pointer.
    static int calls = 0;
    int* counter = &calls;
    static_cast<void>(harness::Entry([counter] { ++*counter; }));
#elif defined(CASE_check_of_lambda_returning_bool)
    // The value plays no part: a body that returns bool is refused even when it returns true.
    static_cast<void>(harness::check("returns_true", [] { return true; }));
#elif defined(CASE_check_of_lambda_with_an_argument)
    static_cast<void>(harness::check("takes_an_int", [](int /*value*/) {}));
#elif defined(CASE_mark_of_another_type) || defined(CASE_mark_given_twice) ||                             \
    defined(CASE_fixture_parameters_without_reference) || defined(CASE_fixture_of_int) ||                 \
    defined(CASE_fixture_without_default_constructor) || defined(CASE_cases_not_of_case) ||               \
    defined(CASE_cases_of_another_value) || defined(CASE_cases_with_a_fixture_of_int) || defined(CASE_tags_malformed)
    // The case stands above, at namespace scope.
#elif defined(CASE_one_line_control)
    constexpr harness::Check lambdas[] = {
        harness::check("body_lambda", [] {}),
        harness::check("returning_lambda", []() -> harness::EntryResult { return {}; }),
    };
    static_cast<void>(lambdas);
    static_cast<void>(harness::registered_checks());
#elif defined(CASE_check_body_control)
    static_cast<void>(harness::entry<&void_body>);
    static_cast<void>(harness::check<&void_body>("void_body"));
    // A lambda without captures can be a template argument itself, so it needs no named function.
    static_cast<void>(harness::check<[] {}>("lambda_body"));
    constexpr harness::Check returning{.name = "returns_entry_result",
                                       .source_file = "x.cpp",
                                       .start_line = 1,
                                       .start_column = 1,
                                       .end_line = 1,
                                       .end_column = 1,
                                       .entry = &returns_entry_result};
    static_cast<void>(returning);
    constexpr harness::Check by_pointer{.name = "void_body",
                                        .source_file = "x.cpp",
                                        .start_line = 1,
                                        .start_column = 1,
                                        .end_line = 1,
                                        .end_column = 1,
                                        .entry = &void_body};
    static_cast<void>(by_pointer);
    static_cast<void>(harness::check("void_body", &void_body));
    static_cast<void>(harness::check("returns_entry_result", &returns_entry_result));
    static_cast<void>(harness::entry<ClassBody{}>);
#elif defined(CASE_lt_not_ordered)
    harness::assert_lt(Shown{1}, Shown{2});
#elif defined(CASE_expect_ne_not_comparable)
    harness::expect_ne(1, std::string("1"));
#elif defined(CASE_near_of_text)
    harness::assert_near("1.0", 1.0, 0.1);
#elif defined(CASE_float_eq_of_integers)
    // Two integers are refused, while the forms control accepts a float beside a double.
    harness::expect_float_eq(1, 2);
#elif defined(CASE_float_eq_of_long_double)
    harness::assert_float_eq(1.0L, 1.0L);
#elif defined(CASE_contains_of_number)
    harness::assert_contains(42, "4");
#elif defined(CASE_starts_with_number_part)
    harness::expect_starts_with("42", 4);
#elif defined(CASE_throws_callable_with_arguments)
    // The callable would have to be called with no arguments, and this one needs an int.
    harness::assert_throws([](int /*value*/) {});
#elif defined(CASE_throws_as_assertion_failure)
    harness::assert_throws_as<harness::AssertionFailure>([] {});
#elif defined(CASE_expression_of_and)
    const int count = 1;
    // The condition is true, since count is 1, so the rejection concerns the form of the
    // expression and not its result.
    HARNESS_EXPECT(count == 1 && count != 2);
#elif defined(CASE_expression_of_shift)
    const int count = 1;
    // Shifts bind tighter than `==`, so this reads `(count << 1) == 2`, which is true for 1; again
    // the form is what must be refused.
    HARNESS_EXPECT(count << 1 == 2);
#elif defined(CASE_expression_not_comparable)
    HARNESS_ASSERT(1 == std::string("1"));
#elif defined(CASE_unordered_of_numbers)
    harness::assert_unordered_eq(1, 2);
#elif defined(CASE_unordered_not_comparable)
    // Both are lists of one element, but an int and a string have no `==` between them.
    harness::expect_unordered_eq(std::vector{1}, std::vector<std::string>{"1"});
#elif defined(CASE_forms_control)
    const std::size_t size = 2;
    const int count = 2;
    // Compares a signed with an unsigned operand, which the expression form has to accept.
    HARNESS_ASSERT(count == size);
    HARNESS_EXPECT(count <= size);
    // The parentheses are needed: `&` binds looser than `==`, so without them this would mean
    // `count & (1 == 0)`. With count 2, `2 & 1` is 0.
    HARNESS_EXPECT((count & 1) == 0);
    HARNESS_EXPECT(std::string("b") > "a");
    HARNESS_EXPECT(!std::string("b").empty());
    harness::assert_ne(Shown{1}, Shown{2});
    harness::expect_lt(1U, 2);
    harness::assert_ge(std::string("b"), "a");
    harness::assert_near(1, 1.0F, 0.5);
    harness::expect_near(1.0, 1.0F, harness::Relative{0.5});
    // Shown has neither an ordering nor a hash, so the unordered comparison must manage with `==`.
    harness::assert_unordered_eq(std::vector<Shown>{}, std::vector<Shown>{});
    harness::expect_float_eq(1.0F, 1.0);
    harness::assert_contains(std::string("abc"), "b");
    harness::expect_ends_with("abc", std::string("c"));
    // The thrown runtime_error derives from the named std::exception, so an exact type match is
    // not asked for.
    harness::assert_throws_as<std::exception>([] { throw std::runtime_error("x"); }, "x");
    // An int is thrown, so the callable's exception need not derive from std::exception.
    harness::expect_throws([] { throw 1; });
    // The callable may return a value here, whereas a check body that returns bool is rejected.
    harness::assert_nothrow([] { return 1; });
    const harness::Context context("control");
#elif defined(CASE_renderable_control)
    harness::assert_eq(Shown{1}, Shown{1});
    harness::assert_eq(std::vector<Shown>{}, std::vector<Shown>{});
    // The one-pass list renders all the same: only its comparison walks it twice.
    static_cast<void>(harness::render(OnePass{}));
    static_cast<void>(harness::render(Shown{}));
    const auto owner = std::make_unique<int>(1);
    static_cast<void>(harness::require(owner));
    // Holds an error rather than a value, and its error type can be printed, unlike the one in the
    // placeholder control.
    const std::expected<int, Shown> result = std::unexpected(Shown{});
    static_cast<void>(harness::require(result));
#else
#error "no case selected"
#endif
}
