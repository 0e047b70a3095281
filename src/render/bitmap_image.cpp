// Decoded bitmap pixels and their half-size levels.
#include "render/bitmap_image.h"

#include <atomic>
#include <cstring>
#include <new>

namespace vexel {

namespace {

// A 5-bit value v reads as 0 for 0, else 8v + 7.
uint16_t expand5(uint32_t v) { return static_cast<uint16_t>(v == 0 ? 0 : 8 * v + 7); }

// Splits a packed 32-bit pixel or palette entry by byte into lanes: the lowest byte goes to blue,
// then green, then red, and the highest byte to alpha.
WideColor unpack(uint32_t p) {
    return WideColor{static_cast<uint16_t>(p & 0xFF), static_cast<uint16_t>((p >> 8) & 0xFF),
                     static_cast<uint16_t>((p >> 16) & 0xFF), static_cast<uint16_t>(p >> 24)};
}

} // namespace

// Rounds the bytes a row needs up to a multiple of 4. At width 33, Indexed1 needs 5 bytes and gets
// (33 + 31) >> 3 = 8. At width 5, Indexed4 gets (5 + 7) >> 1 = 6, and 6 & ~3 = 4.
int64_t BitmapImage::strideFor(BitmapFormat format, int32_t width) {
    const int64_t w = width;
    switch (format) {
    case BitmapFormat::Indexed1:
        return ((w + 31) >> 3) & ~int64_t{3};
    case BitmapFormat::Indexed2:
        return ((w + 15) >> 2) & ~int64_t{3};
    case BitmapFormat::Indexed4:
        return ((w + 7) >> 1) & ~int64_t{3};
    case BitmapFormat::Indexed8:
        return (w + 3) & ~int64_t{3};
    case BitmapFormat::Rgb555:
        return (2 * w + 3) & ~int64_t{3};
    case BitmapFormat::Bgra32:
    case BitmapFormat::External32:
        break;
    }
    return 4 * w;
}

BitmapImage::BitmapImage(BitmapFormat format, int32_t width, int32_t height, int64_t stride)
    : m_format(format), m_width(width), m_height(height), m_stride(stride) {}

namespace {
// Running total of the pixel bytes held by every live image. Relaxed order is enough because no
// other data is ordered by this counter.
std::atomic<int64_t> gResidentBytes{0};
} // namespace

// Pairs with the fetch_add in create, so the total drops as soon as an image, or a half-size level
// it owns, is destroyed.
BitmapImage::~BitmapImage() {
    gResidentBytes.fetch_sub(static_cast<int64_t>(m_pixels.size()), std::memory_order_relaxed);
}

int64_t BitmapImage::residentBytes() { return gResidentBytes.load(std::memory_order_relaxed); }

std::unique_ptr<BitmapImage> BitmapImage::create(BitmapFormat format, int32_t width, int32_t height) {
    // The sides are checked before the stride is computed. A stride is then at most 4 * 65535, so
    // stride * height stays far inside int64 when it is compared with the byte cap.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return nullptr;
    }
    const int64_t stride = strideFor(format, width);
    if (stride < 1 || stride * height > kMaxBytes) {
        return nullptr;
    }
    // With nothrow new, a failed allocation of the object gives null instead of throwing.
    std::unique_ptr<BitmapImage> image(new (std::nothrow) BitmapImage(format, width, height, stride));
    if (!image) {
        return nullptr;
    }
    image->m_pixels.resize(static_cast<size_t>(stride * height));
    // The bytes are counted only once the buffer exists, which matches the subtraction in the
    // destructor.
    gResidentBytes.fetch_add(static_cast<int64_t>(image->m_pixels.size()), std::memory_order_relaxed);
    return image;
}

void BitmapImage::setPixel32(int32_t x, int32_t y, uint32_t bgra) {
    // Other formats ignore the call, since their pixels are not 32-bit.
    if (m_format == BitmapFormat::Bgra32 || m_format == BitmapFormat::External32) {
        std::memcpy(row(y) + static_cast<int64_t>(x) * 4, &bgra, 4);
    }
}

WideColor BitmapImage::texel(int32_t x, int32_t y) const {
    const uint8_t* r = row(y);
    auto fromPalette = [this](uint32_t index) {
        return index < m_palette.size() ? unpack(m_palette[index]) : WideColor{};
    };
    switch (m_format) {
    case BitmapFormat::Indexed1:
        // Indexed pixels are packed most significant bits first. In Indexed1, x = 0 reads bit 7 of
        // byte 0 and x = 9 reads bit 6 of byte 1.
        return fromPalette((r[x >> 3] >> (7 - (x & 7))) & 1);
    case BitmapFormat::Indexed2:
        return fromPalette((r[x >> 2] >> (6 - 2 * (x & 3))) & 3);
    case BitmapFormat::Indexed4:
        return fromPalette((r[x >> 1] >> (4 - 4 * (x & 1))) & 15);
    case BitmapFormat::Indexed8:
        return fromPalette(r[x]);
    case BitmapFormat::Rgb555: {
        const uint32_t p = static_cast<uint32_t>(r[2 * x]) | (static_cast<uint32_t>(r[2 * x + 1]) << 8);
        return WideColor{expand5(p & 0x1F), expand5((p >> 5) & 0x1F), expand5((p >> 10) & 0x1F), 255};
    }
    case BitmapFormat::Bgra32:
    case BitmapFormat::External32:
        break;
    }
    uint32_t p;
    std::memcpy(&p, r + static_cast<int64_t>(x) * 4, 4);
    return unpack(p);
}

const BitmapImage* BitmapImage::halfSize() const {
    // m_halfTried also records failures, so an image with no smaller level is not attempted again
    // on every call.
    if (m_halfTried) {
        return m_half.get();
    }
    m_halfTried = true;
    if (m_format == BitmapFormat::External32 || m_width < 2 || m_height < 2 || (m_width & 1) != 0 ||
        (m_height & 1) != 0) {
        return nullptr;
    }
    // Levels are always Bgra32, whatever the source format, so a palette image is expanded to 32
    // bits here.
    m_half = create(BitmapFormat::Bgra32, m_width / 2, m_height / 2);
    if (!m_half) {
        return nullptr;
    }
    m_half->m_hasAlpha = m_hasAlpha;
    for (int32_t y = 0; y < m_height / 2; ++y) {
        for (int32_t x = 0; x < m_width / 2; ++x) {
            const WideColor c[4] = {texel(2 * x, 2 * y), texel(2 * x + 1, 2 * y), texel(2 * x, 2 * y + 1),
                                    texel(2 * x + 1, 2 * y + 1)};
            auto average = [&c](uint16_t WideColor::*lane) {
                // Rounds the mean of four lanes to the nearest value: lanes 10, 11, 11 and 11 sum
                // to 43, adding 2 gives 45, and 45 >> 2 = 11.
                return (static_cast<uint32_t>(c[0].*lane) + c[1].*lane + c[2].*lane + c[3].*lane + 2) >> 2;
            };
            const uint32_t pixel = average(&WideColor::blue) | (average(&WideColor::green) << 8) |
                                   (average(&WideColor::red) << 16) | (average(&WideColor::alpha) << 24);
            m_half->setPixel32(x, y, pixel);
        }
    }
    return m_half.get();
}

const BitmapImage* bitmapImageOf(const CharacterEntry* bitmap) {
    if (bitmap == nullptr || !bitmap->decoded) {
        return nullptr;
    }
    // dynamic_cast gives null when the decoded slot holds something other than a BitmapImage.
    return dynamic_cast<const BitmapImage*>(bitmap->decoded.get());
}

} // namespace vexel
