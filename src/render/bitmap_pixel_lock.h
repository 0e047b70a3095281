// BitmapPixelLock: keeps a decoded bitmap's pixels from being dropped while something samples
// them. A prepared bitmap fill holds one for as long as its sampler points at the image; the
// release under memory pressure (bitmap_decoder.h) skips every image with a lock. Copies lock
// again, so a lock can travel inside a copyable sampler record.
#pragma once

#include "render/bitmap_image.h"

namespace vexel {

class BitmapPixelLock {
public:
    BitmapPixelLock() = default;
    explicit BitmapPixelLock(const BitmapImage* image) : m_image(image) { acquire(); }
    BitmapPixelLock(const BitmapPixelLock& other) : m_image(other.m_image) { acquire(); }
    BitmapPixelLock(BitmapPixelLock&& other) noexcept : m_image(other.m_image) { other.m_image = nullptr; }
    BitmapPixelLock& operator=(const BitmapPixelLock& other) {
        if (this != &other) {
            release();
            m_image = other.m_image;
            acquire();
        }
        return *this;
    }
    BitmapPixelLock& operator=(BitmapPixelLock&& other) noexcept {
        if (this != &other) {
            release();
            m_image = other.m_image;
            other.m_image = nullptr;
        }
        return *this;
    }
    ~BitmapPixelLock() { release(); }

    const BitmapImage* image() const { return m_image; }

private:
    void acquire() {
        if (m_image != nullptr) {
            m_image->pixelLocks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() {
        if (m_image != nullptr) {
            m_image->pixelLocks.fetch_sub(1, std::memory_order_relaxed);
            m_image = nullptr;
        }
    }

    const BitmapImage* m_image = nullptr;
};

} // namespace vexel
