// Fuzz target for mouse and keyboard dispatch over hostile buttons: the input is a tag-34 button
// body (after its id), defined in a small movie beside a rectangle shape (id 1) that well-formed
// records can name, placed twice (once inside a scaled sprite, once under a mask), and then
// driven through the player's input entries: moves over and off both, presses, drags and
// releases, the wheel, Tab, the arrow keys, Enter, Space and typed characters. Hit testing
// walks the hostile records, transitions rebuild the children and queue condition actions,
// and key conditions are matched, all under the player's limits.
//
// Input: byte 0 = movie version (even: 6, odd: 8), byte 1 = the button's flags byte (bit 0: track
// as menu), then the button body after its flags.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_player_support.h"
#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"
#include "player/key_translation.h"
#include "player/player.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr uint16_t kButtonId = 10;
constexpr uint16_t kSpriteId = 20;

// A 100 x 40 pixel rectangle, id 1, as vexel-asm writes `rect 1 100 40 #3366cc`.
constexpr uint8_t kRectangleShape[] = {0x01, 0x00, 0x60, 0x00, 0x3e, 0x80, 0x00, 0x19, 0x00, 0x01, 0x00, 0x33, 0x66,
                                       0xcc, 0x00, 0x10, 0x0c, 0x1e, 0x87, 0xd0, 0xe5, 0x64, 0x1d, 0x10, 0x61, 0xcb,
                                       0x38, 0x00};

void place(MovieWriter& writer, uint16_t id, uint16_t depth, const Matrix& matrix, uint16_t clipDepth = 0) {
    writer.beginTag(tag::PlaceObject2);
    writer.writeU8(static_cast<uint8_t>(0x02 | 0x04 | (clipDepth != 0 ? 0x40 : 0)));
    writer.writeU16(depth);
    writer.writeU16(id);
    writer.writeMatrix(matrix);
    if (clipDepth != 0) {
        writer.writeU16(clipDepth);
    }
    writer.endTag();
}

std::vector<uint8_t> buildMovie(const uint8_t* data, size_t size) {
    MovieWriter writer;
    MovieHeader header;
    header.version = (data[0] & 1) != 0 ? 8 : 6;
    header.frameCount = 1;
    writer.beginMovie(header);
    writer.writeTag(tag::DefineShape, kRectangleShape);
    writer.beginTag(tag::DefineButton2);
    writer.writeU16(kButtonId);
    writer.writeU8(data[1]);
    writer.writeBytes(std::span<const uint8_t>(data + 2, size - 2));
    writer.endTag();
    // A sprite holding the button, placed scaled.
    MovieWriter sprite;
    sprite.writeU16(kSpriteId);
    sprite.writeU16(1);
    place(sprite, kButtonId, 1, Matrix::identity());
    sprite.writeTag(tag::ShowFrame, {});
    sprite.writeTag(tag::End, {});
    writer.writeTag(tag::DefineSprite, sprite.bytes());
    place(writer, kSpriteId, 1, Matrix::fromFixed(0x20000, 0, 0, 0x20000, 4000, 0));
    place(writer, 1, 2, Matrix::fromFixed(0x10000, 0, 0, 0x10000, 0, 2000), 3);
    place(writer, kButtonId, 3, Matrix::fromFixed(0x10000, 0, 0, 0x10000, 0, 2000));
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie();
}

KeyEvent key(int32_t virtualKey, char32_t character, bool down, bool shift = false) {
    KeyModifiers modifiers;
    modifiers.shift = shift;
    return translateKey(PhysicalKey{virtualKey, KeyLocation::Standard, false}, character, modifiers, down);
}

void press(Player& player, int32_t virtualKey, char32_t character = 0, bool shift = false) {
    player.keyDown(key(virtualKey, character, true, shift));
    if (character != 0) {
        KeyEvent typed;
        typed.code = static_cast<int32_t>(character);
        player.charInput(typed);
    }
    player.keyUp(key(virtualKey, character, false, shift));
}

void drive(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes = buildMovie(data, size);
    FuzzPlayer& fuzz = FuzzPlayer::load(bytes);
    Player& player = fuzz.player;
    if (!player.hasStarted()) {
        return;
    }
    // Points in twips: over the scaled button, over the masked one, beside both, off the stage.
    const int32_t points[][2] = {{4500, 300}, {500, 2300}, {3000, 3000}, {500, 2300}, {-100, 90000}, {4100, 100}};
    for (const auto& point : points) {
        player.mouseMove(point[0], point[1]);
        player.mouseDown(point[0], point[1], ClickKind::Single);
        player.mouseMove(point[0] + 1500, point[1]);
        player.mouseMove(point[0], point[1]);
        player.mouseUp(point[0], point[1]);
        player.mouseWheel(1, point[0], point[1]);
    }
    player.mouseLeft();
    press(player, vk::kTab);
    press(player, vk::kEnter);
    press(player, vk::kTab, 0, true);
    press(player, vk::kRight);
    press(player, vk::kDown);
    press(player, vk::kSpace, U' ');
    press(player, vk::kLetterA, U'a');
    press(player, vk::kLeft);
    fuzz.stepFrame();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    return {
        // No actions; records: up+hit char 1 depth 1 identity; over char 1 depth 2; end.
        {0, 0, 0x00, 0x00, 0x09, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00},
        // Actions at offset 17 (from the offset field): one condition, key 13 and press/release
        // bits, running STOP; track as menu.
        {1, 1, 0x11, 0x00, 0x0F, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
         0x00, 0x00, 0x0C, 0x1A, 0x07, 0x00},
        // A condition offset pointing past the body and a record naming a missing character.
        {0, 0, 0x0A, 0x00, 0x08, 0x63, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF},
    };
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > vexel::kMaxInput) {
        return 0;
    }
    vexel::drive(data, size);
    return 0;
}
