#pragma once

/// Typed checks, one per type of a list, each named `GROUP/TYPE` with the type as the list spells it; what
/// `HARNESS_CHECK_TYPES` expands to. Included by `harness/register.hpp`, whose records it builds on.

#include "harness/register.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace harness::detail {

template <class... Types>
struct TypeList {};

/// Where one type stands in the text of its list: its offset and its size.
struct TypePiece {
    std::size_t at = 0;
    std::size_t size = 0;
};

/// Returns the types of the list's text `(A, B<C, D>)`, split at the commas outside brackets, or none when
/// it does not hold `Count`.
template <std::size_t Count>
[[nodiscard]] consteval std::array<TypePiece, Count + 1> type_pieces(std::string_view list) {
    std::array<TypePiece, Count + 1> pieces{};
    std::size_t found = 0;
    std::size_t depth = 0;
    std::size_t start = 1;
    for (std::size_t at = 1; at < list.size() && found <= Count; ++at) {
        const char letter = list[at];
        if (at + 1 < list.size() && !(letter == ',' && depth == 0)) {
            depth += letter == '<' || letter == '(' || letter == '[' ? 1 : 0;
            depth -= depth > 0 && (letter == '>' || letter == ')' || letter == ']') ? 1 : 0;
            continue;
        }
        while (list[start] == ' ') {
            ++start;
        }
        std::size_t end = at;
        while (end > start && list[end - 1] == ' ') {
            --end;
        }
        pieces[found++] = {.at = start, .size = end - start};
        start = at + 1;
    }
    // The last piece stays empty for a list of `Count` types, the first is empty for none.
    return found == Count ? pieces : std::array<TypePiece, Count + 1>{};
}

/// The names `GROUP/TYPE` of the types of `List`, one after the other.
template <GroupName Group, GroupName List, std::size_t Count>
struct TypeNames {
    static constexpr std::array<TypePiece, Count + 1> pieces = type_pieces<Count>(List.view());
    static constexpr std::size_t size = [] {
        std::size_t total = 0;
        for (const TypePiece& piece : pieces) {
            total += piece.size == 0 ? 0 : Group.view().size() + 1 + piece.size;
        }
        return total;
    }();
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> chars{};
        std::size_t at = 0;
        for (std::size_t index = 0; index < Count; ++index) {
            for (const char letter : Group.view()) {
                chars[at++] = letter;
            }
            chars[at++] = '/';
            for (const char letter : List.view().substr(pieces[index].at, pieces[index].size)) {
                chars[at++] = letter;
            }
        }
        return chars;
    }();
};

/// Returns the records of `HARNESS_CHECK_TYPES`: one per type of `Types`, its entry what `entry_of` returns
/// for the type's `std::type_identity`, named `GROUP/TYPE` and spanning the type's text in the list (`lead`
/// columns from the macro's name to the list with GCC, `trail` after the list with Clang: see `name_span`).
template <GroupName Group, GroupName List, class... Types, class EntryOf, class... Given>
[[nodiscard]] consteval auto typed_checks(TypeList<Types...> /*types*/, EntryOf entry_of,
                                          std::source_location where, FormText text, Given... given) {
    constexpr std::size_t count = sizeof...(Types);
    using Names = TypeNames<Group, List, count>;
    static_assert(count > 0 && Names::pieces[0].size > 0,
                  "harness: the types of a typed check must be a parenthesised list of one or more types");
    const Marks marks = marks_of(given...);
    const std::array<Entry, count> entries{Entry(entry_of(std::type_identity<Types>{}))...};
    std::array<Check, count> records{};
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const TypePiece piece = Names::pieces[index];
        const std::size_t length = Group.view().size() + 1 + piece.size;
        const std::string_view type = List.view().substr(piece.at, piece.size);
        records[index] =
            spanned(record_of(std::string_view(Names::text.data() + at, length), entries[index], marks,
                              where.file_name(), where.line(), 0),
                    name_span(where, type,
                              {.lead = text.lead + Group.view().size() + 2 + piece.at,
                               .trail = text.trail + List.view().size() - piece.at - piece.size}));
        at += length;
    }
    return records;
}

} // namespace harness::detail

#define HARNESS_DETAIL_UNPARENTHESISED(...) __VA_ARGS__

/// Defines the checks `name/TYPE`, one per type of the parenthesised list `types` (`(int, std::string)`),
/// each running the body, a function template over `Parameter`, for its type; named by the type as the list
/// spells it, and spanning that text when the call stands on one line written with single spaces.
#define HARNESS_CHECK_TYPES(name, types, Parameter, ...)                                                     \
    template <class Parameter>                                                                               \
    static void name();                                                                                      \
    HARNESS_DETAIL_REGISTER_ALL(                                                                             \
        name, (::harness::detail::typed_checks<::harness::detail::GroupName{#name},                          \
                                               ::harness::detail::GroupName{#types}>(                        \
                  ::harness::detail::TypeList<HARNESS_DETAIL_UNPARENTHESISED types>{},                       \
                  []<class Type>(::std::type_identity<Type>) { return &name<Type>; },                        \
                  ::std::source_location::current(),                                                         \
                  ::harness::detail::FormText{sizeof("HARNESS_CHECK_TYPES(") - 1,                            \
                                              HARNESS_DETAIL_TRAIL(#Parameter) +                             \
                                                  HARNESS_DETAIL_TRAIL(#__VA_ARGS__)} __VA_OPT__(, )         \
                      __VA_ARGS__)))                                                                         \
    template <class Parameter>                                                                               \
    static void name()
