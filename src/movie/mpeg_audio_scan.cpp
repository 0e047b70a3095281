/*
 * Decodes 4-byte MPEG audio frame headers and walks chains of them. parseMpegFrameHeader turns one
 * header into sample rate, channel count, samples per frame and frame length in bytes;
 * findFirstMpegFrame accepts a candidate only when another header, or the end of final data, lies
 * exactly one frame length further on; scanMpegAudio starts at that offset and hops frame by
 * frame, summing samples; mpegSamplesAt44100 rescales that sum to 44100 Hz. The functions keep no
 * state between calls.
 */
#include "movie/mpeg_audio_scan.h"

#include <limits>

namespace vexel {
namespace {

// Bit rates in kbit/s by [table][index]; tables: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I,
// then MPEG-2/2.5 layers II and III.
constexpr int32_t kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Indexed by the two rate bits; MPEG-2 halves and MPEG-2.5 quarters these below, so index 1 gives
// 48000, 24000 or 12000 Hz.
constexpr int32_t kMpeg1SampleRates[3] = {44100, 48000, 32000};

} // namespace

std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const uint8_t> data, size_t offset) {
    // Written as a subtraction so that an offset near the top of size_t cannot wrap offset + 4;
    // findFirstMpegFrame relies on this when it probes offset + frameLength beyond the data.
    if (offset > data.size() || data.size() - offset < 4) {
        return std::nullopt;
    }
    const uint8_t* p = data.data() + offset;
    // The first 11 bits must all be set (frame sync).
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layerBits = (p[1] >> 1) & 3; // 1: III, 2: II, 3: I
    const int bitRateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    const int channelMode = p[3] >> 6;
    // Index 0 (free format) and 15 would read a zero bit rate from the table, so they are rejected
    // together with the reserved version, layer and rate codes.
    if (version == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) {
        return std::nullopt;
    }
    // The layer bits run backwards: 3, 2, 1 mean layers I, II, III.
    const int layer = 4 - layerBits; // 1, 2 or 3
    const bool mpeg1 = version == 3;
    int table = 0;
    if (mpeg1) {
        table = layer - 1;
    } else {
        // MPEG-2 and 2.5 share tables: table 3 for layer I, table 4 for layers II and III.
        table = layer == 1 ? 3 : 4;
    }
    const int64_t bitRate = static_cast<int64_t>(kBitRates[table][bitRateIndex]) * 1000;
    int32_t sampleRate = kMpeg1SampleRates[rateIndex];
    if (version == 2) {
        sampleRate /= 2;
    } else if (version == 0) {
        sampleRate /= 4;
    }

    MpegFrameHeader header;
    header.sampleRate = sampleRate;
    header.channels = channelMode == 3 ? 1 : 2;
    if (layer == 1) {
        header.samplesPerFrame = 384;
        header.frameLength = static_cast<int32_t>((12 * bitRate / sampleRate + padding) * 4);
    } else if (layer == 2 || mpeg1) {
        header.samplesPerFrame = 1152;
        header.frameLength = static_cast<int32_t>(144 * bitRate / sampleRate + padding);
    } else {
        header.samplesPerFrame = 576;
        header.frameLength = static_cast<int32_t>(72 * bitRate / sampleRate + padding);
    }
    // With this guard every accepted frame spans at least its own header, so callers that step by
    // frameLength always move forward.
    if (header.frameLength < 4) {
        return std::nullopt;
    }
    return header;
}

std::optional<size_t> findFirstMpegFrame(std::span<const uint8_t> data, DataEnd end) {
    // A header alone can match by chance, so every 0xFF byte is tried and a match counts only when
    // confirmed one frame later.
    for (size_t offset = 0; offset + 4 <= data.size(); ++offset) {
        if (data[offset] != 0xFF) {
            continue;
        }
        const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(data, offset);
        if (!header) {
            continue;
        }
        const size_t next = offset + static_cast<size_t>(header->frameLength);
        // With final data a frame ending exactly at the end also counts, so a file of a single
        // frame is found; with more data to come such a frame waits for its successor.
        if (end == DataEnd::Final && next == data.size()) {
            return offset;
        }
        // next may lie past the data; parseMpegFrameHeader then returns nullopt instead of reading
        // out of bounds.
        if (parseMpegFrameHeader(data, next)) {
            return offset;
        }
    }
    return std::nullopt;
}

std::optional<MpegAudioSummary> scanMpegAudio(std::span<const uint8_t> data) {
    const std::optional<size_t> first = findFirstMpegFrame(data, DataEnd::Final);
    if (!first) {
        return std::nullopt;
    }
    MpegAudioSummary summary;
    summary.firstFrameOffset = *first;
    // findFirstMpegFrame returns only offsets whose header parsed, so this optional holds a value.
    summary.firstFrame = *parseMpegFrameHeader(data, *first);

    size_t offset = *first;
    while (offset + 4 <= data.size()) {
        const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(data, offset);
        // Bytes between frames that do not form a header are stepped over one at a time until the
        // next header.
        if (!header) {
            ++offset;
            continue;
        }
        // Samples are summed at the first frame's rate, so a rate change ends the count.
        if (header->sampleRate != summary.firstFrame.sampleRate) {
            break;
        }
        const size_t frameEnd = offset + static_cast<size_t>(header->frameLength);
        // A truncated last frame is not counted.
        if (frameEnd > data.size()) {
            break;
        }
        summary.totalSamples += static_cast<uint64_t>(header->samplesPerFrame);
        ++summary.frameCount;
        offset = frameEnd;
    }
    return summary;
}

uint32_t mpegSamplesAt44100(uint64_t samples, int32_t sampleRate) {
    // A zero or negative rate, such as a default header's, gives 0 instead of dividing by zero.
    if (sampleRate <= 0) {
        return 0;
    }
    // Adding rate / 2 rounds to nearest: 1152 samples at 22050 Hz give (1152 * 44100 + 11025) /
    // 22050 = 2304.
    const uint64_t rate = static_cast<uint64_t>(sampleRate);
    // samples stays far below 2^64 / 44100 for any input that fits in memory (at most 1152
    // samples per 4 bytes of data).
    const uint64_t converted = (samples * 44100 + rate / 2) / rate;
    // Counts beyond 32 bits saturate instead of wrapping.
    if (converted > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(converted);
}

} // namespace vexel
