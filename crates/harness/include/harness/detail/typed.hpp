#pragma once

/// The typed checks of `HARNESS_CHECK_TYPES`: one per type of a list, named `GROUP/TYPE` by the type as the
/// list spells it. Included by `harness/register.hpp`, whose records it builds on.

#include "harness/register.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace harness::detail {

template <class... Types>
struct TypeList {};

/// The types of the list's text `List`, `(A, B<C, D>)`, as it spells them (split at the commas outside
/// brackets; none at all when it holds another count than `Count`), and the names `GROUP/TYPE`.
template <GroupName Group, GroupName List, std::size_t Count>
struct TypeNames {
    static constexpr std::array<std::string_view, Count> types = [] {
        std::array<std::string_view, Count> found{};
        const std::string_view list = List.view();
        std::size_t count = 0;
        int depth = 0;
        for (std::size_t at = 1, start = 1; at < list.size(); ++at) {
            depth += list[at] == '<' || list[at] == '(' || list[at] == '[' ? 1 : 0;
            depth -= depth > 0 && (list[at] == '>' || list[at] == ')' || list[at] == ']') ? 1 : 0;
            if ((list[at] == ',' && depth == 0) || at + 1 == list.size()) {
                const std::string_view type = list.substr(start, at - start);
                const std::size_t first = type.find_first_not_of(' ');
                if (count < Count && first != std::string_view::npos) {
                    found[count] = type.substr(first, type.find_last_not_of(' ') + 1 - first);
                }
                ++count;
                start = at + 1;
            }
        }
        return count == Count ? found : std::array<std::string_view, Count>{};
    }();
    static constexpr auto text = joined_names<joined_size(Group.view(), types)>(Group.view(), types);
};

/// Returns the records of `HARNESS_CHECK_TYPES`: one per type of `Types`, whose entry `entry_of` returns for
/// the type's `std::type_identity`, named `GROUP/TYPE` and spanning the type's text in the list (`text`
/// holds the columns before the name and after the list, see `name_span`).
template <GroupName Group, GroupName List, class... Types, class EntryOf, class... Given>
[[nodiscard]] consteval auto typed_checks(TypeList<Types...> /*types*/, EntryOf entry_of,
                                          std::source_location where, FormText text, Given... given) {
    using Names = TypeNames<Group, List, sizeof...(Types)>;
    static_assert(sizeof...(Types) > 0 && !Names::types[0].empty(),
                  "harness: the types of a typed check must be a parenthesised list of one or more types");
    const std::array<Entry, sizeof...(Types)> entries{Entry(entry_of(std::type_identity<Types>{}))...};
    std::array<Check, sizeof...(Types)> records{};
    const char* name = Names::text.data();
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::string_view type = Names::types[index];
        const auto at = static_cast<std::size_t>(type.data() - List.view().data());
        const std::size_t length = Group.view().size() + 1 + type.size();
        records[index] = record_of(marked(given...), {name, length}, entries[index], where,
                                   name_span(where, type,
                                             {.lead = text.lead + Group.view().size() + 2 + at,
                                              .trail = text.trail + List.view().size() - at - type.size()}));
        name += length;
    }
    return records;
}

} // namespace harness::detail

#define HARNESS_DETAIL_UNPARENTHESISED(...) __VA_ARGS__

/// Defines the checks `name/TYPE`, one per type of the parenthesised list `types` (`(int, std::string)`),
/// each running the body, a function template over `Parameter`, for its type; each spans its type's text
/// when the call stands on one line written with single spaces.
#define HARNESS_CHECK_TYPES(name, types, Parameter, ...)                                                     \
    template <class Parameter>                                                                               \
    static void name();                                                                                      \
    HARNESS_DETAIL_REGISTER(                                                                                 \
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
