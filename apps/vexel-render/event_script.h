// Event scripts of vexel-render --events: timed mouse and keyboard input, replayed through the
// same Player entries the window uses, so interactive movies can be tested headlessly and
// reproducibly. The format is described in docs/events.md:
//
//   # a comment (also after ';')
//   at 3                 events from here on happen before frame 3
//   move 100 50          the pointer to stage pixel (100, 50)
//   down / up            the left button
//   click 100 50         move, down and up
//   wheel -2             whole lines, positive away from the user
//   leave                the pointer leaves the window
//   keydown Enter        a key by name (or 'c' for the key of a character), with an optional
//   keyup shift+Tab      shift+ or ctrl+ in front
//   char 'a'             a typed character
//   press Tab            keydown, the character it types (if any), keyup
//   5: click 10 10       a line of its own frame
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vexel {

class Player;

struct ScriptedEvent {
    enum class Kind { Move, Down, Up, Wheel, Leave, KeyDown, KeyUp, Character };
    Kind kind = Kind::Move;
    // The frame before which the event happens (1: right after the movie started).
    int64_t frame = 1;
    // Move: stage pixels.
    int32_t x = 0;
    int32_t y = 0;
    int32_t wheelLines = 0;
    // Keys: the Windows-numbered virtual key (0 for a character without a key of its own), the
    // character the key types unshifted (0 for none), and the modifiers.
    int32_t virtualKey = 0;
    char32_t character = 0;
    bool shift = false;
    bool control = false;
};

struct EventScript {
    // In frame order; events of one frame in the order of the file.
    std::vector<ScriptedEvent> events;
};

// Parses a script; on a bad line returns nullopt with "line N: what is wrong" in `error`.
std::optional<EventScript> parseEventScript(std::string_view text, std::string& error);

// Plays the events of frames up to `frame` that have not been played (from `next` on) into the
// player, stage pixels becoming twips at the stage's top-left corner `originX`, `originY`.
void replayEvents(Player& player, const EventScript& script, int64_t frame, size_t& next, int32_t originX,
                  int32_t originY);

} // namespace vexel
