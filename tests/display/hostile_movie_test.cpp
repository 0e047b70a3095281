// Mutated movies through the dispatcher, the timeline and the goto paths: whatever the bytes,
// playback ends in a defined state (no crash, no hang, frames within range) — run under the
// sanitizers this is the quick form of the fuzz target.
#include <gtest/gtest.h>

#include <random>

#include "display/clip_event.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

std::vector<uint8_t> seedMovie() {
    MovieBuilder movie(6, 6);
    movie.shape(1).shape(2);
    MovieWriter block;
    block.writeU16(0);
    block.writeU32(0x3);
    block.writeU32(ClipEvent::kLoad | ClipEvent::kKeyPress);
    block.writeU32(2);
    block.writeU8(13);
    block.writeU8(0);
    block.writeU32(0);
    movie.sprite(10, 3,
                 [](MovieBuilder& s) { s.put(1, 1).showFrame().move(1, 3, 3).label("_down").showFrame(2); });
    movie.put(1, 1)
        .place(Place{.depth = 2, .id = 10, .name = "s", .clipActions = block.takeBytes()})
        .showFrame();
    movie.move(1, 40, 40).remove(2).put(3, 2).showFrame();
    movie.label("mid").place(Place{.depth = 3, .id = 1, .modify = true}).showFrame();
    movie.remove(3).put(2, 10).showFrame(3);
    return movie.finish();
}

TEST(HostileMovieTest, MutatedMoviesPlayToADefinedState) {
    const std::vector<uint8_t> seed = seedMovie();
    std::mt19937 random(20261213);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = seed;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; ++e) {
            // Leave the 8-byte file header alone so the body is actually played.
            const size_t at = 8 + random() % (bytes.size() - 8);
            bytes[at] = static_cast<uint8_t>(random());
        }
        Stage stage(bytes);
        for (int step = 0; step < 12; ++step) {
            stage.advance();
            if (step == 5) {
                stage.main->gotoAndStop(static_cast<int32_t>(random() % 8));
                stage.main->play();
            }
        }
        const int32_t frame = stage.main->currentFrame();
        EXPECT_GE(frame, -1) << "round " << round;
        EXPECT_LE(frame, std::max<int32_t>(stage.main->frameCount(), 6)) << "round " << round;
        for (const auto& child : stage.displayList.root().children()) {
            EXPECT_EQ(child->parent(), &stage.displayList.root());
        }
    }
}

} // namespace
} // namespace vexel::test
