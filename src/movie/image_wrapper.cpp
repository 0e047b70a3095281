#include "movie/image_wrapper.h"

#include <algorithm>

#include "base/fixed_point.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "base/twips.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr uint16_t kBitmapId = 1;
constexpr uint16_t kShapeId = 2;
constexpr uint16_t kDepth = 1;

constexpr uint8_t kFillClippedBitmap = 0x41;
constexpr uint8_t kFillClippedBitmapNonSmoothed = 0x43;

// Old decoders expect a tables block before the image; an empty one keeps them on the right path.
constexpr uint8_t kJpegPrefix[4] = {0xFF, 0xD9, 0xFF, 0xD8};

uint16_t readBigEndian16(std::span<const uint8_t> data, size_t offset) {
    return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

uint32_t readBigEndian32(std::span<const uint8_t> data, size_t offset) {
    return (static_cast<uint32_t>(data[offset]) << 24) | (static_cast<uint32_t>(data[offset + 1]) << 16) |
           (static_cast<uint32_t>(data[offset + 2]) << 8) | data[offset + 3];
}

bool isStartOfFrameMarker(uint8_t marker) {
    // C0..CF are start-of-frame markers except C4 (Huffman tables), C8 (reserved) and CC
    // (arithmetic conditioning).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ImageSize> readJpegSize(std::span<const uint8_t> data) {
    size_t offset = 0;
    while (offset + 1 < data.size()) {
        if (data[offset] != 0xFF) {
            ++offset; // not at a marker: resynchronise on the next 0xFF
            continue;
        }
        uint8_t marker = data[offset + 1];
        if (marker == 0xFF) {
            ++offset; // fill byte
            continue;
        }
        offset += 2;
        // Markers without a length field.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        if (offset + 2 > data.size()) {
            return std::nullopt;
        }
        const uint16_t length = readBigEndian16(data, offset);
        if (length < 2) {
            return std::nullopt;
        }
        if (isStartOfFrameMarker(marker)) {
            // length, precision, height, width
            if (length < 7 || offset + 7 > data.size()) {
                return std::nullopt;
            }
            return ImageSize{readBigEndian16(data, offset + 5), readBigEndian16(data, offset + 3)};
        }
        offset += length;
    }
    return std::nullopt;
}

std::optional<ImageSize> readPngSize(std::span<const uint8_t> data) {
    // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4).
    if (data.size() < 24 || data[12] != 'I' || data[13] != 'H' || data[14] != 'D' || data[15] != 'R') {
        return std::nullopt;
    }
    const uint32_t width = readBigEndian32(data, 16);
    const uint32_t height = readBigEndian32(data, 20);
    const uint32_t largest = 0x7FFFFFFF;
    return ImageSize{static_cast<int32_t>(std::min(width, largest)), static_cast<int32_t>(std::min(height, largest))};
}

std::optional<ImageSize> readGifSize(std::span<const uint8_t> data) {
    // "GIF89a", then the logical screen width and height, little-endian.
    if (data.size() < 10) {
        return std::nullopt;
    }
    return ImageSize{data[6] | (data[7] << 8), data[8] | (data[9] << 8)};
}

// One straight edge along an axis; the delta must fit 17 signed bits.
void writeAxisEdge(MovieWriter& writer, int32_t delta, bool vertical) {
    const int bits = std::max(2, MovieWriter::signedBitsNeeded(delta));
    writer.writeUnsignedBits(1, 1); // edge record
    writer.writeUnsignedBits(1, 1); // straight
    writer.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
    writer.writeUnsignedBits(0, 1); // not a general line
    writer.writeUnsignedBits(vertical ? 1 : 0, 1);
    writer.writeSignedBits(delta, bits);
}

// A side of the rectangle, in pieces short enough for the edge record's 17-bit deltas.
void writeSide(MovieWriter& writer, int32_t length, bool vertical) {
    constexpr int32_t kLongestPiece = 0xFFFF;
    while (length != 0) {
        const int32_t piece = std::clamp(length, -kLongestPiece, kLongestPiece);
        writeAxisEdge(writer, piece, vertical);
        length -= piece;
    }
}

void writeShapeBody(MovieWriter& writer, const Rect& bounds, int32_t contentVersion) {
    writer.writeU16(kShapeId);
    writer.writeRect(bounds);
    // Fill styles: one clipped bitmap fill, one bitmap pixel per pixel (20 twips).
    writer.writeU8(1);
    writer.writeU8(contentVersion >= 8 ? kFillClippedBitmapNonSmoothed : kFillClippedBitmap);
    writer.writeU16(kBitmapId);
    writer.writeMatrix(Matrix::fromFixed(20 * kFixed16One, 0, 0, 20 * kFixed16One, 0, 0));
    writer.writeU8(0); // no line styles
    writer.writeUnsignedBits(1, 4); // fill index bits
    writer.writeUnsignedBits(0, 4); // line index bits
    // Style change: select fill 1 on the right-hand side and move to the origin.
    writer.writeUnsignedBits(0, 1);
    writer.writeUnsignedBits(0x04 | 0x01, 5);
    writer.writeUnsignedBits(1, 5); // move bits
    writer.writeSignedBits(0, 1);
    writer.writeSignedBits(0, 1);
    writer.writeUnsignedBits(1, 1); // fill-1 index
    const int32_t width = bounds.xmax;
    const int32_t height = bounds.ymax;
    writeSide(writer, width, false);
    writeSide(writer, height, true);
    writeSide(writer, -width, false);
    writeSide(writer, -height, true);
    writer.writeUnsignedBits(0, 6); // end record
    writer.flushBits();
}

} // namespace

int32_t maxBitmapDimension(int32_t contentVersion) { return contentVersion >= 10 ? 8192 : 2880; }

uint8_t wrappedMovieVersion(int32_t contentVersion) {
    if (contentVersion < 7) {
        return 6;
    }
    return contentVersion < 8 ? 7 : 8;
}

std::optional<ImageSize> readImageSize(std::span<const uint8_t> image, WrappedImageKind kind) {
    switch (kind) {
    case WrappedImageKind::Jpeg:
        return readJpegSize(image);
    case WrappedImageKind::Png:
        return readPngSize(image);
    case WrappedImageKind::Gif:
        return readGifSize(image);
    }
    return std::nullopt;
}

std::vector<uint8_t> wrapImageAsMovie(std::span<const uint8_t> image, WrappedImageKind kind,
                                      int32_t contentVersion, const ImageWrapOptions& options) {
    const int32_t limit = maxBitmapDimension(contentVersion);
    const ImageSize size = readImageSize(image, kind).value_or(ImageSize{});
    const int32_t width = std::clamp(size.width, 0, limit);
    const int32_t height = std::clamp(size.height, 0, limit);
    const Rect bounds = Rect::fromEdges(0, width * kTwipsPerPixel, 0, height * kTwipsPerPixel);

    MovieWriter writer;
    MovieHeader header;
    header.version = wrappedMovieVersion(contentVersion);
    header.frameRect = bounds;
    header.frameRate = static_cast<uint16_t>(12 << 8); // 12 fps, bytes 00 0C
    header.frameCount = 1;
    writer.beginMovie(header);

    const std::span<const uint8_t> prefix = kind == WrappedImageKind::Jpeg ? std::span<const uint8_t>(kJpegPrefix)
                                                                           : std::span<const uint8_t>();
    if (options.style == ImageWrapStyle::BytecodeLoader) {
        writer.beginTag(tag::FileAttributes);
        writer.writeU32(8);
        writer.endTag();

        writer.beginTag(tag::DefineBitsJpeg4);
        writer.writeU16(kBitmapId);
        writer.writeU32(static_cast<uint32_t>(prefix.size() + image.size())); // no alpha plane follows
        writer.writeU16(static_cast<uint16_t>(std::clamp(saturatingDoubleToInt32(options.deblocking * 256.0), 0, 0xFFFF)));
        writer.writeBytes(prefix);
        writer.writeBytes(image);
        writer.endTag();

        writer.beginTag(tag::BitmapShape);
        writer.writeU16(kBitmapId);
        writer.writeU16(kDepth);
        writer.writeRect(bounds);
        writer.endTag();
    } else {
        writer.beginTag(tag::DefineBitsJpeg2);
        writer.writeU16(kBitmapId);
        writer.writeBytes(prefix);
        writer.writeBytes(image);
        writer.endTag();

        writer.beginTag(tag::DefineShape);
        writeShapeBody(writer, bounds, contentVersion);
        writer.endTag();

        writer.beginTag(tag::PlaceObject2);
        writer.writeU8(0x02); // has character
        writer.writeU16(kDepth);
        writer.writeU16(kShapeId);
        writer.endTag();
    }
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie(MovieCompression::None);
}

} // namespace vexel
