// SdlCursors: the mouse cursors the player asks for by type: 1 the arrow, 2 the hand, 4 the text
// cursor (the desktop's own), and 0 and 3, the player's own cursors, drawn here (a crosshair and
// a four-way move cross). Made on first use, freed with the object; needs SDL's video part.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

namespace vexel {

class SdlCursors {
public:
    static constexpr int32_t kTypes = 5;

    SdlCursors() = default;
    ~SdlCursors();
    SdlCursors(const SdlCursors&) = delete;
    SdlCursors& operator=(const SdlCursors&) = delete;

    // Shows the cursor of `type`; unknown types show the arrow. Returns the type shown.
    int32_t show(int32_t type);
    int32_t current() const { return m_current; }

private:
    SDL_Cursor* cursorFor(int32_t type);

    std::array<SDL_Cursor*, kTypes> m_cursors{};
    int32_t m_current = -1;
};

} // namespace vexel
