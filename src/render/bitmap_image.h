// BitmapImage: the decoded pixels of a bitmap character as bitmap fills sample them: format,
// size, rows, palette and the has-alpha flag, with half-size levels made on demand for fills
// that shrink the bitmap a lot. Decoders store one in the character's `decoded` slot; pixels are
// premultiplied (32-bit formats and palette entries alike).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/character_entry.h"
#include "render/wide_color.h"

namespace vexel {

enum class BitmapFormat : uint8_t {
    Indexed1 = 0,
    Indexed2 = 1,
    Indexed4 = 2,
    Indexed8 = 3,
    // 16 bits, 5-5-5, red in bits 14-10; alpha 255.
    Rgb555 = 4,
    // 32 bits: blue, green, red, alpha, premultiplied.
    Bgra32 = 5,
    // 32 bits like Bgra32, but the pixels are owned elsewhere (never smoothed or mipmapped).
    External32 = 6,
};

class BitmapImage : public DecodedCharacter {
public:
    static constexpr int32_t kMaxSide = 65535;
    // Buffers above this many bytes are refused.
    static constexpr int64_t kMaxBytes = int64_t{1} << 30;

    // A zero-filled image; null when the size is out of range or memory runs out.
    static std::unique_ptr<BitmapImage> create(BitmapFormat format, int32_t width, int32_t height);
    ~BitmapImage() override;
    // Bytes of pixels held by all bitmap images of the process.
    static int64_t residentBytes();
    // Row stride in bytes for the format: rows padded to 32 bits.
    static int64_t strideFor(BitmapFormat format, int32_t width);

    BitmapFormat format() const { return m_format; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int64_t stride() const { return m_stride; }
    bool hasAlpha() const { return m_hasAlpha; }
    void setHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }

    uint8_t* row(int32_t y) { return m_pixels.data() + y * m_stride; }
    const uint8_t* row(int32_t y) const { return m_pixels.data() + y * m_stride; }
    // Palette entries as 32-bit blue, green, red, alpha (premultiplied); at most 256.
    std::vector<uint32_t>& palette() { return m_palette; }
    const std::vector<uint32_t>& palette() const { return m_palette; }

    // Stores a 32-bit premultiplied pixel (Bgra32 and External32 only).
    void setPixel32(int32_t x, int32_t y, uint32_t bgra);

    // The texel at (x, y), which must lie inside the image. Indices past the palette read as
    // transparent.
    WideColor texel(int32_t x, int32_t y) const;

    // The image at half width and height (2 x 2 box average, 32-bit), made on first use; null
    // when no smaller level exists (odd or unit sizes, external pixels) or memory runs out.
    // Not thread-safe: call while preparing, not while painting.
    const BitmapImage* halfSize() const;

    // Prepared fills sampling these pixels (BitmapPixelLock); locked pixels are never dropped.
    // The count lives apart from the image, so a lock that outlives the image (a cached fill
    // destroyed after its movie was unloaded) still releases safely.
    int32_t pixelLockCount() const { return m_pixelLocks->load(std::memory_order_relaxed); }
    const std::shared_ptr<std::atomic<int32_t>>& pixelLockCounter() const { return m_pixelLocks; }

private:
    BitmapImage(BitmapFormat format, int32_t width, int32_t height, int64_t stride);

    BitmapFormat m_format;
    int32_t m_width;
    int32_t m_height;
    int64_t m_stride;
    bool m_hasAlpha = false;
    std::vector<uint8_t> m_pixels;
    std::vector<uint32_t> m_palette;
    mutable std::unique_ptr<BitmapImage> m_half;
    mutable bool m_halfTried = false;
    std::shared_ptr<std::atomic<int32_t>> m_pixelLocks = std::make_shared<std::atomic<int32_t>>(0);
};

// The decoded image of a bitmap character, or null when it has none.
const BitmapImage* bitmapImageOf(const CharacterEntry* bitmap);

} // namespace vexel
