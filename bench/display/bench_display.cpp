// Timeline benchmark: a 5,000-frame movie whose 1,000 instances all move in every frame.
//
// BM_AdvanceFrame plays it frame by frame (tag dispatch, placement decoding, display-list
// modification, clip events, the register walk); BM_DecodePlacementsReference reads the same
// tags with a bare TagReader loop into an array of matrices, the least work any player must do.
// BM_BackwardGoto jumps from the last frame to a random earlier one (replay from the first frame
// and merge); BM_ReplayDecodeReference decodes the same frames with the bare loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "display/display_list.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr int kFrames = 5000;
constexpr int kInstances = 1000;

// Builds the movie once and caches it. It holds one shape, character 1, then kFrames frames of
// kInstances PlaceObject2 tags at depths 1 to 1000, each frame closed by ShowFrame and the movie
// by End.
const std::vector<uint8_t>& benchmarkMovie() {
    static const std::vector<uint8_t> bytes = [] {
        MovieWriter w;
        MovieHeader header;
        header.frameCount = kFrames;
        w.beginMovie(header);
        w.beginTag(tag::DefineShape);
        w.writeU16(1);
        w.writeRect(Rect::fromEdges(0, 200, 0, 200));
        w.writeU8(0);
        w.writeU8(0);
        w.writeU8(0);
        w.endTag();
        for (int frame = 0; frame < kFrames; ++frame) {
            for (int i = 0; i < kInstances; ++i) {
                w.beginTag(tag::PlaceObject2);
                w.writeU8(frame == 0 ? 0x06 : 0x05); // create with character, or modify
                w.writeU16(static_cast<uint16_t>(i + 1));
                if (frame == 0) {
                    w.writeU16(1);
                }
                // The translation changes with every frame, so every instance really moves. For
                // example, i = 2 and frame = 3 give x = (74 + 33) % 8000 = 107 and y = (106 + 21)
                // % 6000 = 127.
                w.writeMatrix(Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, (i * 37 + frame * 11) % 8000,
                                                (i * 53 + frame * 7) % 6000));
                w.endTag();
            }
            w.writeTag(tag::ShowFrame, {});
        }
        w.writeTag(tag::End, {});
        return w.finishMovie();
    }();
    return bytes;
}

// Member order matters: hooks must exist before displayList is built from them, and movie before
// the Timeline that reads it.
struct Player {
    NullMovieClient client;
    TimelineHooks hooks;
    std::unique_ptr<Movie> movie;
    DisplayList displayList{hooks};
    std::unique_ptr<Timeline> main;

    Player() {
        const std::vector<uint8_t>& bytes = benchmarkMovie();
        movie = std::make_unique<Movie>(client, MovieRole::Root, 0);
        movie->setExpectedLength(static_cast<int64_t>(bytes.size()));
        movie->pushData(bytes.data(), bytes.size());
        movie->endOfData();
        // Seeking to frame 0 runs the creation frame, so the benchmarks start with all 1,000
        // instances on the display list.
        main = std::make_unique<Timeline>(*movie, displayList, 0);
        main->seekFrame(0, SeekMode::Jump);
    }
    // The timeline is dropped and the display list emptied while movie and hooks still exist; the
    // implicit member destruction alone would not do it in this order.
    ~Player() {
        main.reset();
        displayList.clear();
    }
    void advance() {
        // The size is read once, so a timeline registered during this pass is not advanced until
        // the next call. The loop walks from the highest index down to 0.
        const size_t count = displayList.registerSize();
        for (size_t i = count; i-- > 0;) {
            if (Timeline* timeline = displayList.registeredAt(i)) {
                timeline->advanceFrames(1);
            }
        }
    }
};

// The bare decode: every placement's depth and matrix into an array, frame by frame.
struct ReferenceDecoder {
    const std::vector<uint8_t>& bytes = benchmarkMovie();
    int32_t firstTag = 0;
    int32_t position = 0;
    // One slot per depth plus slot 0, so depths 1 to 1000 index directly; the modulo keeps any
    // other depth in range.
    std::vector<Matrix> matrices = std::vector<Matrix>(kInstances + 1);

    ReferenceDecoder() {
        TagReader reader(bytes.data(), static_cast<int32_t>(bytes.size()), 8);
        reader.readRect();
        // Skips the rectangle and the four bytes after it, which leaves firstTag at the first tag.
        reader.skip(4);
        firstTag = reader.position();
        position = firstTag;
    }
    // Decodes one frame; false at the end.
    bool frame() {
        TagReader reader(bytes.data(), static_cast<int32_t>(bytes.size()), position);
        while (true) {
            const int32_t code = reader.readTagHeader(static_cast<int32_t>(bytes.size()));
            // A code of 0 or below ends decoding, both at the End tag and when no header can be
            // read.
            if (code <= 0) {
                return false;
            }
            if (code == 26) {
                const uint8_t flags = reader.readU8();
                const uint16_t depth = reader.readU16();
                // Flag 0x02 means a character id follows the depth; it is read only to get past
                // it.
                if ((flags & 0x02) != 0) {
                    reader.readU16();
                }
                matrices[depth % matrices.size()] = reader.readMatrix();
            }
            // Jumping to the tag's end skips any bytes not read, whatever the tag.
            reader.setPosition(reader.tagEnd());
            if (code == 1) {
                position = reader.position();
                return true;
            }
        }
    }
};

void BM_AdvanceFrame(benchmark::State& state) {
    Player player;
    for (auto _ : state) {
        player.advance();
        // On the last frame the timeline is sent back to frame 0 and played again, outside the
        // timing, so the loop never runs past the movie.
        if (player.main->currentFrame() == kFrames - 1) {
            state.PauseTiming();
            player.main->gotoAndStop(0);
            player.main->play();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(player.displayList.root().children().size());
}
BENCHMARK(BM_AdvanceFrame)->Unit(benchmark::kMicrosecond);

void BM_DecodePlacementsReference(benchmark::State& state) {
    ReferenceDecoder decoder;
    // Frame 0 is decoded untimed, matching Player, whose constructor already ran the creation
    // frame.
    decoder.frame(); // past the creations
    for (auto _ : state) {
        if (!decoder.frame()) {
            // After End the decoder starts over at the first tag and decodes frame 0 again.
            decoder.position = decoder.firstTag;
            decoder.frame();
        }
    }
    benchmark::DoNotOptimize(decoder.matrices.data());
}
BENCHMARK(BM_DecodePlacementsReference)->Unit(benchmark::kMicrosecond);

void BM_BackwardGoto(benchmark::State& state) {
    Player player;
    std::mt19937 random(12345);
    // Targets run from 0 to kFrames - 2, so each timed goto goes backward from the last frame. The
    // fixed seed gives BM_ReplayDecodeReference the same targets.
    std::uniform_int_distribution<int> target(0, kFrames - 2);
    player.main->gotoAndStop(kFrames - 1);
    for (auto _ : state) {
        const int frame = target(random);
        player.main->gotoAndStop(frame);
        state.PauseTiming();
        player.main->gotoAndStop(kFrames - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BackwardGoto)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ReplayDecodeReference(benchmark::State& state) {
    ReferenceDecoder decoder;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> target(0, kFrames - 2);
    for (auto _ : state) {
        const int frame = target(random);
        decoder.position = decoder.firstTag;
        // Decodes frames 0 to frame inclusive, frame + 1 in all, the same replay a backward goto
        // to that frame needs.
        for (int f = 0; f <= frame; ++f) {
            decoder.frame();
        }
    }
    benchmark::DoNotOptimize(decoder.matrices.data());
}
BENCHMARK(BM_ReplayDecodeReference)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
} // namespace vexel

BENCHMARK_MAIN();
