// RecentMovies: the nine most recently opened movie paths, slot 1 the newest.
// Adding a path carries each displaced value down one slot; the shift stops after the first
// empty slot, after the slot whose displaced value is the new path (so a path is listed once and
// moves to the top), or after slot 9 (whose old value is dropped). A slot is rewritten only when
// its value changes. The list is kept in $XDG_CONFIG_HOME/vexelplayer/recent-movies as lines
// "RecentMovieN=PATH", written atomically.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexel {

class RecentMovies {
public:
    static constexpr int kSlotCount = 9;
    using Slots = std::array<std::optional<std::string>, kSlotCount>;

    RecentMovies() = default;
    explicit RecentMovies(Slots slots) : m_slots(std::move(slots)) {}

    const Slots& slots() const { return m_slots; }

    // Puts `path` into slot 1 by the shift rules. Returns the slots rewritten, bit 0 for slot 1.
    // An empty path changes nothing.
    uint32_t add(const std::string& path);

    // The menu's entries: slots 1.. in order, up to the first empty one.
    std::vector<std::string> entries() const;

    // The file text and its reading. Unknown lines are ignored; "\\" and "\n" escape a
    // backslash and a line break inside a path.
    std::string serialize() const;
    static RecentMovies parse(const std::string& text);

    // The settings file, or nullopt when no folder for it can be found.
    static std::optional<std::string> defaultFile();
    // An absent or unreadable file gives an empty list.
    static RecentMovies load(const std::string& file);
    // Creates the folder when needed; false when the file could not be written.
    bool save(const std::string& file) const;

private:
    Slots m_slots;
};

} // namespace vexel
