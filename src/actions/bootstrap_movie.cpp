// Taking the DoAction list out of the embedded class-library movie.
#include "actions/bootstrap_movie.h"

#include <algorithm>

#include <zlib.h>

#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel::actions {
namespace {

// The fixed header: bytes 0 to 2 are the checked signature, byte 3 is not read here, and bytes 4
// to 7 hold the declared length of the whole uncompressed file, header included.
constexpr size_t kHeaderSize = 8;

uint32_t readLength(std::span<const uint8_t> movie) {
    return static_cast<uint32_t>(movie[4]) | static_cast<uint32_t>(movie[5]) << 8 |
           static_cast<uint32_t>(movie[6]) << 16 | static_cast<uint32_t>(movie[7]) << 24;
}

// The uncompressed file (header included), or empty.
std::vector<uint8_t> uncompressedImage(std::span<const uint8_t> movie) {
    if (movie.size() < kHeaderSize || movie[1] != 'V' || movie[2] != 'Q' ||
        (movie[0] != 'J' && movie[0] != 'Z')) {
        return {};
    }
    const uint32_t length = readLength(movie);
    // A length of 8 or less leaves no body; the cap bounds the buffer that is allocated from this
    // number read out of the file.
    if (length <= kHeaderSize || length > kMaxBootstrapLength) {
        return {};
    }
    std::vector<uint8_t> image(length);
    std::copy(movie.begin(), movie.begin() + kHeaderSize, image.begin());
    const std::span<const uint8_t> body = movie.subspan(kHeaderSize);
    if (movie[0] == 'J') {
        // A plain body must be exactly the declared remainder; extra or missing bytes both reject
        // the file.
        if (body.size() != length - kHeaderSize) {
            return {};
        }
        std::copy(body.begin(), body.end(), image.begin() + kHeaderSize);
        return image;
    }
    // zlib inflates into the preallocated body; an error or any result that does not fill it
    // exactly rejects the file.
    uLongf produced = length - kHeaderSize;
    if (uncompress(image.data() + kHeaderSize, &produced, body.data(), static_cast<uLong>(body.size())) !=
            Z_OK ||
        produced != length - kHeaderSize) {
        return {};
    }
    return image;
}

} // namespace

std::vector<uint8_t> bootstrapActions(std::span<const uint8_t> movie) {
    const std::vector<uint8_t> image = uncompressedImage(movie);
    if (image.empty()) {
        return {};
    }
    // The frame header: a rectangle of 5 + 4n bits, then the rate and the frame count.
    const size_t rectBits = 5 + 4 * static_cast<size_t>(image[kHeaderSize] >> 3);
    // Example: a first body byte of 0x78 gives n = 15, a 65-bit rectangle rounded up to 9 bytes,
    // plus the 4 bytes of rate and frame count, so tags begin at 8 + 9 + 4 = 21.
    const size_t firstTag = kHeaderSize + (rectBits + 7) / 8 + 4;
    if (firstTag >= image.size()) {
        return {};
    }
    TagReader reader{std::span<const uint8_t>(image)};
    reader.setPosition(static_cast<int32_t>(firstTag));
    const auto held = static_cast<int32_t>(image.size());
    for (;;) {
        const int32_t code = reader.readTagHeader(held);
        // A code of 0 or less, a read error or a tag reaching past the image ends the search with
        // empty, so a movie with no DoAction tag gives empty.
        if (code <= 0 || reader.hasError() || reader.tagEnd() > held) {
            return {};
        }
        if (code == tag::DoAction) {
            // The bytes from just after the tag header to the tag's end: the action list alone,
            // without the header.
            return std::vector<uint8_t>(image.begin() + reader.position(), image.begin() + reader.tagEnd());
        }
        reader.setPosition(reader.tagEnd());
    }
}

} // namespace vexel::actions
