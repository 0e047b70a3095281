// RawDataBuffer: the bytes of a load whose target is a script object (variables or text)
// instead of a clip. It only collects them; the scripting side reads them when the load ends.
//
// The first reservation follows the announced length but is capped, because that length comes
// from the server; growth is computed in size_t and bounded by kMaxSize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace vexel {

class RawDataBuffer {
public:
    static constexpr size_t kFirstReservationCap = size_t{1} << 20;
    static constexpr size_t kMaxSize = 0x20000000;

    // Reserves 1.2 x the expected length + 1 (+ 17 from movie version 9), at most the cap.
    void reserveFor(int64_t expectedLength, int32_t movieVersion);
    // False when the bytes would pass kMaxSize or memory runs out; the buffer is then unchanged.
    bool append(const uint8_t* bytes, size_t count);

    std::span<const uint8_t> bytes() const { return {m_data.get(), m_size}; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    void clear();

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    bool growTo(size_t capacity);

    std::unique_ptr<uint8_t, FreeDeleter> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace vexel
