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

/// Returns the bare name of `state`, such as "EditingNote", or "EditState(?)" for a value outside the
/// enumeration.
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
    return "EditState(?)";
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
