// ParsedMovie: movie files taken apart for the assembler's tests.
#include "asm/parsed_movie.h"

#include <zlib.h>

#include "movie/tag_reader.h"

namespace vexel::assembler::testing {

std::vector<uint8_t> bytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The 8-byte header read below must be present: three signature bytes, a version byte and a 32-bit
// total length.
std::optional<std::vector<uint8_t>> uncompressedImage(std::span<const uint8_t> file) {
    if (file.size() < 8) {
        return std::nullopt;
    }
    std::vector<uint8_t> image(file.begin(), file.end());
    // Only a leading 'Z' marks a compressed file; any other file comes back as an unchanged copy
    // for parseMovie to judge.
    if (file[0] != 'Z') {
        return image;
    }
    // Little-endian length from bytes 4 to 7; the top byte is widened first so the 24-bit shift
    // cannot reach an int's sign bit. For example, 20 00 00 00 gives 32.
    uint32_t declared = file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
    // The total must cover the header and stay within 64 << 20 bytes before it sizes the buffer.
    if (declared < 8 || declared > (64u << 20)) {
        return std::nullopt;
    }
    // The copied header carries 'J' where the file had 'Z'; parseMovie takes the signature from
    // the file, so it still reports the 'Z'.
    image.assign(file.begin(), file.begin() + 8);
    image[0] = 'J';
    image.resize(declared);
    uLongf outLength = declared - 8;
    // uncompress sets outLength to the bytes it wrote, so demanding exactly declared - 8 rejects a
    // short stream as well as any zlib error.
    if (uncompress(image.data() + 8, &outLength, file.data() + 8, static_cast<uLong>(file.size() - 8)) !=
            Z_OK ||
        outLength != declared - 8) {
        return std::nullopt;
    }
    return image;
}

std::optional<std::vector<ParsedTag>> parseTags(std::span<const uint8_t> bytes, size_t* trailing) {
    std::vector<ParsedTag> tags;
    TagReader reader(bytes);
    for (;;) {
        int32_t code = reader.readTagHeader(static_cast<int32_t>(bytes.size()));
        if (code < 0) {
            return std::nullopt;
        }
        ParsedTag tag;
        tag.code = code;
        // A first header byte with its low six bits all set marks the long form; 0x7F is one
        // example.
        tag.longHeader = (bytes[reader.tagStart()] & 0x3F) == 0x3F;
        tag.body.assign(bytes.begin() + reader.position(), bytes.begin() + reader.tagEnd());
        reader.setPosition(reader.tagEnd());
        tags.push_back(std::move(tag));
        // The end tag is pushed before the loop stops, so it is always the last entry.
        if (code == 0) {
            break;
        }
    }
    if (trailing) {
        *trailing = bytes.size() - static_cast<size_t>(reader.position());
    }
    return tags;
}

std::optional<ParsedMovie> parseMovie(std::span<const uint8_t> file) {
    auto image = uncompressedImage(file);
    if (!image) {
        return std::nullopt;
    }
    ParsedMovie movie;
    movie.signature.assign(file.begin(), file.begin() + 3);
    movie.version = file[3];
    TagReader reader(*image);
    reader.skip(4);
    movie.declaredLength = reader.readU32();
    movie.frameRect = reader.readRect();
    movie.frameRate = reader.readU16();
    movie.frameCount = reader.readU16();
    // The declared length must equal the image size, which is the inflated size when compressed
    // and the file size otherwise; hasError catches a header cut short.
    if (reader.hasError() || movie.declaredLength != image->size()) {
        return std::nullopt;
    }
    auto tags =
        parseTags(std::span(*image).subspan(static_cast<size_t>(reader.position())), &movie.trailingBytes);
    if (!tags) {
        return std::nullopt;
    }
    movie.tags = std::move(*tags);
    return movie;
}

} // namespace vexel::assembler::testing
