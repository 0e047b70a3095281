// ClipEvent: the 19 clip-event bits that placements carry in their clip-action records and that
// the player sends to sprites, with the handler names scripts define for them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexel {

namespace ClipEvent {
constexpr uint32_t kLoad = 0x1;
constexpr uint32_t kEnterFrame = 0x2;
constexpr uint32_t kUnload = 0x4;
constexpr uint32_t kMouseMove = 0x8;
constexpr uint32_t kMouseDown = 0x10;
constexpr uint32_t kMouseUp = 0x20;
constexpr uint32_t kKeyDown = 0x40;
constexpr uint32_t kKeyUp = 0x80;
constexpr uint32_t kData = 0x100;
constexpr uint32_t kInitialize = 0x200;
constexpr uint32_t kPress = 0x400;
constexpr uint32_t kRelease = 0x800;
constexpr uint32_t kReleaseOutside = 0x1000;
constexpr uint32_t kRollOver = 0x2000;
constexpr uint32_t kRollOut = 0x4000;
constexpr uint32_t kDragOver = 0x8000;
constexpr uint32_t kDragOut = 0x10000;
constexpr uint32_t kKeyPress = 0x20000; // carries a key code; no handler name
constexpr uint32_t kConstruct = 0x40000;

constexpr uint32_t kAllBits = 0x7FFFF;
// Events that reach a timeline at most once per frame ("onEnterFrame" clears the record).
constexpr uint32_t kOneShot = kLoad | kEnterFrame | kUnload | kData | kInitialize | kConstruct;
// The mouse events that drive the "_up", "_over" and "_down" frames of a sprite (version 6+).
constexpr uint32_t kButtonLike =
    kPress | kRelease | kReleaseOutside | kRollOver | kRollOut | kDragOver | kDragOut;
// The only events timelines of bytecode movies receive through clip events.
constexpr uint32_t kBytecodeMovieEvents = kLoad | kData;
} // namespace ClipEvent

// The handler name scripts define for one event bit; empty for the key-press bit and for
// anything that is not exactly one known bit.
std::string_view clipEventHandlerName(uint32_t eventBit);

} // namespace vexel
