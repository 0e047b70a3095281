/*
 * Builds in-memory movies that carry a scanned MP3 file, using the MPEG scan for frame offsets and
 * sample counts and MovieWriter for the bytes. wrapMp3AsMovie puts the file, from its first valid
 * frame on, into one sound-definition tag on a single frame. wrapMp3AsStreamingMovie groups
 * consecutive MPEG frames into blocks of about one movie frame of sound and writes a stream head,
 * then one stream block and one ShowFrame per block. Both return nullopt when no frame is found,
 * and an empty vector when finishMovie fails.
 */
#include "movie/sound_wrapper.h"

#include <algorithm>

#include "base/rect.h"
#include "movie/image_wrapper.h"
#include "movie/movie_writer.h"
#include "movie/mpeg_audio_scan.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr uint16_t kSoundId = 1;
// Sound format byte: MP3 (2) in bits 4-7, 44 kHz (3) in bits 2-3, 16-bit, stereo.
constexpr uint8_t kMp3Format = (2 << 4) | (3 << 2) | 0x02 | 0x01;
// The rate, size and channel bits of kMp3Format without the codec nibble; used as the stream
// head's playback format.
constexpr uint8_t kPcm44kStereo = (3 << 2) | 0x02 | 0x01;
constexpr int32_t kWrappedFrameRate = 12;

// A 1 x 1 pixel stage at 12 frames a second; only the version and frame count differ between
// calls.
MovieHeader wrappedSoundHeader(int32_t contentVersion, uint16_t frameCount) {
    MovieHeader header;
    header.version = wrappedMovieVersion(contentVersion);
    header.frameRect = Rect::fromEdges(0, 20, 0, 20); // 1 x 1 pixel
    header.frameRate = static_cast<uint16_t>(kWrappedFrameRate << 8);
    header.frameCount = frameCount;
    return header;
}

} // namespace

std::optional<std::vector<uint8_t>> wrapMp3AsMovie(std::span<const uint8_t> data, int32_t contentVersion) {
    const std::optional<MpegAudioSummary> summary = scanMpegAudio(data);
    if (!summary) {
        return std::nullopt;
    }
    MovieWriter writer;
    writer.beginMovie(wrappedSoundHeader(contentVersion, 1));
    writer.beginTag(tag::WrappedSound);
    writer.writeU16(kSoundId);
    writer.writeU8(kMp3Format);
    // The declared sample count is rescaled to 44100 Hz to match the 44 kHz bits of the format
    // byte; 100 frames of 1152 samples at 22050 Hz declare 230400.
    writer.writeU32(mpegSamplesAt44100(summary->totalSamples, summary->firstFrame.sampleRate));
    writer.writeU16(0); // seek samples
    // Bytes before the first valid frame are dropped; everything after it is kept, including data
    // the scan stepped over.
    writer.writeBytes(data.subspan(summary->firstFrameOffset));
    writer.endTag();
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    return writer.finishMovie(MovieCompression::None);
}

std::optional<std::vector<uint8_t>> wrapMp3AsStreamingMovie(std::span<const uint8_t> data, int32_t contentVersion) {
    const std::optional<MpegAudioSummary> summary = scanMpegAudio(data);
    if (!summary) {
        return std::nullopt;
    }
    const int32_t rate = summary->firstFrame.sampleRate;
    // Samples per movie frame, rounded: 44100 Hz gives (44100 + 6) / 12 = 3675; the max keeps the
    // target at 1 or more.
    const int32_t samplesPerMovieFrame = std::max(1, (rate + kWrappedFrameRate / 2) / kWrappedFrameRate);

    // Cut the frames into blocks of about one movie frame of sound each.
    struct Block {
        size_t begin;
        size_t end;
        int32_t samples;
    };
    std::vector<Block> blocks;
    Block current{summary->firstFrameOffset, summary->firstFrameOffset, 0};
    size_t offset = summary->firstFrameOffset;
    // Unlike scanMpegAudio this walk stops at the first position that is not a frame of the same
    // rate, so data after a gap is not streamed.
    while (offset + 4 <= data.size()) {
        const std::optional<MpegFrameHeader> header = parseMpegFrameHeader(data, offset);
        if (!header || header->sampleRate != rate ||
            offset + static_cast<size_t>(header->frameLength) > data.size()) {
            break;
        }
        offset += static_cast<size_t>(header->frameLength);
        current.end = offset;
        current.samples += header->samplesPerFrame;
        // A block closes once it holds at least the target, so it can overshoot by up to one MPEG
        // frame: at 44100 Hz layer III, three frames (3456 samples) fall short and four (4608)
        // close the block.
        if (current.samples >= samplesPerMovieFrame) {
            blocks.push_back(current);
            current = Block{offset, offset, 0};
        }
    }
    // The leftover partial block becomes a last, shorter block.
    if (current.end > current.begin) {
        blocks.push_back(current);
    }

    // Clamped to the 16-bit frame count of the header and kept at 1 or more, matching the lone
    // ShowFrame written when there are no blocks.
    const uint16_t frameCount = static_cast<uint16_t>(std::clamp<size_t>(blocks.size(), 1, 0xFFFF));
    MovieWriter writer;
    writer.beginMovie(wrappedSoundHeader(contentVersion, frameCount));
    writer.beginTag(tag::SoundStreamHead);
    writer.writeU8(kPcm44kStereo);
    writer.writeU8(kMp3Format);
    // Clamped so the value fits the 16-bit field.
    writer.writeU16(static_cast<uint16_t>(std::min(samplesPerMovieFrame, 0xFFFF)));
    writer.writeU16(0); // latency seek
    writer.endTag();
    for (const Block& block : blocks) {
        writer.beginTag(tag::SoundStreamBlock);
        writer.writeU16(static_cast<uint16_t>(std::min(block.samples, 0xFFFF)));
        writer.writeU16(0); // seek samples
        writer.writeBytes(data.subspan(block.begin, block.end - block.begin));
        writer.endTag();
        writer.writeTag(tag::ShowFrame, {});
    }
    // Keeps at least one frame in the movie when no block was formed.
    if (blocks.empty()) {
        writer.writeTag(tag::ShowFrame, {});
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie(MovieCompression::None);
}

} // namespace vexel
