/*
 * Makes the SDL cursor for each of five types on first request and keeps it until destruction:
 * types 0 and 3 are drawn from 17-by-17 character pictures into colour cursors, the others are SDL
 * system cursors, and show() switches the visible cursor only when the type changes.
 */
#include "platform/sdl/sdl_cursors.h"

namespace vexel {

namespace {

constexpr int kSide = 17;
// The hot spot sits at (8, 8), the middle pixel of a 17-pixel side.
constexpr int kCentre = 8;

// The player's own cursors as pictures: '#' black, '.' white, anything else transparent.
// Type 0: a crosshair.
constexpr const char* kCrosshair[kSide] = {
    "       ...       ", "       .#.       ", "       .#.       ", "       .#.       ", "       .#.       ",
    "       .#.       ", "       .#.       ", "........#........", ".#######.#######.", "........#........",
    "       .#.       ", "       .#.       ", "       .#.       ", "       .#.       ", "       .#.       ",
    "       .#.       ", "       ...       ",
};
// Type 3: a four-way move cross.
constexpr const char* kMoveCross[kSide] = {
    "        .        ", "       .#.       ", "      .###.      ", "     .#####.     ", "      ..#..      ",
    "   .    #    .   ", "  .#.   #   .#.  ", " .##.........##. ", ".################", " .##.........##. ",
    "  .#.   #   .#.  ", "   .    #    .   ", "      ..#..      ", "     .#####.     ", "      .###.      ",
    "       .#.       ", "        .        ",
};

SDL_Cursor* makeCursor(const char* const* rows) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < kSide; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < kSide; ++x) {
            const char c = rows[y][x];
            // In ARGB8888 the top byte is alpha, so these are opaque black, opaque white and fully
            // transparent.
            row[x] = c == '#' ? 0xFF000000u : c == '.' ? 0xFFFFFFFFu : 0x00000000u;
        }
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, kCentre, kCentre);
    SDL_FreeSurface(surface);
    return cursor;
}

} // namespace

// Only cursors actually made are freed; slots never requested stay null.
SdlCursors::~SdlCursors() {
    for (SDL_Cursor* cursor : m_cursors) {
        if (cursor != nullptr) {
            SDL_FreeCursor(cursor);
        }
    }
}

SDL_Cursor* SdlCursors::cursorFor(int32_t type) {
    // The slot is a reference into the cache, so whatever is made is kept; a failed creation stays
    // null and is tried again on the next request. show() keeps type within 0 to kTypes - 1 before
    // calling.
    SDL_Cursor*& slot = m_cursors[static_cast<size_t>(type)];
    if (slot == nullptr) {
        switch (type) {
        case 0:
            slot = makeCursor(kCrosshair);
            break;
        case 2:
            slot = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
            break;
        case 3:
            slot = makeCursor(kMoveCross);
            break;
        case 4:
            slot = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
            break;
        default:
            // Type 1 lands here and gets the arrow.
            slot = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
            break;
        }
    }
    return slot;
}

int32_t SdlCursors::show(int32_t type) {
    if (type < 0 || type >= kTypes) {
        type = 1;
    }
    // An unchanged type skips SDL_SetCursor; when creation fails the current type stays as it was,
    // though the requested type is still returned.
    if (type == m_current) {
        return type;
    }
    if (SDL_Cursor* cursor = cursorFor(type)) {
        SDL_SetCursor(cursor);
        m_current = type;
    }
    return type;
}

} // namespace vexel
