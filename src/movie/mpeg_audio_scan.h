// MPEG audio frame headers: recognising MP3 data and measuring it.
//
// Used to sniff a loaded sound file and to wrap a whole MP3 file into a one-frame movie.
// Free-format frames (bit-rate index 0) cannot be measured and count as invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vexel {

struct MpegFrameHeader {
    int32_t sampleRate = 0;      // Hz
    int32_t samplesPerFrame = 0; // 384, 576 or 1152
    int32_t frameLength = 0;     // bytes, header included
    int32_t channels = 0;        // 1 or 2
};

// Decodes the 4-byte header at `offset`; nullopt when it is not a valid header or does not fit.
std::optional<MpegFrameHeader> parseMpegFrameHeader(std::span<const uint8_t> data, size_t offset);

// Whether more data may still follow the bytes given.
enum class DataEnd { MoreMayFollow, Final };

// Finds the first offset whose byte 0xFF starts a valid frame header that is followed by another
// valid header, or (with DataEnd::Final) by exactly the end of the data.
std::optional<size_t> findFirstMpegFrame(std::span<const uint8_t> data, DataEnd end);

struct MpegAudioSummary {
    size_t firstFrameOffset = 0;
    MpegFrameHeader firstFrame;
    uint64_t totalSamples = 0; // at the first frame's rate
    uint32_t frameCount = 0;
};

// Sums the samples of the complete frames from the first valid frame on. Bytes that do not start
// a valid header are skipped; the walk stops at a frame whose rate differs from the first one.
// nullopt when the data holds no valid frame.
std::optional<MpegAudioSummary> scanMpegAudio(std::span<const uint8_t> data);

// Sample count at 44100 Hz of `samples` taken at `sampleRate`, rounded, saturated to 32 bits.
uint32_t mpegSamplesAt44100(uint64_t samples, int32_t sampleRate);

} // namespace vexel
