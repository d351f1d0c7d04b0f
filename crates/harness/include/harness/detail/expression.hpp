#pragma once

#include "harness/detail/assert.hpp"

#include <source_location>
#include <string_view>
#include <type_traits>

namespace harness::detail {

// The checked expressions of `HARNESS_ASSERT` and `HARNESS_EXPECT`: the left operand caught, a comparison
// kept whole, each judged by the assertions' own relations.
// `HARNESS_ASSERT(a == b)` expands to `Decomposer{} << a == b`: `<<` binds looser than arithmetic and
// tighter than every comparison, so it catches the left operand, whose comparison with the right one keeps
// both for the report. A shift (`a << 1 == 2`) finds no operator and needs parentheses.
// Below the comparisons, they would take the caught operand, or a comparison, alone for their left side
// (as `&`, `|` and `^` would, which find no operator at all).
struct NotDecomposed {
    template <class T, class R>
    requires std::is_base_of_v<NotDecomposed, T>
    friend bool operator&&(const T& /*left*/, const R& /*right*/) {
        static_assert(always_false<R>, "HARNESS_ASSERT/HARNESS_EXPECT: `&&` and `||` do not decompose: put "
                                       "the expression in parentheses");
        return false;
    }
    template <class T, class R>
    requires std::is_base_of_v<NotDecomposed, T>
    friend bool operator||(const T& left, const R& right) { return left && right; } // refused as `&&` is
};

template <Relation Rel, class L, class R>
struct Comparison : NotDecomposed {
    const L& left;
    const R& right;
};

template <class L>
struct Operand : NotDecomposed {
    const L& left;

// Each comparison operator keeps both operands for the relation it names.
#define HARNESS_DETAIL_KEEP(OPERATOR, RELATION)                                                              \
    template <class R>                                                                                       \
    friend Comparison<Relation::RELATION, L, R> operator OPERATOR(Operand operand, const R& right) {         \
        return {{}, operand.left, right};                                                                    \
    }
    HARNESS_DETAIL_KEEP(==, Equal)
    HARNESS_DETAIL_KEEP(!=, NotEqual)
    HARNESS_DETAIL_KEEP(<, Less)
    HARNESS_DETAIL_KEEP(<=, LessEqual)
    HARNESS_DETAIL_KEEP(>, Greater)
    HARNESS_DETAIL_KEEP(>=, GreaterEqual)
#undef HARNESS_DETAIL_KEEP
};

struct Decomposer {
    template <class L>
    friend Operand<L> operator<<(Decomposer /*decomposer*/, const L& left) {
        return {{}, left};
    }
};

template <class L>
void judge(const Operand<L>& operand, std::string_view expression, const std::source_location& where,
           Severity severity) {
    if (!static_cast<bool>(operand.left)) {
        fail_assertion(expression, {}, where, severity);
    }
}

template <Relation Rel, class L, class R>
void judge(const Comparison<Rel, L, R>& comparison, std::string_view expression,
           const std::source_location& where, Severity severity) {
    relate<Rel>(comparison.left, comparison.right, {}, where, severity, expression);
}

} // namespace harness::detail
