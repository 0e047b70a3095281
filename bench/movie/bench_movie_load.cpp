// Loading a ~20 MB compressed movie through the Movie stream in 64 KiB chunks, against plain
// zlib inflation of the same body into a preallocated buffer. The ratio of the two is the cost
// of the stream (header checks, chunking, frame scan) over inflation itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <zlib.h>

#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace {

// Each pushData call gets at most this many bytes, and the last call gets the rest. For example,
// 150,000 bytes go in as 65,536, 65,536 and 18,928.
constexpr size_t kChunkSize = 64 * 1024;

// A xorshift step with shifts 13, 17 and 5 that updates state in place and returns it. A zero
// state stays zero, so the movie is built from the nonzero seed 0x12345678 and comes out the same
// on every run.
uint32_t nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Tag bodies that compress about 1.6:1: text made of words from a small vocabulary, mixed with
// runs of low-entropy bytes, so the inflater does real work.
std::vector<uint8_t> makeBody(uint32_t& state, size_t size) {
    static constexpr std::string_view kWords[] = {
        "shape ", "fill ", "line ", "gradient ", "bitmap ", "sprite ", "frame ", "label ", "sound ", "text ",
        "font ",  "edge ", "curve ", "matrix ", "alpha ", "depth ", "clip ", "action ", "button ", "morph "};
    std::vector<uint8_t> body;
    body.reserve(size);
    while (body.size() < size) {
        // About one pick in four (both low bits clear) emits a run of 16 to 63 bytes, each 0 to
        // 63. The other picks emit a word and two digits.
        if ((nextRandom(state) & 3) == 0) {
            const size_t run = 16 + nextRandom(state) % 48;
            for (size_t i = 0; i < run; ++i) {
                body.push_back(static_cast<uint8_t>(nextRandom(state) & 0x3F));
            }
        } else {
            const std::string_view word = kWords[nextRandom(state) % std::size(kWords)];
            body.insert(body.end(), word.begin(), word.end());
            const uint32_t number = nextRandom(state) % 1000;
            // Only the last two decimal digits are written, ones digit first: 347 gives '7' then
            // '4'.
            body.push_back(static_cast<uint8_t>('0' + number % 10));
            body.push_back(static_cast<uint8_t>('0' + number / 10 % 10));
        }
    }
    // The last run or word can pass size, so the body is cut back to exactly size bytes.
    body.resize(size);
    return body;
}

const std::vector<uint8_t>& compressedMovie() {
    // Built on the first call and shared by both benchmarks, so writing and compressing the movie
    // stay out of every timed loop.
    static const std::vector<uint8_t> movie = [] {
        vexel::MovieWriter writer;
        vexel::MovieHeader header;
        header.frameCount = 2000;
        writer.beginMovie(header);
        uint32_t state = 0x12345678;
        size_t written = 0;
        // Generation stops once the uncompressed bodies total at least 31 << 20 = 32,505,856
        // bytes. The last tag may go past that.
        constexpr size_t kTarget = 31u << 20;
        int tagsInFrame = 0;
        while (written < kTarget) {
            // Bodies are 256 to 8,447 bytes, and tag codes are 60 to 79.
            const size_t size = 256 + nextRandom(state) % 8192;
            const std::vector<uint8_t> body = makeBody(state, size);
            writer.writeTag(static_cast<uint16_t>(60 + nextRandom(state) % 20), body);
            written += size;
            // A ShowFrame follows every tenth tag.
            if (++tagsInFrame == 10) {
                writer.writeTag(vexel::tag::ShowFrame, {});
                tagsInFrame = 0;
            }
        }
        // A closing ShowFrame ends a last frame that has fewer than ten tags, then End closes the
        // movie.
        writer.writeTag(vexel::tag::ShowFrame, {});
        writer.writeTag(vexel::tag::End, {});
        return writer.finishMovie(vexel::MovieCompression::Zlib);
    }();
    return movie;
}

// Reads bytes 4 to 7 as a little-endian 32-bit length. It is used as the size of the inflated
// output buffer and as the byte count for throughput. The movie must hold at least 8 bytes.
uint32_t declaredLength(const std::vector<uint8_t>& movie) {
    return static_cast<uint32_t>(movie[4]) | (static_cast<uint32_t>(movie[5]) << 8) |
           (static_cast<uint32_t>(movie[6]) << 16) | (static_cast<uint32_t>(movie[7]) << 24);
}

void BM_MovieLoad(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = compressedMovie();
    for (auto _ : state) {
        vexel::NullMovieClient client;
        vexel::Movie movie(client, vexel::MovieRole::Root);
        // The stream is told the total size before any data arrives.
        movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
        for (size_t offset = 0; offset < bytes.size(); offset += kChunkSize) {
            movie.pushData(bytes.data() + offset, std::min(kChunkSize, bytes.size() - offset));
        }
        movie.endOfData();
        movie.finishLoad(vexel::LoadOutcome::Succeeded, 10);
        // A failed or partial load stops the benchmark with an error rather than timing an
        // incomplete parse.
        if (!movie.loadSucceeded() || movie.framesLoaded() != vexel::Movie::kAllFramesLoaded) {
            state.SkipWithError("movie did not load");
            break;
        }
        benchmark::DoNotOptimize(movie.image().data());
    }
    // Throughput is counted in uncompressed bytes, so both benchmarks report comparable rates.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * declaredLength(bytes));
    state.counters["compressed_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["image_MB"] = static_cast<double>(declaredLength(bytes)) / 1e6;
}

void BM_ZlibInflateReference(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = compressedMovie();
    const uint32_t length = declaredLength(bytes);
    std::vector<uint8_t> output(length);
    for (auto _ : state) {
        z_stream stream{};
        // windowBits 15 expects a zlib-wrapped stream, not raw deflate or gzip.
        inflateInit2(&stream, 15);
        // Skips the 8 bytes ahead of the compressed body. Output also starts at offset 8, so the
        // buffer lines up with the declared length; its first 8 bytes are never written.
        stream.next_in = const_cast<Bytef*>(bytes.data() + 8);
        stream.avail_in = static_cast<uInt>(bytes.size() - 8);
        stream.next_out = output.data() + 8;
        stream.avail_out = length - 8;
        // A single call with all input and all output space. It returns Z_STREAM_END only if the
        // whole stream inflates within length - 8 bytes.
        const int result = inflate(&stream, Z_NO_FLUSH);
        inflateEnd(&stream);
        if (result != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

} // namespace

BENCHMARK(BM_ZlibInflateReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
