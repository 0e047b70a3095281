// Lossless bitmaps: header, colour table, rows, and the byte reordering into BitmapImage form.
#include "render/lossless_bitmap.h"

#include <algorithm>
#include <vector>

#include "movie/tag_table.h"
#include "render/bitmap_inflater.h"

namespace vexel {

namespace {

uint32_t packBgra(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return blue | (green << 8) | (red << 16) | (alpha << 24);
}

// Reads the colour table: 3 bytes (red, green, blue) per entry, or 4 with alpha. Colours of
// the alpha form are premultiplied; a channel above its alpha is clamped to it so that
// compositing stays in range. False when the stream holds fewer entries than declared.
bool readColorTable(BitmapInflater& inflater, int32_t entries, bool withAlpha, BitmapImage& image) {
    const size_t entryBytes = withAlpha ? 4 : 3;
    std::vector<uint8_t> table(static_cast<size_t>(entries) * entryBytes);
    if (inflater.read(table) != table.size()) {
        return false;
    }
    bool anyTransparent = false;
    std::vector<uint32_t>& palette = image.palette();
    palette.resize(static_cast<size_t>(entries));
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.data() + static_cast<size_t>(i) * entryBytes;
        const uint32_t alpha = withAlpha ? e[3] : 255;
        anyTransparent = anyTransparent || alpha < 255;
        palette[static_cast<size_t>(i)] =
            packBgra(std::min<uint32_t>(e[2], alpha), std::min<uint32_t>(e[1], alpha),
                     std::min<uint32_t>(e[0], alpha), alpha);
    }
    image.setHasAlpha(anyTransparent);
    return true;
}

// File pixels of format 5 are (alpha or padding, red, green, blue); the image wants (blue, green,
// red, alpha). The padding byte of tag 20 becomes an opaque alpha.
void reorderRgb32(BitmapImage& image, bool withAlpha) {
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4) {
            const uint8_t alpha = withAlpha ? p[0] : 255;
            const uint8_t red = std::min(p[1], alpha);
            const uint8_t green = std::min(p[2], alpha);
            const uint8_t blue = std::min(p[3], alpha);
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = alpha;
        }
    }
}

// The file stores 15-bit pixels most significant byte first; the image little-endian.
void reorderRgb15(BitmapImage& image) {
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 2) {
            std::swap(p[0], p[1]);
        }
    }
}

} // namespace

std::unique_ptr<BitmapImage> decodeLosslessBitmap(uint16_t code, std::span<const uint8_t> body,
                                                  const BitmapDecodeLimits& limits) {
    // id (2), format (1), width (2), height (2), and for format 3 the table size (1).
    if (body.size() < 7) {
        return nullptr;
    }
    const uint8_t format = body[2];
    const int32_t width = body[3] | (body[4] << 8);
    const int32_t height = body[5] | (body[6] << 8);
    size_t offset = 7;
    BitmapFormat imageFormat;
    switch (format) {
    case kLosslessIndexed8:
        imageFormat = BitmapFormat::Indexed8;
        break;
    case kLosslessRgb15:
        imageFormat = BitmapFormat::Rgb555;
        break;
    case kLosslessRgb32:
        imageFormat = BitmapFormat::Bgra32;
        break;
    default:
        return nullptr;
    }
    int32_t tableEntries = 0;
    if (format == kLosslessIndexed8) {
        if (body.size() < 8) {
            return nullptr;
        }
        tableEntries = body[7] + 1;
        offset = 8;
    }
    const int64_t stride = BitmapImage::strideFor(imageFormat, width);
    if (width < 1 || height < 1 || width > limits.maxSide || height > limits.maxSide ||
        stride * height > limits.maxBytes) {
        return nullptr;
    }
    std::unique_ptr<BitmapImage> image = BitmapImage::create(imageFormat, width, height);
    if (!image) {
        return nullptr;
    }
    const bool withAlpha = code == tag::DefineBitsLossless2;
    BitmapInflater inflater(body.subspan(offset));
    if (format == kLosslessIndexed8 && !readColorTable(inflater, tableEntries, withAlpha, *image)) {
        return nullptr;
    }
    // Rows are padded to 32 bits in the file as in the image, so they inflate in one piece.
    inflater.read(std::span<uint8_t>(image->row(0), static_cast<size_t>(stride * height)));
    if (format == kLosslessRgb32) {
        reorderRgb32(*image, withAlpha);
        image->setHasAlpha(withAlpha);
    } else if (format == kLosslessRgb15) {
        reorderRgb15(*image);
    }
    return image;
}

} // namespace vexel
