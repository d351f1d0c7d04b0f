#pragma once

#include "harness/detail/render.hpp"
#include "harness/failure.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <version>
// `require` takes a `std::expected` where the language level has one; the header compiles as C++20 too.
#if defined(__cpp_lib_expected)
#include <expected>
#endif

// Declares an assertion's two forms, `assert_NAME` and `expect_NAME`: function templates of `TEMPLATE` whose
// parameters are `PARAMETERS`, then the message and the caller's location, and whose body is `...`, in
// which `severity` tells the fatal form from the non-fatal one.
#define HARNESS_DETAIL_BOTH_FORMS(NAME, TEMPLATE, PARAMETERS, ...)                                           \
    HARNESS_DETAIL_ONE_FORM(assert_##NAME, Fatal, TEMPLATE, PARAMETERS, __VA_ARGS__)                         \
    HARNESS_DETAIL_ONE_FORM(expect_##NAME, NonFatal, TEMPLATE, PARAMETERS, __VA_ARGS__)
#define HARNESS_DETAIL_ONE_FORM(FUNCTION, SEVERITY, TEMPLATE, PARAMETERS, ...)                               \
    template <HARNESS_DETAIL_UNPARENTHESISED TEMPLATE>                                                       \
    void FUNCTION(HARNESS_DETAIL_UNPARENTHESISED PARAMETERS, std::string_view message = {},                  \
                  std::source_location where = std::source_location::current()) {                            \
        constexpr auto severity = ::harness::detail::Severity::SEVERITY;                                     \
        __VA_ARGS__;                                                                                         \
    }
#define HARNESS_DETAIL_UNPARENTHESISED(...) __VA_ARGS__

namespace harness::detail {

/// Whether a failed assertion ends the check (`assert_...`) or lets it go on (`expect_...`).
enum class Severity : std::uint8_t {
    Fatal,
    NonFatal,
};

/// The relation between two operands that an assertion asserts.
enum class Relation : std::uint8_t {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
};

/// The relation of a text to another that a text assertion asserts.
enum class TextRelation : std::uint8_t {
    Contains,
    StartsWith,
    EndsWith,
};

template <class>
inline constexpr bool always_false = false;

template <class L, class R>
concept OperatorEqual = requires(const L& left, const R& right) {
    { left == right } -> std::convertible_to<bool>;
};

template <class L, class R>
concept Lists = !Text<L> && !Text<R> && MultiPass<L> && MultiPass<R>;

template <class L, class R>
consteval bool comparable() {
    if constexpr ((Text<L> && Text<R>) || (Integer<L> && Integer<R>) || OperatorEqual<L, R>) {
        return true;
    } else if constexpr (Lists<L, R>) {
        return comparable<Element<L>, Element<R>>();
    } else {
        return false;
    }
}

template <class L, class R>
concept Comparable = comparable<L, R>();

template <class T>
inline constexpr bool is_expected = false;
#if defined(__cpp_lib_expected)
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;
#endif

/// A line `LABEL: VALUE` under the head of a failure report, the label right-aligned in six columns.
using ReportLine = std::pair<std::string_view, std::string_view>;

/// Fails an assertion with the report `FILE:LINE:COLUMN: assertion `CONDITION` failed`, then `: MESSAGE`
/// (escaped and bounded) when there is one, each of `lines` whose value is not empty, and the calling
/// thread's contexts: recorded against the running check (or kept by a probe), then thrown when `severity`
/// is fatal. When `operands`, the first two lines are the operands that structured reports carry.
void fail_assertion(std::string_view condition, std::string_view message, const std::source_location& where,
                    Severity severity, std::initializer_list<ReportLine> lines = {}, bool operands = false);

/// Reports that `relation` does not hold between the rendered operands, with `note` (where they first
/// differ) when it is not empty; the report names `expression`, as the check wrote it, where one is given,
/// and the relation otherwise. A fatal failure throws, a non-fatal one returns.
void fail_relation(Relation relation, std::string_view left, std::string_view right, std::string_view note,
                   std::string_view message, const std::source_location& where, Severity severity,
                   std::string_view expression = {});
[[noreturn]] void fail_absent(std::string_view what, const std::source_location& where);

[[nodiscard]] std::string text_difference(std::string_view left, std::string_view right);
[[nodiscard]] std::string list_difference(std::size_t left_size, std::size_t right_size, std::size_t index);

template <class L, class R>
requires Comparable<L, R>
[[nodiscard]] bool equal(const L& left, const R& right);

/// Walks two lists while their elements are equal: how many were, and whether both lists ended there.
/// Element by element, in place of `std::ranges::mismatch`, so that the header needs no <algorithm>.
template <class L, class R>
[[nodiscard]] std::pair<std::size_t, bool> common_prefix(const L& left, const R& right) {
    using std::begin;
    using std::end;
    auto left_at = begin(left);
    auto right_at = begin(right);
    const auto left_end = end(left);
    const auto right_end = end(right);
    std::size_t index = 0;
    for (; left_at != left_end && right_at != right_end && equal(*left_at, *right_at);
         ++left_at, ++right_at) {
        ++index;
    }
    return {index, !(left_at != left_end) && !(right_at != right_end)};
}

template <class L, class R>
requires Comparable<L, R>
[[nodiscard]] bool equal(const L& left, const R& right) {
    if constexpr (Text<L> && Text<R>) {
        // Compared as texts, so that two character pointers never compare as addresses.
        return text_of(left) == text_of(right);
    } else if constexpr (Integer<L> && Integer<R>) {
        return std::cmp_equal(left, right);
    } else if constexpr (OperatorEqual<L, R>) {
        return static_cast<bool>(left == right);
    } else {
        return common_prefix(left, right).second;
    }
}

/// An integer operand of any type up to `long long`'s width: its bits, read as signed when `is_signed`.
struct WholeNumber {
    unsigned long long bits;
    bool is_signed;
};

template <class T>
concept WholeOperand = Integer<T> && sizeof(T) <= sizeof(long long);

template <WholeOperand T>
[[nodiscard]] constexpr WholeNumber whole_number(T value) noexcept {
    return {.bits = static_cast<unsigned long long>(value), .is_signed = std::is_signed_v<T>};
}

/// Asserts `relation` between two texts (a null pointer equal to another alone and in no order) or two
/// integers, out of line: the comparison, the rendering and the note of where they differ are compiled
/// once in the runner rather than in every check file, with the report `relate` makes for them.
void relate_texts(Relation relation, std::optional<std::string_view> left,
                  std::optional<std::string_view> right, std::string_view message,
                  const std::source_location& where, Severity severity, std::string_view expression = {});
void relate_whole_numbers(Relation relation, WholeNumber left, WholeNumber right, std::string_view message,
                          const std::source_location& where, Severity severity,
                          std::string_view expression = {});

template <class T>
concept AnyOptional = is_optional<std::remove_cvref_t<T>>;

template <class T>
concept AnyExpected = is_expected<std::remove_cvref_t<T>>;

template <class T>
concept VoidExpected = AnyExpected<T> && std::is_void_v<typename std::remove_cvref_t<T>::value_type>;

/// Fails the running check when the optional or expected `holder` holds no value, with a report that shows
/// an expected's error.
template <class Holder>
void require_present(const Holder& holder, const std::source_location& where) {
    if constexpr (is_optional<Holder>) {
        if (!holder) {
            fail_absent("empty optional", where);
        }
    } else if (!holder.has_value()) {
        fail_absent("error: " + render_within(holder.error()), where);
    }
}

// Raw pointers and smart pointers: anything that dereferences and tests as a truth value, optionals,
// expected values and arrays aside.
template <class P>
concept PointerLike = !AnyOptional<P> && !AnyExpected<P> && !std::is_array_v<std::remove_reference_t<P>> &&
                      requires(const P& pointer) {
    *pointer;
    static_cast<bool>(pointer);
};

/// Returns what the present optional or expected value `holder` holds: a reference into an lvalue, the
/// value moved out of an rvalue, the referent of a `std::reference_wrapper`.
template <class Holder>
[[nodiscard]] decltype(auto) held_value(Holder&& holder) {
    using Value = typename std::remove_cvref_t<Holder>::value_type;
    // The callers test `holder` first, which bugprone-unchecked-optional-access cannot see across the call.
    // A `std::reference_wrapper` is told by <type_traits>, so that the header needs no <functional>.
    if constexpr (!std::is_same_v<std::unwrap_reference_t<Value>, Value>) {
        return holder->get(); // NOLINT(bugprone-unchecked-optional-access)
    } else if constexpr (std::is_lvalue_reference_v<Holder>) {
        return *holder; // NOLINT(bugprone-unchecked-optional-access)
    } else {
        // A temporary is gone after the call, so its value leaves by move rather than by reference.
        return Value(*std::forward<Holder>(holder)); // NOLINT(bugprone-unchecked-optional-access)
    }
}

template <class L, class R>
concept ComparableLists = Lists<L, R> && Comparable<Element<L>, Element<R>>;

/// Returns how many elements `range` has, counted by walking it (a list need not know its size).
template <MultiPass T>
[[nodiscard]] std::size_t element_count(const T& range) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& element : range) {
        ++count;
    }
    return count;
}

/// Returns a note on where two unequal values first differ, or an empty text when there is nothing to add.
template <class L, class R>
[[nodiscard]] std::string difference_note(const L& left, const R& right) {
    if constexpr (is_optional<L>) {
        return left ? difference_note(*left, right) : std::string();
    } else if constexpr (is_optional<R>) {
        return right ? difference_note(left, *right) : std::string();
    } else if constexpr (Text<L> && Text<R>) {
        const std::optional<std::string_view> left_text = text_of(left);
        const std::optional<std::string_view> right_text = text_of(right);
        return left_text && right_text ? text_difference(*left_text, *right_text) : std::string();
    } else if constexpr (ComparableLists<L, R>) {
        return list_difference(element_count(left), element_count(right), common_prefix(left, right).first);
    } else {
        return {};
    }
}

// The operator of each order, declared only for the operands it is valid between.
template <Relation Rel>
struct Operator;
#define HARNESS_DETAIL_OPERATOR(RELATION, OPERATOR)                                                          \
    template <>                                                                                              \
    struct Operator<Relation::RELATION> {                                                                    \
        template <class L, class R>                                                                          \
        static auto apply(const L& left, const R& right) -> decltype(left OPERATOR right) {                  \
            return left OPERATOR right;                                                                      \
        }                                                                                                    \
    };
HARNESS_DETAIL_OPERATOR(NotEqual, !=)
HARNESS_DETAIL_OPERATOR(Less, <)
HARNESS_DETAIL_OPERATOR(LessEqual, <=)
HARNESS_DETAIL_OPERATOR(Greater, >)
HARNESS_DETAIL_OPERATOR(GreaterEqual, >=)
#undef HARNESS_DETAIL_OPERATOR

// The operator of the order `Rel` (or `!=`) is valid between an `L` and an `R`, and gives a truth value.
template <Relation Rel, class L, class R>
concept OperatorOrders = requires(const L& left, const R& right) {
    { Operator<Rel>::apply(left, right) } -> std::convertible_to<bool>;
};

template <Relation Rel, class L, class R>
consteval bool relatable() {
    if constexpr (Rel == Relation::Equal) {
        return Comparable<L, R>;
    } else if constexpr (Rel == Relation::NotEqual) {
        // A type with `!=` and no `==` (a handle compared with `nullptr`, say) is compared by its own `!=`.
        return Comparable<L, R> || OperatorOrders<Rel, L, R>;
    } else {
        return (Text<L> && Text<R>) || (Integer<L> && Integer<R>) || OperatorOrders<Rel, L, R>;
    }
}

template <Relation Rel, class L, class R>
concept Relatable = relatable<Rel, L, R>();

/// Returns whether `relation` holds between `left` and `right`: integers by value whatever their signedness,
/// other types by their own operator (texts are compared out of line, by `relate_texts`).
template <Relation Rel, class L, class R>
[[nodiscard]] bool holds(const L& left, const R& right) {
    if constexpr (Rel == Relation::Equal || (Rel == Relation::NotEqual && Comparable<L, R>)) {
        return equal(left, right) == (Rel == Relation::Equal);
    } else if constexpr (Integer<L> && Integer<R>) {
        if constexpr (Rel == Relation::Less) {
            return std::cmp_less(left, right);
        } else if constexpr (Rel == Relation::LessEqual) {
            return std::cmp_less_equal(left, right);
        } else if constexpr (Rel == Relation::Greater) {
            return std::cmp_greater(left, right);
        } else {
            return std::cmp_greater_equal(left, right);
        }
    } else {
        return static_cast<bool>(Operator<Rel>::apply(left, right));
    }
}

/// Asserts `relation` between `left` and `right`, or refuses at compile time, naming what is missing,
/// operands that cannot be rendered or related.
template <Relation Rel, class L, class R>
void relate(const L& left, const R& right, std::string_view message, const std::source_location& where,
            Severity severity, std::string_view expression = {}) {
    if constexpr (Text<L> && Text<R>) {
        relate_texts(Rel, text_of(left), text_of(right), message, where, severity, expression);
    } else if constexpr (WholeOperand<L> && WholeOperand<R>) {
        relate_whole_numbers(Rel, whole_number(left), whole_number(right), message, where, severity,
                             expression);
    } else if constexpr ((Rel == Relation::Equal || Rel == Relation::NotEqual) && !Relatable<Rel, L, R>) {
        static_assert(always_false<L>, "harness: the operands are not EqualityComparableWith each other: "
                                       "`left == right` is not valid");
    } else if constexpr (!Relatable<Rel, L, R>) {
        static_assert(always_false<L>, "harness: the operands are not OrderedWith each other: the operator "
                                       "of the asserted relation (`<`, `<=`, `>` or `>=`) is not valid");
    } else if (!holds<Rel>(left, right)) {
        // Of two operands that fail `!=`, being equal, the note is empty.
        fail_relation(Rel, render_within(left), render_within(right), difference_note(left, right), message,
                      where, severity, expression);
    }
}

/// Appends to `out` each element of `from` that `other` holds fewer times than `from` does, as often as it
/// is short there, rendered and separated by commas; returns how many it appended.
template <class From, class Other>
std::size_t append_unmatched(std::string& out, const From& from, const Other& other) {
    std::size_t appended = 0;
    std::size_t index = 0;
    for (const auto& element : from) {
        // Each value is counted at its first place in `from` alone.
        std::size_t in_from = 0;
        std::size_t before = 0;
        std::size_t at = 0;
        for (const auto& candidate : from) {
            if (equal(candidate, element)) {
                ++in_from;
                before += at < index ? 1U : 0U;
            }
            ++at;
        }
        ++index;
        std::size_t in_other = 0;
        for (const auto& candidate : other) {
            in_other += before == 0 && equal(element, candidate) ? 1U : 0U;
        }
        for (; before == 0 && in_other < in_from; ++in_other, ++appended) {
            out += (appended == 0 ? "" : ", ") + render_within(element);
        }
    }
    return appended;
}

void fail_unordered(std::string_view left, std::string_view right, const std::string& missing,
                    const std::string& extra, std::string_view message, const std::source_location& where,
                    Severity severity);

template <class L, class R>
void relate_unordered(const L& left, const R& right, std::string_view message,
                      const std::source_location& where, Severity severity) {
    if constexpr (!ComparableLists<L, R>) {
        static_assert(always_false<L>,
                      "harness::assert_unordered_eq: the operands must be lists that can be walked "
                      "twice, of elements that compare with ==");
    } else {
        std::string missing;
        std::string extra;
        if (append_unmatched(missing, right, left) + append_unmatched(extra, left, right) > 0) {
            fail_unordered(render_within(left), render_within(right), missing, extra, message, where,
                           severity);
        }
    }
}

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !CharType<T>;

/// The type in which `assert_near` computes: the operands' common floating-point type, or double for two
/// integers.
template <class L, class R>
using NearType = std::conditional_t<std::is_floating_point_v<std::common_type_t<L, R>>, std::common_type_t<L, R>,
                                    double>;

// Defined and instantiated for float, double and long double in the runner. A `relative` tolerance is a
// fraction of the larger magnitude of the two operands.
template <class F>
[[nodiscard]] bool near(F left, F right, F tolerance, bool relative) noexcept;
template <class F>
void fail_near(F left, F right, F tolerance, bool relative, std::string_view shown_left,
               std::string_view shown_right, std::string_view message, const std::source_location& where,
               Severity severity);

// `harness::Relative`, as `approach` tells it from a number.
template <class T>
concept RelativeTolerance = requires(const T& tolerance) {
    static_cast<double>(tolerance.fraction);
};

template <class L, class R, class T>
void approach(const L& left, const R& right, const T& tolerance, std::string_view message,
              const std::source_location& where, Severity severity) {
    constexpr bool relative = RelativeTolerance<T>;
    if constexpr (!Number<L> || !Number<R> || !(Number<T> || relative)) {
        static_assert(always_false<L>, "harness::assert_near: the operands and the tolerance must be numbers "
                                       "(integers or floating point)");
    } else {
        using F = NearType<L, R>;
        const auto left_value = static_cast<F>(left);
        const auto right_value = static_cast<F>(right);
        F tolerance_value{};
        if constexpr (relative) {
            tolerance_value = static_cast<F>(tolerance.fraction);
        } else {
            tolerance_value = static_cast<F>(tolerance);
        }
        if (!near(left_value, right_value, tolerance_value, relative)) {
            fail_near(left_value, right_value, tolerance_value, relative, render_value(left),
                      render_value(right), message, where, severity);
        }
    }
}

// Defined and instantiated for float and double in the runner.
template <class F>
void relate_ulps(F left, F right, std::uint64_t ulps, std::string_view message,
                 const std::source_location& where, Severity severity);

template <class L, class R>
void ulps_equal(const L& left, const R& right, std::uint64_t ulps, std::string_view message,
                const std::source_location& where, Severity severity) {
    if constexpr (!std::is_floating_point_v<L> || !std::is_floating_point_v<R>) {
        static_assert(always_false<L>, "harness::assert_float_eq: the operands must be floating-point numbers; "
                                       "compare integers with assert_eq");
    } else if constexpr (std::is_same_v<std::common_type_t<L, R>, long double>) {
        static_assert(always_false<L>, "harness::assert_float_eq: long double has no ulps comparison here; "
                                       "use assert_near");
    } else {
        using F = std::common_type_t<L, R>;
        relate_ulps(static_cast<F>(left), static_cast<F>(right), ulps, message, where, severity);
    }
}

void relate_texts(TextRelation relation, std::optional<std::string_view> text, std::optional<std::string_view> part,
                  std::string_view message, const std::source_location& where, Severity severity);

template <TextRelation Rel, class T, class P>
void relate_text(const T& text, const P& part, std::string_view message, const std::source_location& where,
                 Severity severity) {
    if constexpr (!Text<T>) {
        static_assert(always_false<T>, "harness: the text operand is not a text: it must convert to "
                                       "std::string_view");
    } else if constexpr (!Text<P>) {
        static_assert(always_false<P>, "harness: the part operand is not a text: it must convert to "
                                       "std::string_view");
    } else {
        relate_texts(Rel, text_of(text), text_of(part), message, where, severity);
    }
}

} // namespace harness::detail
