/*
 * Collects bytes in one block from malloc that grows by realloc. reserveFor sizes the first block
 * from an announced length, append copies bytes in and grows the block geometrically when needed,
 * and growTo is the one place where the block is replaced; clear frees it and zeroes both
 * counters.
 */
#include "movie/raw_data_buffer.h"

#include <algorithm>
#include <cstring>

namespace vexel {

void RawDataBuffer::reserveFor(int64_t expectedLength, int32_t movieVersion) {
    if (expectedLength <= 0) {
        return;
    }
    const int64_t clamped = std::min<int64_t>(expectedLength, static_cast<int64_t>(kMaxSize));
    // An expected 1000 bytes reserve 1000 + 200 + 1 = 1201, or 1218 from movie version 9 on.
    size_t wanted = static_cast<size_t>(clamped) + static_cast<size_t>(clamped) / 5 + 1;
    if (movieVersion >= 9) {
        wanted += 17;
    }
    wanted = std::min(wanted, kFirstReservationCap);
    if (wanted > m_capacity) {
        growTo(wanted);
    }
}

bool RawDataBuffer::append(const uint8_t* bytes, size_t count) {
    if (count == 0) {
        return true;
    }
    // Compared by subtraction so m_size + count cannot overflow; m_size never exceeds kMaxSize.
    if (count > kMaxSize - m_size) {
        return false;
    }
    const size_t needed = m_size + count;
    if (needed > m_capacity) {
        // What is needed plus 2049 bytes, and at least half again as much as held, so that
        // many small pushes do not copy the buffer over and over.
        size_t next = std::max(needed + 2049, m_capacity + m_capacity / 2);
        next = std::min(next, kMaxSize);
        if (!growTo(next)) {
            return false;
        }
    }
    std::memcpy(m_data.get() + m_size, bytes, count);
    m_size = needed;
    return true;
}

void RawDataBuffer::clear() {
    m_data.reset();
    m_size = 0;
    m_capacity = 0;
}

bool RawDataBuffer::growTo(size_t capacity) {
    void* grown = std::realloc(m_data.get(), capacity);
    if (grown == nullptr) {
        return false;
    }
    // realloc has already freed or moved the old block, so release comes first to keep reset from
    // freeing it again; on failure the old block stays owned and intact.
    m_data.release();
    m_data.reset(static_cast<uint8_t*>(grown));
    m_capacity = capacity;
    return true;
}

} // namespace vexel
