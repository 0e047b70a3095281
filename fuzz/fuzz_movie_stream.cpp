// Fuzz target for the Movie byte stream: arbitrary bytes through pushData in chunk sizes taken
// from the input, then endOfData and finishLoad, then a walk over every tag header of the image.
#include <cstddef>
#include <cstdint>

#include "fuzz_movie_stream.h"
#include "movie/movie.h"
#include "movie/tag_reader.h"

namespace vexel {

void fuzzMovieStream(const uint8_t* data, size_t size) {
    if (size < 3) {
        return;
    }
    // Byte 0 chooses the load's options, bytes 1 and 2 seed the chunk sizes.
    const uint8_t options = data[0];
    uint32_t seed = (static_cast<uint32_t>(data[1]) << 8 | data[2]) + 1;
    data += 3;
    size -= 3;

    NullMovieClient client((options & 0x08) != 0 ? 10 : 7);
    const MovieRole role = (options & 0x10) != 0 ? MovieRole::Level : MovieRole::Root;
    Movie movie(client, role, role == MovieRole::Root ? 0 : 1);
    LoadRequest request;
    request.sound = static_cast<SoundRequest>(options & 0x03) == SoundRequest::Streaming ? SoundRequest::Streaming
                    : (options & 0x03) == 1                                           ? SoundRequest::Whole
                                                                                      : SoundRequest::None;
    request.imageWrap.style = (options & 0x04) != 0 ? ImageWrapStyle::BytecodeLoader : ImageWrapStyle::ClipMovie;
    request.target = (options & 0xE0) == 0xE0 ? LoadTarget::ScriptObject : LoadTarget::Clip;
    movie.setLoadRequest(request);
    // Keep allocations small so the fuzzer explores instead of zero-filling huge images.
    movie.setLengthLimit(1 << 22);
    movie.setExpectedLength(static_cast<int64_t>(size));

    size_t offset = 0;
    while (offset < size) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // Mostly small chunks, sometimes large ones.
        const size_t limit = (seed & 0x80000000u) != 0 ? 4096 : 16;
        const size_t chunk = 1 + (seed >> 3) % limit;
        const size_t count = chunk < size - offset ? chunk : size - offset;
        movie.pushData(data + offset, count);
        offset += count;
    }
    movie.endOfData();
    movie.finishLoad((options & 0x40) != 0 ? LoadOutcome::Failed : LoadOutcome::Succeeded, 10);

    const std::span<const uint8_t> image = movie.image();
    if (image.empty() || !movie.isHeaderParsed()) {
        return;
    }
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie.firstTagOffset());
    int32_t previous = -1;
    while (true) {
        const int32_t code = reader.readTagHeader(static_cast<int32_t>(image.size()));
        if (code < 0) {
            break;
        }
        // Every tag moves the position forward; anything else would loop forever.
        if (reader.tagEnd() <= previous || reader.tagEnd() > static_cast<int32_t>(image.size())) {
            __builtin_trap();
        }
        previous = reader.tagEnd();
        TagReader body = reader.tagBodyReader();
        body.readRect();
        body.readMatrix();
        body.readString();
        reader.setPosition(reader.tagEnd());
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kMaxInput = 1 << 20;
    if (size <= kMaxInput) {
        vexel::fuzzMovieStream(data, size);
    }
    return 0;
}
