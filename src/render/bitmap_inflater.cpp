// Bounded zlib inflation for bitmap data.
#include "render/bitmap_inflater.h"

#include <algorithm>
#include <climits>

namespace vexel {

BitmapInflater::BitmapInflater(std::span<const uint8_t> input) {
    m_stream.next_in = const_cast<Bytef*>(input.data());
    m_stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
    m_ready = inflateInit(&m_stream) == Z_OK;
    m_finished = !m_ready;
    m_failed = !m_ready;
}

BitmapInflater::~BitmapInflater() {
    if (m_ready) {
        inflateEnd(&m_stream);
    }
}

size_t BitmapInflater::read(std::span<uint8_t> out) {
    size_t written = 0;
    while (!m_finished && written < out.size()) {
        const size_t want = std::min<size_t>(out.size() - written, UINT_MAX);
        m_stream.next_out = out.data() + written;
        m_stream.avail_out = static_cast<uInt>(want);
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        written += want - m_stream.avail_out;
        if (status == Z_STREAM_END) {
            m_finished = true;
        } else if (status == Z_BUF_ERROR && m_stream.avail_out == 0) {
            // The output is full: that is all the caller wanted for now.
            break;
        } else if (status != Z_OK) {
            // Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR, or Z_BUF_ERROR with input exhausted.
            m_finished = true;
            m_failed = true;
        } else if (m_stream.avail_in == 0 && m_stream.avail_out != 0) {
            // Z_OK without filling the output and nothing left to read: truncated.
            m_finished = true;
            m_failed = true;
        }
    }
    return written;
}

} // namespace vexel
