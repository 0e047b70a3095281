// GIF decoding through giflib's record interface (never DGifSlurp, which reads every frame).
#include "render/gif_bitmap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace vexel {

namespace {

// Input state handed to giflib through UserData. position only grows, up to size.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

int readData(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // A negative length is treated as 0. Near the end of the data fewer bytes than asked are
    // copied, and the short count is returned to giflib.
    const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), reader->size - reader->position);
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

// Closes the giflib handle on every return path after DGifOpen succeeds.
struct GifGuard {
    GifFileType* gif;
    ~GifGuard() {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The transparent index of a graphic control extension (-1: none).
int transparentIndex(const GifByteType* extension) {
    // Byte 0 is the block length (4 for a graphic control block), bit 0 of byte 1 is the
    // transparency flag, and byte 4 is the transparent colour index.
    if (extension == nullptr || extension[0] < 4 || (extension[1] & 0x01) == 0) {
        return -1;
    }
    return extension[4];
}

// Interlaced images store rows in four passes: every 8th from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1.
std::vector<int32_t> rowOrder(int32_t height, bool interlaced) {
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) {
            order.push_back(y);
        }
        return order;
    }
    constexpr int32_t kStart[4] = {0, 4, 2, 1};
    constexpr int32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) {
            order.push_back(y);
        }
    }
    return order;
}

} // namespace

bool isGifData(std::span<const uint8_t> data) {
    // Only the two GIF signatures are accepted.
    return data.size() >= 6 &&
           (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<BitmapImage> decodeGifImage(std::span<const uint8_t> data, const BitmapDecodeLimits& limits) {
    if (!isGifData(data)) {
        return nullptr;
    }
    MemoryReader reader{data.data(), data.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readData, &error);
    if (gif == nullptr) {
        return nullptr;
    }
    GifGuard guard{gif};
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        // Reaching the end of the stream before any image descriptor means there is nothing to
        // decode.
        if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) {
            return nullptr;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
                return nullptr;
            }
            // Only the graphic control block read last before the image sets its transparency.
            if (code == GRAPHICS_EXT_FUNC_CODE) {
                transparent = transparentIndex(block);
            }
            // All remaining sub-blocks of the extension must be drained before the next record can
            // be read.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    return nullptr;
                }
            }
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) {
            break;
        }
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
        return nullptr;
    }
    const GifImageDesc& desc = gif->Image;
    // The image itself is checked first, and then again below with the logical screen around it.
    if (!limits.allows(desc.Width, desc.Height, 1)) {
        return nullptr;
    }
    // The bitmap covers the logical screen; a screen that cannot hold the image at its offset is
    // widened to do so.
    const int64_t width = std::max<int64_t>(gif->SWidth, int64_t{desc.Left} + desc.Width);
    const int64_t height = std::max<int64_t>(gif->SHeight, int64_t{desc.Top} + desc.Height);
    if (!limits.allows(width, height)) {
        return nullptr;
    }
    std::unique_ptr<BitmapImage> image =
        BitmapImage::create(BitmapFormat::Bgra32, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!image) {
        return nullptr;
    }
    // The image's local colour map takes precedence over the global one.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    // Without any colour map, every index is opaque black.
    std::vector<uint32_t> colors(256, 0xFF000000u);
    int mapSize = 0;
    if (map != nullptr && map->Colors != nullptr && map->ColorCount > 0) {
        mapSize = std::min(map->ColorCount, 256);
        for (int i = 0; i < mapSize; ++i) {
            const GifColorType& c = map->Colors[i];
            colors[static_cast<size_t>(i)] =
                c.Blue | (c.Green << 8) | (static_cast<uint32_t>(c.Red) << 16) | 0xFF000000u;
        }
        // Indices beyond a short map reuse its last colour.
        for (int i = mapSize; i < 256; ++i) {
            colors[static_cast<size_t>(i)] = colors[static_cast<size_t>(mapSize - 1)];
        }
    }
    if (transparent >= 0) {
        // The transparent index becomes all-zero, which is transparent in premultiplied BGRA. A
        // byte index always fits the 256 entries.
        colors[static_cast<size_t>(transparent)] = 0;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    // Lines arrive in decoding order, and rowOrder() maps each one to the bitmap row it belongs
    // to.
    for (int32_t y : rowOrder(desc.Height, desc.Interlace)) {
        if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) {
            break; // damaged data: the rows decoded so far stay
        }
        // The image is written at its offset inside the logical screen, which the widening above
        // keeps in bounds.
        uint32_t* out = reinterpret_cast<uint32_t*>(image->row(desc.Top + y)) + desc.Left;
        for (int32_t x = 0; x < desc.Width; ++x) {
            out[x] = colors[line[static_cast<size_t>(x)]];
        }
    }
    // The bitmap is marked as having alpha when a transparent index exists or the screen is wider
    // or taller than the image.
    image->setHasAlpha(transparent >= 0 || width > desc.Width || height > desc.Height);
    return image;
}

} // namespace vexel
