// The out-of-line halves of the assertions on floating-point distances, texts and exceptions, and the
// comparisons of two texts or two integers with their reports, so that the public header stays light and a
// check file compiles one call for each of them.
#include "harness/detail/assert.hpp"
#include "harness/detail/render.hpp"
#include "harness/failure.hpp"

#include "text/escape.hpp"
#include "text/exception.hpp"

#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace harness::detail {

template <class F>
bool near(F left, F right, F tolerance, bool relative) noexcept {
    // NaN equals nothing, an infinity itself alone.
    if (!std::isfinite(left) || !std::isfinite(right)) {
        return left == right;
    }
    // A NaN tolerance or a negative one admits nothing, as the comparison is false for it.
    return std::fabs(left - right) <=
           (relative ? tolerance * std::fmax(std::fabs(left), std::fabs(right)) : tolerance);
}

template <class F>
void fail_near(F left, F right, F tolerance, bool relative, std::string_view shown_left,
               std::string_view shown_right, std::string_view message, const std::source_location& where,
               Severity severity) {
    const F difference = std::fabs(left - right);
    const F larger = std::fmax(std::fabs(left), std::fabs(right));
    const std::string relative_difference =
        relative && std::isfinite(difference) ? " (relative " + render_value(difference / larger) + ")" : "";
    fail_assertion(relative ? "|left - right| <= within * max(|left|, |right|)"
                            : "|left - right| <= tolerance",
                   message, where, severity,
                   {{"left", shown_left},
                    {"right", shown_right},
                    {"diff", render_value(difference) + relative_difference},
                    {"within", render_value(tolerance)}},
                   true);
}

template bool near(float, float, float, bool) noexcept;
template bool near(double, double, double, bool) noexcept;
template bool near(long double, long double, long double, bool) noexcept;
template void fail_near(float, float, float, bool, std::string_view, std::string_view, std::string_view,
                        const std::source_location&, Severity);
template void fail_near(double, double, double, bool, std::string_view, std::string_view, std::string_view,
                        const std::source_location&, Severity);
template void fail_near(long double, long double, long double, bool, std::string_view, std::string_view,
                        std::string_view, const std::source_location&, Severity);

namespace {

// Maps a floating-point value's bits onto an unsigned integer whose order is the values' order, so that
// the distance of two such integers counts the representable values between them.
template <class Bits, class F>
Bits ordered_bits(F value) noexcept {
    // For a float, 1.0 has the bits 0x3F800000 and maps to 0xBF800000, -1.0 maps to 0x40800000,
    // and both zeros map to 0x80000000, so the integers rise with the values. `Bits` must be as
    // wide as `F`, or the cast does not compile.
    const auto bits = std::bit_cast<Bits>(value);
    constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
    // Among negative values a larger magnitude has larger bits, so negating them reverses their
    // order and puts them below the sign bit. Setting the sign bit puts the positive values above
    // it.
    return (bits & sign) != 0 ? Bits(~bits + 1) : Bits(bits | sign);
}

/// Returns whether `relation` holds for a three-way comparison's `order`.
[[nodiscard]] bool order_holds(Relation relation, std::strong_ordering order) noexcept {
    // Indexed by `Relation`, then by the order: less, equal, greater.
    constexpr bool holds[][3] = {{false, true, false}, {true, false, true},  {true, false, false},
                                 {true, true, false},  {false, false, true}, {false, true, true}};
    const std::size_t unequal = order < 0 ? 0 : 2;
    return holds[static_cast<std::size_t>(relation)][order == 0 ? 1 : unequal];
}

// An empty optional stands for a null pointer, not for an empty text, and the report keeps the two
// apart.
[[nodiscard]] std::string rendered_text(std::optional<std::string_view> text) {
    return text ? render_text_within(*text, rendering_limit) : std::string("nullptr");
}

[[nodiscard]] std::string rendered_whole_number(WholeNumber number) {
    return number.is_signed ? render_number(static_cast<long long>(number.bits)) : render_number(number.bits);
}

/// Orders two integers by value whatever their signedness.
[[nodiscard]] std::strong_ordering whole_order(WholeNumber left, WholeNumber right) noexcept {
    const auto negative = [](WholeNumber number) {
        return number.is_signed && static_cast<long long>(number.bits) < 0;
    };
    if (negative(left) != negative(right)) {
        return negative(left) ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Of two negative numbers, as of two others, the bits are ordered as the numbers are.
    return left.bits <=> right.bits;
}

} // namespace

template <class F>
void relate_ulps(F left, F right, std::uint64_t ulps, std::string_view message,
                 const std::source_location& where, Severity severity) {
    using Bits = std::conditional_t<sizeof(F) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;
    std::optional<std::uint64_t> apart;
    if (std::isfinite(left) && std::isfinite(right)) {
        // Both zeros map onto the same integer: -0.0 negates to the sign bit alone, +0.0 gains it.
        const Bits a = ordered_bits<Bits>(left);
        const Bits b = ordered_bits<Bits>(right);
        apart = a > b ? a - b : b - a;
    }
    if (apart ? *apart <= ulps : left == right) {
        return;
    }
    const std::string bound = counted(ulps, "ulp", "ulps");
    const std::string apart_text = apart ? " (" + counted(*apart, "ulp", "ulps") + ")" : "";
    fail_assertion("left == right within " + bound, message, where, severity,
                   {{"left", render_value(left)},
                    {"right", render_value(right)},
                    {"diff", render_value(std::fabs(left - right)) + apart_text},
                    {"within", bound}},
                   true);
}

template void relate_ulps(float, float, std::uint64_t, std::string_view, const std::source_location&,
                          Severity);
template void relate_ulps(double, double, std::uint64_t, std::string_view, const std::source_location&,
                          Severity);

std::string throws_condition(const std::type_info& expected) {
    return "callable throws " + demangled(expected.name());
}

void accept_any_exception() {
    try {
        throw;
    } catch (const AssertionFailure& /*failure*/) {
        throw;
    } catch (const CheckSkipped& /*skipped*/) {
        throw;
#if defined(__GLIBCXX__)
    } catch (const abi::__forced_unwind& /*unwinding*/) {
        throw;
#endif
    } catch (...) {
        // Other C++ libraries have no type for a thread's forced unwinding: like any foreign exception it
        // has no C++ type, and it must go on to the thread's end.
        if (abi::__cxa_current_exception_type() == nullptr) {
            throw;
        }
        // Every other exception is the callable's, judged by the caller.
        return;
    }
}

void relate_texts(Relation relation, std::optional<std::string_view> left,
                  std::optional<std::string_view> right, std::string_view message,
                  const std::source_location& where, Severity severity, std::string_view expression) {
    // Two null pointers are equal, a null pointer and a text are not, and neither is in any order.
    const bool equality = relation == Relation::Equal || relation == Relation::NotEqual;
    if (left && right ? order_holds(relation, left->compare(*right) <=> 0)
                      : equality && (left == right) == (relation == Relation::Equal)) {
        return;
    }
    // Equal texts, which fail `!=`, have no difference to note.
    fail_relation(relation, rendered_text(left), rendered_text(right),
                  left && right ? text_difference(*left, *right) : std::string(), message, where, severity,
                  expression);
}

void relate_whole_numbers(Relation relation, WholeNumber left, WholeNumber right, std::string_view message,
                          const std::source_location& where, Severity severity, std::string_view expression) {
    if (!order_holds(relation, whole_order(left, right))) {
        fail_relation(relation, rendered_whole_number(left), rendered_whole_number(right), {}, message, where,
                      severity, expression);
    }
}

void relate_texts(TextRelation relation, std::optional<std::string_view> text,
                  std::optional<std::string_view> part, std::string_view message,
                  const std::source_location& where, Severity severity) {
    struct Form {
        std::string_view condition;
        std::string_view label;
        bool (*holds)(std::string_view text, std::string_view part);
    };
    constexpr Form forms[] = {
        {.condition = "text contains part",
         .label = "part",
         .holds = [](std::string_view whole,
                     std::string_view in) { return whole.find(in) != std::string_view::npos; }},
        {.condition = "text starts with prefix",
         .label = "prefix",
         .holds = [](std::string_view whole, std::string_view prefix) { return whole.starts_with(prefix); }},
        {.condition = "text ends with suffix",
         .label = "suffix",
         .holds = [](std::string_view whole, std::string_view suffix) { return whole.ends_with(suffix); }},
    };
    const Form& form = forms[static_cast<std::size_t>(relation)];
    if (!text || !part || !form.holds(*text, *part)) {
        fail_assertion(form.condition, message, where, severity,
                       {{"text", rendered_text(text)}, {form.label, rendered_text(part)}}, true);
    }
}

void judge_expected_exception(const std::type_info& expected, std::string_view text, bool contained,
                              std::string_view message, const std::source_location& where,
                              Severity severity) {
    const std::optional<const char*> what = current_what();
    // An exception without a `what()` says nothing, which no text that is asked for matches.
    const std::string_view said = what && *what != nullptr ? *what : std::string_view();
    if (text.empty() || (contained ? said.find(text) != std::string_view::npos : said == text)) {
        return;
    }
    fail_assertion(throws_condition(expected), message, where, severity,
                   {{"threw", current_exception_text()},
                    {"want", (contained ? "what() containing " : "what() equal to ") +
                                 render_text_within(text, rendering_limit)}});
}

void fail_unordered(std::string_view left, std::string_view right, const std::string& missing,
                    const std::string& extra, std::string_view message, const std::source_location& where,
                    Severity severity) {
    const auto listed = [](const std::string& elements) {
        return elements.empty() ? elements : bound_rendering("[" + elements + "]", rendering_limit);
    };
    fail_assertion("left == right in any order", message, where, severity,
                   {{"left", left}, {"right", right}, {"missing", listed(missing)}, {"extra", listed(extra)}},
                   true);
}

void fail_thrown(std::string_view condition, std::string_view message, const std::source_location& where,
                 Severity severity) {
    accept_any_exception();
    fail_assertion(condition, message, where, severity, {{"threw", current_exception_text()}});
}

} // namespace harness::detail
