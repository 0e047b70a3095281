// Fuzz target for the tag dispatcher, the display list and the timeline: arbitrary movie bodies
// are played frame by frame, with gotos forward and backward and label lookups chosen by the
// input, through the same FrameScheduler pass the player's tick runs.
//
// Input: byte 0 = movie version, byte 1 = frame count, bytes 2..5 = a script of timeline
// operations (two bits each), then the movie body after the frame header (tags).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/display_list.h"
#include "display/frame_scheduler.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "fuzz_movie_stream.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_writer.h"
#include "player/host.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kSteps = 16;

struct StoppedClock : Clock {
    double nowMilliseconds() const override { return 0; }
};

std::vector<uint8_t> buildMovie(const uint8_t* data, size_t size) {
    MovieWriter writer;
    MovieHeader header;
    header.version = data[0] == 0 ? 1 : data[0];
    header.frameCount = data[1];
    writer.beginMovie(header);
    writer.writeBytes(std::span<const uint8_t>(data + 6, size - 6));
    return writer.finishMovie();
}

void playMovie(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes = buildMovie(data, size);
    const uint32_t script = static_cast<uint32_t>(data[2]) | (static_cast<uint32_t>(data[3]) << 8) |
                            (static_cast<uint32_t>(data[4]) << 16) | (static_cast<uint32_t>(data[5]) << 24);

    NullMovieClient client;
    TimelineHooks hooks;
    TickHooks tickHooks;
    StoppedClock clock;
    Movie movie(client, MovieRole::Root, 0);
    movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
    movie.pushData(bytes.data(), bytes.size());
    movie.endOfData();
    movie.finishLoad(LoadOutcome::Succeeded, 10);
    if (movie.error() != MovieError::None) {
        return;
    }
    DisplayList displayList(hooks);
    FrameScheduler scheduler(clock, displayList, tickHooks);
    {
        Timeline main(movie, displayList, 0);
        main.seekFrame(0, SeekMode::Jump);
        for (int step = 0; step < kSteps; ++step) {
            switch ((script >> (2 * step)) & 3) {
            case 0:
                scheduler.runFrame();
                break;
            case 1:
                main.gotoAndStop(static_cast<int32_t>((script >> step) % 8));
                main.play();
                break;
            case 2:
                main.prevFrame();
                break;
            default:
                (void)main.findLabel("_down", 0, LabelCase::Insensitive);
                main.nextFrame();
                break;
            }
            displayList.compactRegister();
        }
    }
    displayList.clear();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    // A few frames of placements, a move, a removal and a label, written as a tag stream.
    MovieWriter tags;
    tags.beginTag(tag::DefineShape); // a shape with bounds and no records
    tags.writeU16(1);
    tags.writeRect(Rect::fromEdges(0, 200, 0, 200));
    tags.writeU8(0); // no fill styles
    tags.writeU8(0); // no line styles
    tags.writeU8(0); // no index bits
    tags.writeU8(0); // end record
    tags.endTag();
    tags.beginTag(tag::PlaceObject2);
    tags.writeU8(0x06);
    tags.writeU16(1);
    tags.writeU16(1);
    tags.writeMatrix(Matrix::fromFixed(0x10000, 0, 0, 0x10000, 100, 100));
    tags.endTag();
    tags.writeTag(tag::ShowFrame, {});
    tags.beginTag(tag::FrameLabel);
    tags.writeString("_down");
    tags.endTag();
    tags.beginTag(tag::PlaceObject2);
    tags.writeU8(0x05);
    tags.writeU16(1);
    tags.writeMatrix(Matrix::fromFixed(0x20000, 0, 0, 0x10000, 300, 100));
    tags.endTag();
    tags.writeTag(tag::ShowFrame, {});
    tags.beginTag(tag::RemoveObject2);
    tags.writeU16(1);
    tags.endTag();
    tags.writeTag(tag::ShowFrame, {});
    tags.writeTag(tag::End, {});
    std::vector<uint8_t> seed = {6, 3, 0x1B, 0xE4, 0x4E, 0xB1};
    seed.insert(seed.end(), tags.bytes().begin(), tags.bytes().end());
    std::vector<uint8_t> versionFive = seed;
    versionFive[0] = 5;
    return {seed, versionFive};
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > vexel::kMaxInput) {
        return 0;
    }
    vexel::playMovie(data, size);
    return 0;
}
