#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace app {

/// Where one recipient's edit stands.
enum class EditState : std::uint8_t {
    Idle = 0,
    EditingNote = 1,
    EditingItems = 2,
    Saving = 3,
    SaveError = 4,
};

namespace detail {

/// The name of an edit state value outside the enumeration, such as "EditState(7)", as constant text.
struct UnknownEditStateName {
    std::array<char, sizeof("EditState(255)") - 1> text{};
    std::size_t size = 0;
};

/// Returns the names "EditState(N)" of every one-byte value, indexed by the value.
consteval auto unknown_edit_state_names() {
    constexpr std::string_view prefix = "EditState(";
    constexpr std::size_t value_count = 1U << (8U * sizeof(EditState));
    std::array<UnknownEditStateName, value_count> names{};
    for (std::size_t value = 0; value < value_count; ++value) {
        UnknownEditStateName& name = names[value];
        for (const char c : prefix) {
            name.text[name.size++] = c;
        }
        constexpr std::size_t decimal = 10;
        std::array<char, 3> digits{};
        std::size_t digit_count = 0;
        for (std::size_t rest = value; digit_count == 0 || rest != 0; rest /= decimal) {
            digits[digit_count++] = static_cast<char>('0' + (rest % decimal));
        }
        while (digit_count != 0) {
            name.text[name.size++] = digits[--digit_count];
        }
        name.text[name.size++] = ')';
    }
    return names;
}

inline constexpr auto unknown_edit_state_name_table = unknown_edit_state_names();

} // namespace detail

/// Returns the bare name of `state`, such as "EditingNote", or "EditState(N)" with its number for a value
/// outside the enumeration, as `operator<<` writes it.
[[nodiscard]] constexpr std::string_view edit_state_name(EditState state) noexcept {
    switch (state) {
    case EditState::Idle:
        return "Idle";
    case EditState::EditingNote:
        return "EditingNote";
    case EditState::EditingItems:
        return "EditingItems";
    case EditState::Saving:
        return "Saving";
    case EditState::SaveError:
        return "SaveError";
    }
    const detail::UnknownEditStateName& name =
        detail::unknown_edit_state_name_table[static_cast<std::size_t>(state)];
    return {name.text.data(), name.size};
}

/// Writes the bare name of `state`; a value outside the enumeration is written as "EditState(N)".
std::ostream& operator<<(std::ostream& out, EditState state);

/// Hashes texts of any string-like type alike, so that containers keyed by `std::string` can be searched
/// with a `std::string_view` without building a key.
struct TextHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

/// A set of texts that can be searched by `std::string_view`.
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

/// The record of one recipient's edit.
struct RecipientEdit {
    EditState edit_state = EditState::Idle;
    std::optional<std::string> error_text;
    std::optional<std::string> extra_text;
    bool first_flag = false;
    bool second_flag = false;
    std::optional<bool> optional_flag;
};

/// The edit map: one edit per recipient id, keys compared byte for byte.
using EditMap = std::unordered_map<std::string, RecipientEdit, TextHash, std::equal_to<>>;

/// The state of one dashboard panel.
struct PanelState {
    std::string panel_text;
    TextSet first_text_set;
    TextSet second_text_set;
    std::optional<bool> panel_optional_flag;
    std::optional<std::string> panel_optional_text;
    bool panel_flag = false;
};

/// The dashboard's four panels and the values they share.
struct PanelGroup {
    std::array<PanelState, 4> panels{};
    std::optional<std::chrono::system_clock::time_point> time_mark;
    bool group_flag = false;
};

/// An optional file-system path and a table of small values keyed by text.
struct PathRecord {
    std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> keyed_values;
    std::optional<std::filesystem::path> path;
};

/// The state of the dashboard. The edit operations change `edits` alone; the other fields keep the
/// values they were created with.
struct DashboardState {
    EditMap edits;
    PanelGroup panel_group;
    PathRecord path_record;

    /// Starts a note edit for `recipient_id`: its state becomes `EditingNote` and its error text absent.
    void begin_note_edit(std::string_view recipient_id);

    /// Marks the edit of `recipient_id` as being saved; its error text stays as it was.
    void mark_saving(std::string_view recipient_id);

    /// Marks the save of `recipient_id` as done: its state becomes `Idle` and its error text absent.
    void mark_save_complete(std::string_view recipient_id);

    /// Returns the edit of `recipient_id`, or null when it has none. Never adds an entry.
    [[nodiscard]] const RecipientEdit* find_edit(std::string_view recipient_id) const;

private:
    RecipientEdit& edit_of(std::string_view recipient_id);
};

} // namespace app
