// Seed inputs for the Movie stream fuzz target: movies, compressed movies, images and MP3 data,
// each behind the three option bytes that the fuzz function reads first.
#include <algorithm>
#include <string_view>

#include "fuzz_movie_stream.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Byte 0 holds the options, and bytes 1 and 2 hold `seed` high byte first, which fuzzMovieStream
// reads back as (data[1] << 8 | data[2]) + 1, so a seed of 77 becomes bytes 0x00 0x4D and a
// starting chunk seed of 78.
std::vector<uint8_t> withOptions(uint8_t options, uint16_t seed, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> input(body.size() + 3);
    input[0] = options;
    input[1] = static_cast<uint8_t>(seed >> 8);
    input[2] = static_cast<uint8_t>(seed);
    std::copy(body.begin(), body.end(), input.begin() + 3);
    return input;
}

// Builds a version 9 movie of three frames, each with a PlaceObject2, a DoAction and a ShowFrame,
// followed by End, and lets finishMovie apply `compression`.
std::vector<uint8_t> smallMovie(MovieCompression compression, bool attributes) {
    MovieWriter writer;
    MovieHeader header;
    header.version = 9;
    writer.beginMovie(header);
    if (attributes) {
        writer.beginTag(tag::FileAttributes);
        writer.writeU32(0x68);
        writer.endTag();
    }
    for (int frame = 0; frame < 3; ++frame) {
        writer.beginTag(tag::PlaceObject2);
        writer.writeU8(0x06);
        writer.writeU16(1);
        writer.writeU16(static_cast<uint16_t>(frame + 1));
        writer.writeMatrix(Matrix::fromFixed(0x18000, 0x100, -0x100, 0x8000, 200, -40));
        writer.endTag();
        // The long header form is asked for even though the body is short, so the seeds also carry
        // that header layout.
        writer.beginTag(tag::DoAction, TagHeaderForm::Long);
        writer.writeString("frame script");
        writer.endTag();
        writer.writeTag(tag::ShowFrame, {});
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie(compression);
}

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    // The plain seed has the attributes tag and the compressed seed does not, so each form is
    // seeded on its own.
    const std::vector<uint8_t> plain = smallMovie(MovieCompression::None, true);
    const std::vector<uint8_t> compressed = smallMovie(MovieCompression::Zlib, false);
    std::vector<uint8_t> mp3;
    // Three 417-byte frames, each with four fixed leading bytes and 0x42 filler after them.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> frame(417, 0x42);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x00;
        mp3.insert(mp3.end(), frame.begin(), frame.end());
    }
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 0, 9, 0, 0, 0, 7, 8, 6, 0, 0, 0};
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 5, 0, 7, 1, 1, 0x11, 0, 0xFF, 0xD9};
    const std::vector<uint8_t> gif = bytesOf("GIF89a\x10\x00\x08\x00\x00\x00\x00;");
    // Keeps the first half of the compressed movie, so its stream ends partway through.
    std::vector<uint8_t> truncated(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() / 2));

    // 0x10 selects the Level role, 0x08 the client value 10, 0x04 the bytecode loader wrap and
    // 0x01 Whole sound; 0xE0 sets ScriptObject as the target, and because it includes bit 0x40 it
    // also ends the load as Failed, as 0x40 alone does.
    return {
        withOptions(0x00, 1, plain),     withOptions(0x10, 77, plain),     withOptions(0x08, 3, compressed),
        withOptions(0x00, 9, truncated), withOptions(0x01, 5, mp3),        withOptions(0x03, 6, mp3),
        withOptions(0x00, 2, png),       withOptions(0x04, 2, jpeg),       withOptions(0x08, 4, gif),
        withOptions(0xE0, 8, plain),     withOptions(0x40, 1, compressed),
    };
}

} // namespace vexel
