// MovieBlocks: block tags found in a movie file.
#include "vexel-asm/movie_blocks.h"

#include <cstring>

#include <zlib.h>

#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel::assembler {
namespace {

// Movies larger than this are not inflated.
constexpr uint32_t kMaxImageBytes = 0x20000000;

} // namespace

bool looksLikeMovie(std::span<const uint8_t> bytes) {
    // The 8-byte minimum ensures the length field can be read. Byte 0 'Z' marks a zlib-compressed
    // body and 'J' an uncompressed one.
    return bytes.size() >= 8 && (bytes[0] == 'J' || bytes[0] == 'Z') && bytes[1] == 'V' && bytes[2] == 'Q';
}

std::optional<std::vector<MovieBlock>> findMovieBlocks(std::span<const uint8_t> file, std::string& error) {
    if (!looksLikeMovie(file)) {
        error = "not a movie";
        return std::nullopt;
    }
    // For an uncompressed movie, the image is the whole file as given.
    std::vector<uint8_t> image(file.begin(), file.end());
    if (file[0] == 'Z') {
        // Bytes 4 to 7 hold the full uncompressed length, header included, little-endian. Example:
        // 08 01 00 00 declares 264 bytes, 256 of them body.
        const uint32_t declared =
            file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<uint32_t>(file[7]) << 24);
        if (declared < 8 || declared > kMaxImageBytes) {
            error = "the declared length is out of range";
            return std::nullopt;
        }
        // The 8-byte header is kept and the body inflates after it. length starts as the room left
        // and comes back as the bytes written, so a shorter body shrinks the image.
        image.assign(file.begin(), file.begin() + 8);
        image.resize(declared);
        uLongf length = declared - 8;
        if (uncompress(image.data() + 8, &length, file.data() + 8, static_cast<uLong>(file.size() - 8)) !=
            Z_OK) {
            error = "the compressed body does not inflate";
            return std::nullopt;
        }
        image.resize(8 + length);
    }
    if (image.size() < 9) {
        error = "the movie header is cut short";
        return std::nullopt;
    }
    // The frame rectangle: 5 bits of field width, then four fields; then rate and frame count.
    const size_t rectBits = 5 + 4 * static_cast<size_t>(image[8] >> 3);
    const size_t firstTag = 8 + (rectBits + 7) / 8 + 4;
    if (firstTag > image.size()) {
        error = "the movie header is cut short";
        return std::nullopt;
    }
    std::vector<MovieBlock> blocks;
    TagReader reader(image);
    reader.setPosition(static_cast<int32_t>(firstTag));
    while (reader.position() < static_cast<int32_t>(image.size())) {
        // Tag headers are read within the image end. A negative code marks a broken header, and
        // code 0 ends the tag list.
        const int32_t code = reader.readTagHeader(static_cast<int32_t>(image.size()));
        if (code < 0) {
            error = "a tag header at offset " + std::to_string(reader.position()) + " is broken";
            return std::nullopt;
        }
        if (code == 0) {
            break;
        }
        // start and end bound the tag body, after its header.
        const auto start = static_cast<size_t>(reader.position());
        const auto end = static_cast<size_t>(reader.tagEnd());
        if (code == tag::BytecodeBlock || code == tag::NamedBytecodeBlock) {
            MovieBlock block;
            block.tagCode = static_cast<uint16_t>(code);
            size_t at = start;
            if (code == tag::NamedBytecodeBlock) {
                // A tag 82 body is 4 bytes of little-endian flags, then a zero-terminated name,
                // then the block bytes. A body too short to hold the flags counts as having no
                // name.
                const void* zero =
                    end - start >= 4 ? std::memchr(image.data() + start + 4, 0, end - start - 4) : nullptr;
                if (!zero) {
                    error = "a tag 82 at offset " + std::to_string(start) + " has no name";
                    return std::nullopt;
                }
                block.flags = image[start] | (image[start + 1] << 8) | (image[start + 2] << 16) |
                              (static_cast<uint32_t>(image[start + 3]) << 24);
                const auto* nameStart = reinterpret_cast<const char*>(image.data() + start + 4);
                block.name.assign(nameStart, static_cast<const char*>(zero));
                // The block bytes start just past the name's zero byte.
                at = static_cast<size_t>(static_cast<const uint8_t*>(zero) - image.data()) + 1;
            }
            block.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                               image.begin() + static_cast<std::ptrdiff_t>(end));
            blocks.push_back(std::move(block));
        }
        // Jumping to tagEnd moves past every tag, whether it was kept or not.
        reader.setPosition(reader.tagEnd());
    }
    return blocks;
}

} // namespace vexel::assembler
