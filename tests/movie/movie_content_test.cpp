// Content sniffing, MP3 scanning and wrapping, URL encodings and the raw-data buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/content_sniffer.h"
#include "movie/movie.h"
#include "movie/movie_url.h"
#include "movie/mpeg_audio_scan.h"
#include "movie/raw_data_buffer.h"
#include "movie/sound_wrapper.h"
#include "movie/tag_reader.h"

namespace vexel {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// MPEG-1 layer III, 128 kbit/s: 417 bytes per frame at 44100 Hz, 384 at 48000 Hz.
std::vector<uint8_t> mp3Frames(int count, uint8_t rateIndex = 0, std::vector<uint8_t> prefix = {}) {
    std::vector<uint8_t> data = std::move(prefix);
    // 144 x 128000 / rate, rounded down: 417.96 gives 417 at 44100, exactly 384 at 48000.
    const size_t length = rateIndex == 0 ? 417 : 384;
    for (int i = 0; i < count; ++i) {
        const size_t start = data.size();
        // Each frame is filled with 0x55 and given a four-byte header: the 0xFF 0xFB sync and
        // version/layer bits, then a byte whose bits 2-3 hold rateIndex.
        data.resize(start + length, 0x55);
        data[start] = 0xFF;
        data[start + 1] = 0xFB;
        data[start + 2] = static_cast<uint8_t>(0x90 | (rateIndex << 2));
        data[start + 3] = 0x00;
    }
    return data;
}

TEST(ContentSniffer, DecidesFromTheFirstBytes) {
    struct Case {
        std::string bytes;
        SoundRequest sound;
        DataEnd end;
        std::optional<ContentKind> expected;
    };
    // nullopt means the bytes so far cannot decide while more may follow; the same bytes with
    // DataEnd::Final give Unknown. Asking for sound keeps plain text undecided until the data is
    // final.
    const std::vector<Case> cases = {
        {"JVQ\x0A", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Movie},
        {"zvq", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Movie},
        {"jVq", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Movie},
        {"<?xml", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Movie},
        {"\xFF\xD8\xFF", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Jpeg},
        {std::string("\x89PNG\r\n\x1A\n", 8), SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Png},
        {"GIF87a", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Gif},
        {"gif89A", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Gif},
        {"J", SoundRequest::None, DataEnd::MoreMayFollow, std::nullopt},
        {"\x89PNG", SoundRequest::None, DataEnd::MoreMayFollow, std::nullopt},
        {"\x89PNG", SoundRequest::None, DataEnd::Final, ContentKind::Unknown},
        {"GIF88a", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Unknown},
        {"hello world", SoundRequest::None, DataEnd::MoreMayFollow, ContentKind::Unknown},
        {"hello world", SoundRequest::Whole, DataEnd::MoreMayFollow, std::nullopt},
        {"hello world", SoundRequest::Whole, DataEnd::Final, ContentKind::Unknown},
        {"", SoundRequest::None, DataEnd::Final, ContentKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(sniffContent(bytesOf(c.bytes), c.sound, c.end), c.expected);
    }
    // The frames follow an "ID3 junk" prefix; the request decides the kind: Whole gives Sound,
    // Streaming gives StreamingSound, None gives Unknown.
    const std::vector<uint8_t> mp3 = mp3Frames(2, 0, bytesOf("ID3 junk"));
    EXPECT_EQ(sniffContent(mp3, SoundRequest::Whole, DataEnd::MoreMayFollow), ContentKind::Sound);
    EXPECT_EQ(sniffContent(mp3, SoundRequest::Streaming, DataEnd::MoreMayFollow), ContentKind::StreamingSound);
    EXPECT_EQ(sniffContent(mp3, SoundRequest::None, DataEnd::MoreMayFollow), ContentKind::Unknown);
    // One frame is enough only when the data ends right after it.
    EXPECT_EQ(sniffContent(mp3Frames(1), SoundRequest::Whole, DataEnd::MoreMayFollow), std::nullopt);
    EXPECT_EQ(sniffContent(mp3Frames(1), SoundRequest::Whole, DataEnd::Final), ContentKind::Sound);
}

TEST(ContentSniffer, UndecidedContentIsCappedAt64KiB) {
    NullMovieClient client;
    Movie movie(client, MovieRole::Level, 1);
    LoadRequest request;
    request.sound = SoundRequest::Whole; // keeps "no frame yet" undecided
    movie.setLoadRequest(request);
    const std::vector<uint8_t> noise(4096, 0x11);
    // 20 pushes of 4096 bytes make 81920 bytes, beyond 65536, so the movie gives up with
    // BadHeader; bytesReceived still counts every byte pushed.
    for (int i = 0; i < 20; ++i) {
        movie.pushData(noise.data(), noise.size());
    }
    EXPECT_EQ(movie.error(), MovieError::BadHeader);
    EXPECT_EQ(movie.bytesReceived(), 20u * 4096u);
}

TEST(MpegAudio, HeadersAndSampleSums) {
    const std::vector<uint8_t> frames = mp3Frames(10);
    const auto header = parseMpegFrameHeader(frames, 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sampleRate, 44100);
    EXPECT_EQ(header->frameLength, 417);
    EXPECT_EQ(header->samplesPerFrame, 1152);
    const std::vector<uint8_t> invalid[] = {
        {0xFF, 0xEB, 0x90, 0x00}, // reserved version
        {0xFF, 0xF9, 0x90, 0x00}, // reserved layer
        {0xFF, 0xFB, 0xF0, 0x00}, // bad bit rate
        {0xFF, 0xFB, 0x00, 0x00}, // free format
        {0xFF, 0xFB, 0x9C, 0x00}, // reserved sample rate
        {0xFF, 0xFB, 0x90},       // cut short
    };
    for (const auto& bytes : invalid) {
        EXPECT_FALSE(parseMpegFrameHeader(bytes, 0));
    }

    // The prefix ends in FF FB, which looks like a sync, but the next byte is the real frame's
    // 0xFF, whose bit-rate nibble is invalid, so the first frame is found at offset 7. Ten frames
    // of 1152 samples give 11520.
    const auto summary = scanMpegAudio(mp3Frames(10, 1, bytesOf("TAGxx\xFF\xFB")));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->firstFrameOffset, 7u);
    EXPECT_EQ(summary->frameCount, 10u);
    EXPECT_EQ(summary->totalSamples, 11520u);
    // 11520 x 44100 / 48000 = 10584.
    EXPECT_EQ(mpegSamplesAt44100(summary->totalSamples, 48000), 10584u);
    // Long files: the product needs 64 bits (about 27 hours at 48 kHz here).
    EXPECT_EQ(mpegSamplesAt44100(uint64_t{1152} * 4'000'000, 48000), 4'233'600'000u);
    // 2^40 x 44100 / 8000 is about 6 x 10^12, beyond 32 bits, so the result is clamped to
    // 0xFFFFFFFF.
    EXPECT_EQ(mpegSamplesAt44100(uint64_t{1} << 40, 8000), 0xFFFFFFFFu);
    EXPECT_FALSE(scanMpegAudio(bytesOf("no audio here at all")));
}

// Lists every tag code from the first tag on, stopping when no header can be read.
std::vector<int32_t> tagCodes(const Movie& movie) {
    std::vector<int32_t> codes;
    const auto image = movie.image();
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie.firstTagOffset());
    for (int32_t code = 0; (code = reader.readTagHeader(static_cast<int32_t>(image.size()))) >= 0;) {
        codes.push_back(code);
        reader.setPosition(reader.tagEnd());
    }
    return codes;
}

TEST(SoundWrapper, Mp3LoadsAsWrappedSound) {
    const std::vector<uint8_t> data = mp3Frames(30, 0, bytesOf("junk"));
    NullMovieClient client;
    Movie movie(client, MovieRole::Level, 2);
    LoadRequest request;
    request.sound = SoundRequest::Whole;
    movie.setLoadRequest(request);
    movie.pushData(data.data(), data.size());
    movie.endOfData();
    ASSERT_EQ(movie.error(), MovieError::None);
    EXPECT_EQ(movie.contentKind(), ContentKind::Sound);
    EXPECT_EQ(movie.frameRect(), Rect::fromEdges(0, 20, 0, 20));
    EXPECT_EQ(tagCodes(movie), (std::vector<int32_t>{1022, 1, 0}));

    TagReader reader(movie.image().data(), static_cast<int32_t>(movie.image().size()), movie.firstTagOffset());
    reader.readTagHeader(static_cast<int32_t>(movie.image().size()));
    // The body holds id 1, a format byte, the sample count 30 x 1152 = 34560 and a zero 16-bit
    // value, then the audio from the first frame on: the 4-byte "junk" prefix is dropped.
    EXPECT_EQ(reader.readU16(), 1);
    EXPECT_EQ(reader.readU8(), 0x2F);
    EXPECT_EQ(reader.readU32(), 30u * 1152u);
    EXPECT_EQ(reader.readU16(), 0);
    EXPECT_EQ(reader.tagEnd() - reader.position(), static_cast<int32_t>(data.size() - 4));

    const auto streaming = wrapMp3AsStreamingMovie(data, 10);
    ASSERT_TRUE(streaming);
    NullMovieClient other;
    Movie streamed(other, MovieRole::Level, 3);
    streamed.pushData(streaming->data(), streaming->size());
    const std::vector<int32_t> codes = tagCodes(streamed);
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(codes.front(), 18);
    // One code 19 tag for each code 1 tag.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 19), std::count(codes.begin(), codes.end(), 1));
    EXPECT_EQ(codes.back(), 0);

    // Bytes with no MP3 frame give no movie.
    EXPECT_FALSE(wrapMp3AsMovie(bytesOf("nothing"), 10));
}

TEST(MovieUrl, ConvertsBetweenLegacyAndUtf8) {
    // Each legacy byte above 0x7F becomes a multi-byte UTF-8 sequence and back; a character with
    // no legacy byte and a sequence cut short each become '?'.
    EXPECT_EQ(legacyToUtf8("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(utf8ToLegacy("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
    EXPECT_EQ(utf8ToLegacy("\xE4\xB8\xAD \xC3"), "? ?");
    const MovieUrl legacy{"f\xFC.qvj", TextEncoding::Legacy};
    // Movie version 6 gets the UTF-8 form; version 5 keeps the legacy bytes.
    EXPECT_EQ(convertUrlForMovieVersion(legacy, 6).text, "f\xC3\xBC.qvj");
    EXPECT_EQ(convertUrlForMovieVersion(legacy, 5).text, legacy.text);
}

TEST(RawDataBuffer, ReservationIsCappedAndGrowthIsChecked) {
    RawDataBuffer buffer;
    // The same length reserves 121 bytes with second argument 8 and 138 bytes with 9.
    buffer.reserveFor(100, 8);
    EXPECT_EQ(buffer.capacity(), 121u);
    buffer.clear();
    buffer.reserveFor(100, 9);
    EXPECT_EQ(buffer.capacity(), 138u);
    RawDataBuffer capped;
    // 3 << 32 is 12884901888, far over the cap, so only kFirstReservationCap is reserved.
    capped.reserveFor(int64_t{3} << 32, 10);
    EXPECT_EQ(capped.capacity(), RawDataBuffer::kFirstReservationCap);
    std::vector<uint8_t> chunk(1000, 7);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(buffer.append(chunk.data(), chunk.size()));
    }
    EXPECT_EQ(buffer.size(), 50000u);
    EXPECT_EQ(buffer.bytes()[49999], 7);
    // Adding kMaxSize bytes to the 50000 already held would exceed the maximum, so append fails
    // and the size stays unchanged.
    EXPECT_FALSE(buffer.append(chunk.data(), RawDataBuffer::kMaxSize));
    EXPECT_EQ(buffer.size(), 50000u);
}

} // namespace
} // namespace vexel
