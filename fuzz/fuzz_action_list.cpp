// Fuzz target for the action interpreter: an arbitrary action list is run as the frame script
// of a two-frame movie in the headless player, under the interpreter's limits and a short
// script timeout, so every record reader, action, call, try block and abort path meets hostile
// bytes. The script clock is a counter that moves 10 ms at each reading (the interpreter reads
// it once per 65536 actions), so an endless loop is stopped after about a hundred thousand
// actions, deterministically.
//
// Input: byte 0 = movie version, the rest = the action list (the frame script of both frames).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_player_support.h"
#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"
#include "player/player.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;

std::vector<uint8_t> buildMovie(const uint8_t* data, size_t size) {
    MovieWriter writer;
    MovieHeader header;
    header.version = data[0] == 0 ? 1 : data[0];
    header.frameCount = 2;
    writer.beginMovie(header);
    const std::span<const uint8_t> actions(data + 1, size - 1);
    for (int frame = 0; frame < 2; ++frame) {
        writer.writeTag(tag::DoAction, actions);
        writer.writeTag(tag::ShowFrame, {});
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie();
}

void runActionList(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes = buildMovie(data, size);
    FuzzPlayer& fuzz = FuzzPlayer::load(bytes);
    Player& player = fuzz.player;
    for (int frame = 0; frame < 2 && player.hasStarted(); ++frame) {
        if (!fuzz.stepFrame()) {
            break;
        }
    }
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    return {
        // push "a" 1; add; trace; a loop of 3 with register 1; end
        {8, 0x96, 0x0A, 0x00, 0x00, 'a', 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x47, 0x26,
         0x96, 0x02, 0x00, 0x04, 0x01, 0x50, 0x87, 0x01, 0x00, 0x01, 0x96, 0x05, 0x00, 0x07, 0x03, 0x00, 0x00, 0x00,
         0x48, 0x9D, 0x02, 0x00, 0xEC, 0xFF, 0x00},
        // constant pool, function "f" returning its argument, called with 5; traced
        {7, 0x88, 0x05, 0x00, 0x01, 0x00, 'f', 0x00, 0x9B, 0x0A, 0x00, 'f', 0x00, 0x01, 0x00, 'x', 0x00, 0x06,
         0x00, 0x96, 0x03, 0x00, 0x00, 'x', 0x00, 0x1C, 0x3E, 0x96, 0x0C, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00,
         0x07, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x3D, 0x26, 0x00},
        // try { throw 1 } catch (register 0) { trace } finally { stop }
        {8, 0x8F, 0x08, 0x00, 0x07, 0x06, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x96, 0x05, 0x00, 0x07, 0x01,
         0x00, 0x00, 0x00, 0x2A, 0x26, 0x07, 0x00},
        // with an object of one property over the rest of the list, recursion through a
        // function that calls itself
        {6, 0x96, 0x09, 0x00, 0x00, 'k', 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x96, 0x05, 0x00, 0x07, 0x01, 0x00,
         0x00, 0x00, 0x43, 0x94, 0x02, 0x00, 0xFF, 0xFF, 0x9B, 0x0B, 0x00, 'r', 0x00, 0x00, 0x00, 0x09, 0x00,
         0x00, 0x00, 0x00, 0x96, 0x07, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 'r', 0x00, 0x3D, 0x00},
    };
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > vexel::kMaxInput) {
        return 0;
    }
    vexel::runActionList(data, size);
    return 0;
}
