// BitmapPixelLock: keeps a decoded bitmap's pixels from being dropped while something samples
// them. A prepared bitmap fill holds one for as long as its sampler points at the image; the
// release under memory pressure (bitmap_decoder.h) skips every image with a lock. Copies lock
// again, so a lock can travel inside a copyable sampler record. A lock shares the image's lock
// counter, so releasing it after the image is gone (its movie unloaded) touches nothing freed.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "render/bitmap_image.h"

namespace vexel {

class BitmapPixelLock {
public:
    BitmapPixelLock() = default;
    explicit BitmapPixelLock(const BitmapImage* image)
        : m_image(image), m_counter(image != nullptr ? image->pixelLockCounter() : nullptr) {
        acquire();
    }
    BitmapPixelLock(const BitmapPixelLock& other) : m_image(other.m_image), m_counter(other.m_counter) {
        acquire();
    }
    BitmapPixelLock(BitmapPixelLock&& other) noexcept
        : m_image(std::exchange(other.m_image, nullptr)), m_counter(std::move(other.m_counter)) {}
    BitmapPixelLock& operator=(const BitmapPixelLock& other) {
        if (this != &other) {
            release();
            m_image = other.m_image;
            m_counter = other.m_counter;
            acquire();
        }
        return *this;
    }
    BitmapPixelLock& operator=(BitmapPixelLock&& other) noexcept {
        if (this != &other) {
            release();
            m_image = std::exchange(other.m_image, nullptr);
            m_counter = std::move(other.m_counter);
        }
        return *this;
    }
    ~BitmapPixelLock() { release(); }

    const BitmapImage* image() const { return m_image; }

private:
    void acquire() {
        if (m_counter) {
            m_counter->fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() {
        if (m_counter) {
            m_counter->fetch_sub(1, std::memory_order_relaxed);
            m_counter.reset();
        }
        m_image = nullptr;
    }

    const BitmapImage* m_image = nullptr;
    std::shared_ptr<std::atomic<int32_t>> m_counter;
};

} // namespace vexel
