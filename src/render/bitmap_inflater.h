// BitmapInflater: zlib inflation of the compressed parts of bitmap tags (lossless colour tables
// and pixels, JPEG alpha planes) straight into caller-owned memory. Every read is bounded by the
// bytes asked for, so a small stream can never produce more than the caller allocated; any zlib
// error, a preset dictionary, or the input running out ends the stream for good.
#pragma once

#include <cstdint>
#include <span>

#include <zlib.h>

namespace vexel {

class BitmapInflater {
public:
    explicit BitmapInflater(std::span<const uint8_t> input);
    ~BitmapInflater();
    BitmapInflater(const BitmapInflater&) = delete;
    BitmapInflater& operator=(const BitmapInflater&) = delete;

    // Inflates up to `out.size()` bytes into `out`; returns how many were written. Fewer than
    // asked means the stream ended (cleanly or not).
    size_t read(std::span<uint8_t> out);
    // True once the stream can give no more bytes.
    bool finished() const { return m_finished; }
    // True when it stopped on an error (corrupt or truncated data) rather than a clean end.
    bool failed() const { return m_failed; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_finished = false;
    bool m_failed = false;
};

} // namespace vexel
