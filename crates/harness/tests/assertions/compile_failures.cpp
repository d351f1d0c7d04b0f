// Each case is compiled on its own (compile_cases.cmake); every case but the controls must be rejected with a
// message that names what is missing.
#include "harness/harness.hpp"

#include <expected>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Opaque {
    int value = 0;
    bool operator==(const Opaque&) const = default;
};

bool operator==(int left, const Opaque& right) {
    return left == right.value;
}

enum class Unstreamable { first };

struct Shown {
    int value = 0;
    bool operator==(const Shown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) { return out << shown.value; }
};

void void_body() {}

struct ClassBody {
    void operator()() const {}
};

bool returns_false() {
    return false;
}

harness::EntryResult returns_entry_result() {
    return std::unexpected(std::string("x"));
}

} // namespace

void compile_case() {
#if defined(CASE_left_not_renderable)
    harness::assert_eq(Opaque{1}, Opaque{2});
#elif defined(CASE_right_not_renderable)
    harness::assert_eq(1, Opaque{2});
#elif defined(CASE_scoped_enum_without_operator)
    harness::assert_eq(Unstreamable::first, Unstreamable::first);
#elif defined(CASE_list_of_unrenderable)
    harness::assert_eq(std::vector<Opaque>{}, std::vector<Opaque>{});
#elif defined(CASE_not_comparable)
    harness::assert_eq(1, std::string("1"));
#elif defined(CASE_render_unrenderable)
    static_cast<void>(harness::render(Opaque{}));
#elif defined(CASE_temporary_smart_pointer)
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
#elif defined(CASE_require_expected_unrenderable_error)
    const std::expected<int, Unstreamable> refused = std::unexpected(Unstreamable::first);
    static_cast<void>(harness::require(refused));
#elif defined(CASE_check_body_control)
    static_cast<void>(harness::entry<&void_body>);
    static_cast<void>(harness::check<&void_body>("void_body"));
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
#elif defined(CASE_expect_eq_left_not_renderable)
    harness::expect_eq(Opaque{1}, Opaque{2});
#elif defined(CASE_ge_right_not_renderable)
    harness::assert_ge(1, Opaque{2});
#elif defined(CASE_near_of_text)
    harness::assert_near("1.0", 1.0, 0.1);
#elif defined(CASE_float_eq_of_integers)
    harness::expect_float_eq(1, 2);
#elif defined(CASE_float_eq_of_long_double)
    harness::assert_float_eq(1.0L, 1.0L);
#elif defined(CASE_contains_of_number)
    harness::assert_contains(42, "4");
#elif defined(CASE_starts_with_number_part)
    harness::expect_starts_with("42", 4);
#elif defined(CASE_throws_callable_with_arguments)
    harness::assert_throws([](int /*value*/) {});
#elif defined(CASE_throws_as_assertion_failure)
    harness::assert_throws_as<harness::AssertionFailure>([] {});
#elif defined(CASE_forms_control)
    harness::assert_ne(Shown{1}, Shown{2});
    harness::expect_lt(1U, 2);
    harness::assert_ge(std::string("b"), "a");
    harness::assert_near(1, 1.0F, 0.5);
    harness::expect_float_eq(1.0F, 1.0);
    harness::assert_contains(std::string("abc"), "b");
    harness::expect_ends_with("abc", std::string("c"));
    harness::assert_throws_as<std::exception>([] { throw std::runtime_error("x"); }, "x");
    harness::expect_throws([] { throw 1; });
    harness::assert_nothrow([] { return 1; });
    const harness::Context context("control");
#elif defined(CASE_renderable_control)
    harness::assert_eq(Shown{1}, Shown{1});
    harness::assert_eq(std::vector<Shown>{}, std::vector<Shown>{});
    static_cast<void>(harness::render(Shown{}));
    const auto owner = std::make_unique<int>(1);
    static_cast<void>(harness::require(owner));
    const std::expected<int, Shown> result = std::unexpected(Shown{});
    static_cast<void>(harness::require(result));
#else
#error "no case selected"
#endif
}
