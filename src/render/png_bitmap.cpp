// PNG decoding through libpng. Errors longjmp back to the setjmp of the C-style step functions
// below, which hold no C++ objects with destructors.
#include "render/png_bitmap.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace vexel {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readData(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) {
        png_error(png, "data ends early");
    }
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

void warning(png_structp, png_const_charp) {}

// Errors jump back to the step that called libpng, without printing.
[[noreturn]] void error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// The header and the transforms to 8-bit blue, green, red, alpha. False on a libpng error.
bool readHeader(png_structp png, png_infop info, int64_t chunkLimit, int32_t sideLimit, int* passes) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, static_cast<png_uint_32>(sideLimit), static_cast<png_uint_32>(sideLimit));
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(chunkLimit));
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (depth == 16) {
        png_set_strip_16(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool readRows(png_structp png, png_bytepp rows, png_uint_32 count) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_rows(png, rows, nullptr, count);
    return true;
}

struct ReadGuard {
    png_structp png;
    png_infop info;
    ~ReadGuard() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// gAMA: t[i] = 255 x (i / 255)^(1 / (g / 100000 x 2.2)), truncated; a gamma of 0 is ignored.
// (Scaling by i / 255 keeps white white at the neutral gamma.)
void applyGamma(BitmapImage& image, png_fixed_point gamma) {
    if (gamma <= 0) {
        return;
    }
    const double exponent = 1.0 / (static_cast<double>(gamma) / 100000.0 * 2.2);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        table[i] =
            static_cast<uint8_t>(std::clamp(std::trunc(255.0 * std::pow(i / 255.0, exponent)), 0.0, 255.0));
    }
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
    }
}

// channel x (alpha + 1) >> 8: opaque pixels keep their colour, transparent ones become 0.
bool premultiply(BitmapImage& image) {
    bool anyTransparent = false;
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t* p = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x, p += 4) {
            const uint32_t alpha = p[3];
            if (alpha == 255) {
                continue;
            }
            anyTransparent = true;
            const uint32_t scale = alpha == 0 ? 0 : alpha + 1;
            p[0] = static_cast<uint8_t>((p[0] * scale) >> 8);
            p[1] = static_cast<uint8_t>((p[1] * scale) >> 8);
            p[2] = static_cast<uint8_t>((p[2] * scale) >> 8);
        }
    }
    return anyTransparent;
}

} // namespace

bool isPngData(std::span<const uint8_t> data) {
    return data.size() >= sizeof(kSignature) && std::memcmp(data.data(), kSignature, sizeof(kSignature)) == 0;
}

std::unique_ptr<BitmapImage> decodePngImage(std::span<const uint8_t> data, const BitmapDecodeLimits& limits) {
    if (!isPngData(data)) {
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error, warning);
    if (png == nullptr) {
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    ReadGuard guard{png, info};
    if (info == nullptr) {
        return nullptr;
    }
    MemoryReader reader{data.data(), data.size(), 0};
    png_set_read_fn(png, &reader, readData);
    int passes = 1;
    // Ancillary chunks are not used: the largest one read stays small whatever the image size.
    const int64_t chunkLimit = std::min<int64_t>(limits.maxBytes, int64_t{8} << 20);
    if (!readHeader(png, info, chunkLimit, limits.maxSide, &passes)) {
        return nullptr;
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!limits.allows(width, height) || png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        return nullptr;
    }
    std::unique_ptr<BitmapImage> image =
        BitmapImage::create(BitmapFormat::Bgra32, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!image) {
        return nullptr;
    }
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image->row(static_cast<int32_t>(y));
    }
    // Row by row, so that a break in the data keeps every row read before it.
    for (int pass = 0; pass < passes; ++pass) {
        bool ok = true;
        for (png_uint_32 y = 0; y < height && ok; ++y) {
            ok = readRows(png, &rows[y], 1);
        }
        if (!ok) {
            break;
        }
    }
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
        applyGamma(*image, gamma);
    }
    image->setHasAlpha(premultiply(*image));
    return image;
}

} // namespace vexel
