// The Movie byte stream: header checks, inflation, chunking independence, frame scan, start check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "movie/movie.h"
#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Test double that logs each callback as a short string in events, so a test can compare the order
// of notifications with one vector; waiting calls are only counted and raw bytes are copied aside,
// which keeps both out of that sequence.
class RecordingClient : public MovieClient {
public:
    // Every movie loaded through this client reports content version 10, the same value load()
    // passes to finishLoad.
    int32_t contentVersion() const override { return 10; }
    void rootStageSizeKnown(Movie&, int32_t w, int32_t h) override {
        events.push_back("stage " + std::to_string(w) + "x" + std::to_string(h));
    }
    void frameLoaded(Movie&, int32_t frame) override { events.push_back("frame " + std::to_string(frame)); }
    void rootReadyToStart(Movie&) override { events.push_back("start"); }
    // Counted instead of logged, so event sequences compare equal however many times the movie
    // reports waiting.
    void rootWaitingForFirstFrame(Movie&) override { ++waitingCount; }
    void levelFirstFrameAvailable(Movie&) override { events.push_back("levelLoad"); }
    void raiseFatalDataFlag(Movie&) override { events.push_back("fatal"); }
    void rootIsVersion8(Movie&) override { events.push_back("version8"); }
    void setRenderingMode(Movie&, int32_t mode) override { events.push_back("mode " + std::to_string(mode)); }
    void loadFinished(Movie&, LoadOutcome outcome) override {
        events.push_back(outcome == LoadOutcome::Succeeded ? "finished ok" : "finished failed");
    }
    // assign replaces the buffer, so only the bytes of the latest call are kept.
    void rawDataLoaded(Movie&, std::span<const uint8_t> bytes, LoadOutcome) override {
        rawBytes.assign(bytes.begin(), bytes.end());
    }

    std::vector<std::string> events;
    std::vector<uint8_t> rawBytes;
    int waitingCount = 0;
};

// Inputs for makeMovie; the defaults give a version-10 movie of three frames at 24 frames per
// second with no attributes tag.
struct TestMovieOptions {
    uint8_t version = 10;
    // 8.8 fixed point: 24 << 8 is 0x1800, which GoodMovieLoads reads back as exactly 24.0.
    uint16_t frameRate = 24 << 8;
    int frames = 3;
    uint32_t attributeFlags = 0;
    bool withAttributes = false;
};

// A movie with a few tags per frame, short and long headers mixed.
std::vector<uint8_t> makeMovie(const TestMovieOptions& options = {},
                               MovieCompression compression = MovieCompression::None) {
    MovieWriter writer;
    MovieHeader header;
    header.version = options.version;
    // Edges are in twentieths of a pixel, so 320 * 20 = 6400 and 240 * 20 = 4800 give the "stage
    // 320x240" event.
    header.frameRect = Rect::fromEdges(0, 320 * 20, 0, 240 * 20);
    header.frameRate = options.frameRate;
    header.frameCount = static_cast<uint16_t>(options.frames);
    writer.beginMovie(header);
    // The attributes tag is written only on request and always before the first frame's tags.
    if (options.withAttributes) {
        writer.beginTag(tag::FileAttributes);
        writer.writeU32(options.attributeFlags);
        writer.endTag();
    }
    for (int frame = 0; frame < options.frames; ++frame) {
        // The first colour byte is the frame index, so every frame's bytes differ and a mix-up
        // between frames changes the image.
        const uint8_t colour[3] = {static_cast<uint8_t>(frame), 2, 3};
        writer.writeTag(tag::BackgroundColor, colour);
        // Body lengths are 100, 137, 174, ... bytes; all are at least 63, so the Automatic form
        // also produces a long header here (see WritesShortAndLongTagHeaders).
        std::vector<uint8_t> body(100 + static_cast<size_t>(frame) * 37);
        for (size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(frame));
        }
        writer.writeTag(77, body, frame % 2 == 0 ? TagHeaderForm::Long : TagHeaderForm::Automatic);
        writer.writeTag(tag::ShowFrame, {});
    }
    // finishMovie fills in the declared length and, for Zlib, compresses everything after the
    // first eight bytes.
    writer.writeTag(tag::End, {});
    return writer.finishMovie(compression);
}

// Builds only the eight-byte file header: three signature bytes, the version, then the declared
// length little-endian, e.g. 0x20000000 becomes 00 00 00 20.
std::vector<uint8_t> header(const char* signature, uint8_t version, uint32_t declared) {
    std::vector<uint8_t> bytes(signature, signature + 3);
    bytes.push_back(version);
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(declared >> (8 * i)));
    }
    return bytes;
}

// Rewrites bytes 4 to 7 in place; the vector must already hold at least eight bytes.
void putDeclaredLength(std::vector<uint8_t>& movie, uint32_t declared) {
    for (int i = 0; i < 4; ++i) {
        movie[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
    }
}

// The client sits behind a unique_ptr so its address stays fixed when Loaded is returned by value;
// the Movie holds a reference to it. Members are destroyed in reverse order, so the movie goes
// before the client.
struct Loaded {
    std::unique_ptr<RecordingClient> client = std::make_unique<RecordingClient>();
    std::unique_ptr<Movie> movie;
};

// Feeds the bytes in chunks of `chunk` bytes (0: all at once), then ends and finishes the load.
Loaded load(const std::vector<uint8_t>& bytes, size_t chunk = 0, MovieRole role = MovieRole::Root,
            const LoadRequest& request = {}, uint32_t lengthLimit = Movie::kHardLengthLimit) {
    Loaded loaded;
    loaded.movie = std::make_unique<Movie>(*loaded.client, role, role == MovieRole::Root ? 0 : 1);
    loaded.movie->setLoadRequest(request);
    loaded.movie->setLengthLimit(lengthLimit);
    loaded.movie->setExpectedLength(static_cast<int64_t>(bytes.size()));
    // A zero chunk means one push of everything; the max keeps the step above zero even for an
    // empty input.
    const size_t step = chunk == 0 ? std::max<size_t>(bytes.size(), 1) : chunk;
    for (size_t offset = 0; offset < bytes.size(); offset += step) {
        // The last push takes the remainder, e.g. 10 bytes in chunks of 3 are pushed as 3, 3, 3
        // and 1.
        loaded.movie->pushData(bytes.data() + offset, std::min(step, bytes.size() - offset));
    }
    // Both calls run even after an error, so every load ends with a loadFinished event that the
    // tests can inspect.
    loaded.movie->endOfData();
    loaded.movie->finishLoad(LoadOutcome::Succeeded, 10);
    return loaded;
}

// Copies the image into a vector so EXPECT_EQ can compare it and print it on failure.
std::vector<uint8_t> imageOf(const Movie& movie) {
    return std::vector<uint8_t>(movie.image().begin(), movie.image().end());
}

TEST(MovieStream, HeaderErrors) {
    const std::vector<uint8_t> good = makeMovie();
    std::vector<uint8_t> lowerCase = good;
    std::memcpy(lowerCase.data(), "jvq", 3);
    std::vector<uint8_t> versionZero = good;
    versionZero[3] = 0;
    std::vector<uint8_t> tooShortDeclared = good;
    // Seven is below the eight bytes the file header itself occupies.
    putDeclaredLength(tooShortDeclared, 7);
    std::vector<uint8_t> rectangleCannotFit = header("JVQ", 10, 10);
    // Nbits 31 needs 5 + 4 * 31 = 129 bits, i.e. 17 bytes, but a declared length of 10 leaves only
    // 2 bytes after the header.
    rectangleCannotFit.push_back(0xF8); // Nbits 31: the rectangle needs 17 bytes
    rectangleCannotFit.push_back(0);
    // Declared 11 leaves three bytes: the 0x00 is a whole rectangle with Nbits 0, which leaves two
    // bytes where the rate and count need four.
    std::vector<uint8_t> countCannotFit = header("JVQ", 10, 11);
    countCannotFit.insert(countCannotFit.end(), {0x00, 0x0C, 0x00});
    LoadRequest attachment;
    attachment.disposition = Disposition::Attachment;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MovieError expected;
        LoadRequest request = {};
        uint32_t limit = Movie::kHardLengthLimit;
    };
    // The two limit cases show that a declared length equal to the limit already fails, both for
    // the hard limit and for a configured one; the 4 GiB case uses the compressed signature.
    const Case cases[] = {
        {"lower-case signature passes sniffing, fails header", lowerCase, MovieError::BadHeader},
        {"unknown content", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'}, MovieError::BadHeader},
        {"document starting with <?", {'<', '?', 'x', 'm', 'l', ' ', 'v', '=', '1', '?', '>'}, MovieError::BadHeader},
        {"signature cut short", {'J', 'V'}, MovieError::BadHeader},
        {"empty load", {}, MovieError::BadHeader},
        {"version 0", versionZero, MovieError::BadHeader},
        {"declared length below 8", tooShortDeclared, MovieError::BadHeader},
        {"declared length 8: no frame header", header("JVQ", 10, 8), MovieError::BadHeader},
        {"rectangle does not fit the declared length", rectangleCannotFit, MovieError::BadHeader},
        {"rate and count do not fit", countCannotFit, MovieError::BadHeader},
        {"declared length at the hard limit", header("JVQ", 10, 0x20000000), MovieError::OutOfMemory},
        {"declared length 4 GiB", header("ZVQ", 10, 0xFFFFFFFF), MovieError::OutOfMemory},
        {"declared length at a configured limit", good, MovieError::OutOfMemory, {}, static_cast<uint32_t>(good.size())},
        {"movie served as attachment", good, MovieError::FatalData, attachment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs with one push and byte by byte, so the checks give the same verdict when
        // the header arrives in fragments.
        for (size_t chunk : {size_t{0}, size_t{1}}) {
            Loaded loaded = load(c.bytes, chunk, MovieRole::Root, c.request, c.limit);
            EXPECT_EQ(loaded.movie->error(), c.expected);
            EXPECT_FALSE(loaded.movie->hasStarted());
            EXPECT_FALSE(loaded.movie->loadSucceeded());
            // back() is safe because finishLoad always appends a loadFinished event.
            EXPECT_EQ(loaded.client->events.back(), "finished failed");
        }
    }
}

TEST(MovieStream, GoodMovieLoads) {
    TestMovieOptions options;
    options.frames = 4;
    const std::vector<uint8_t> bytes = makeMovie(options);
    Loaded loaded = load(bytes);
    const Movie& movie = *loaded.movie;
    EXPECT_EQ(movie.error(), MovieError::None);
    EXPECT_EQ(movie.contentKind(), ContentKind::Movie);
    EXPECT_EQ(movie.version(), 10);
    // finishMovie wrote the real size into the header, so declared, held and received counts all
    // agree.
    EXPECT_EQ(movie.declaredLength(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(movie.bytesHeld(), bytes.size());
    EXPECT_EQ(movie.bytesReceived(), bytes.size());
    EXPECT_EQ(imageOf(movie), bytes);
    EXPECT_TRUE(movie.isHeaderParsed());
    EXPECT_EQ(movie.frameRect(), Rect::fromEdges(0, 6400, 0, 4800));
    EXPECT_DOUBLE_EQ(movie.frameRate(), 24.0);
    EXPECT_DOUBLE_EQ(movie.frameIntervalMilliseconds(), 1000.0 / 24.0);
    EXPECT_EQ(movie.frameCount(), 4);
    EXPECT_EQ(movie.framesScanned(), 4);
    // Once the image is complete, framesLoaded holds the sentinel rather than the last frame
    // index, while framesScanned still counts the four frames.
    EXPECT_EQ(movie.framesLoaded(), Movie::kAllFramesLoaded);
    EXPECT_TRUE(movie.isImageComplete());
    EXPECT_TRUE(movie.loadSucceeded());
    EXPECT_TRUE(movie.namesCaseSensitive());
    // The extra byte after the image terminates text payloads.
    ASSERT_EQ(movie.sharedImage()->length(), bytes.size());
    EXPECT_EQ(movie.sharedImage()->data()[bytes.size()], 0);
    // With the whole movie in one push, the stage size comes first, each frame follows in order,
    // and the start comes only after the last frame.
    const std::vector<std::string> expected = {"stage 320x240", "frame 0", "frame 1", "frame 2", "frame 3",
                                               "start", "finished ok"};
    EXPECT_EQ(loaded.client->events, expected);
}

TEST(MovieStream, CompressedTwinGivesSameImage) {
    const std::vector<uint8_t> plain = makeMovie();
    const std::vector<uint8_t> compressed = makeMovie({}, MovieCompression::Zlib);
    // Compression changes the first signature byte to 'Z'.
    ASSERT_EQ(compressed[0], 'Z');
    Loaded a = load(plain);
    Loaded b = load(compressed);
    EXPECT_EQ(b.movie->error(), MovieError::None);
    // The inflater has shut down once the stream was fully consumed.
    EXPECT_FALSE(b.movie->isInflating());
    EXPECT_EQ(imageOf(*b.movie), imageOf(*a.movie));
    // The stored image carries the uncompressed signature, which is why it can equal the plain
    // image byte for byte.
    EXPECT_EQ(b.movie->image()[0], 'J');
    EXPECT_EQ(b.client->events, a.client->events);
}

// Drops every "start" entry and returns the rest; the argument is taken by value so the caller's
// vector stays intact.
std::vector<std::string> withoutStart(std::vector<std::string> events) {
    events.erase(std::remove(events.begin(), events.end(), "start"), events.end());
    return events;
}

TEST(MovieStream, ChunkingDoesNotChangeTheResult) {
    TestMovieOptions options;
    options.frames = 6;
    options.withAttributes = true;
    options.attributeFlags = 0x20;
    for (MovieCompression compression : {MovieCompression::None, MovieCompression::Zlib}) {
        const std::vector<uint8_t> bytes = makeMovie(options, compression);
        Loaded whole = load(bytes);
        ASSERT_EQ(whole.movie->error(), MovieError::None);
        // Chunk sizes from single bytes up to 64 split headers, tag headers and the zlib stream at
        // many different points.
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
            SCOPED_TRACE(chunk);
            Loaded pieces = load(bytes, chunk);
            EXPECT_EQ(imageOf(*pieces.movie), imageOf(*whole.movie));
            EXPECT_EQ(pieces.movie->framesLoaded(), whole.movie->framesLoaded());
            EXPECT_EQ(pieces.movie->framesScanned(), whole.movie->framesScanned());
            EXPECT_EQ(pieces.movie->attributeFlags(), 0x20u);
            // The start comes after the push that completes frame 0, so only its place differs.
            EXPECT_EQ(withoutStart(pieces.client->events), withoutStart(whole.client->events));
            // However the bytes are split, the start fires exactly once.
            EXPECT_EQ(std::count(pieces.client->events.begin(), pieces.client->events.end(), "start"), 1);
        }
    }
}

// Pushes one byte at a time and records framesLoaded only when it changes, so the list shows each
// step in the order reached.
TEST(MovieStream, FramesBecomeAvailableAsBytesArrive) {
    const std::vector<uint8_t> bytes = makeMovie();
    RecordingClient client;
    Movie movie(client, MovieRole::Root);
    std::vector<int32_t> seen;
    for (uint8_t byte : bytes) {
        movie.pushData(&byte, 1);
        if (seen.empty() || seen.back() != movie.framesLoaded()) {
            seen.push_back(movie.framesLoaded());
        }
    }
    // -1 before any frame completes, then one step per completed frame, and the sentinel once the
    // End tag completes the image.
    const std::vector<int32_t> expected = {-1, 0, 1, 2, Movie::kAllFramesLoaded};
    EXPECT_EQ(seen, expected);
    // While no frame is complete, the root reports waiting at least once.
    EXPECT_GT(client.waitingCount, 0);
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "start"), 1);
}

TEST(MovieStream, CorruptAndTruncatedZlibBodies) {
    const std::vector<uint8_t> compressed = makeMovie({}, MovieCompression::Zlib);
    std::vector<uint8_t> corruptHeader = compressed;
    // Byte 8 is the first byte after the uncompressed header, the start of the zlib stream.
    corruptHeader[8] ^= 0xFF; // zlib header byte
    std::vector<uint8_t> corruptBody = compressed;
    // Flips every third byte from offset 20 on, deep enough into the stream to corrupt deflate
    // data rather than only its header.
    for (size_t i = 20; i < corruptBody.size(); i += 3) {
        corruptBody[i] ^= 0x5A;
    }
    std::vector<uint8_t> corruptChecksum = compressed;
    // With nothing after the stream, the last byte belongs to the Adler-32 checksum that closes a
    // zlib stream.
    corruptChecksum.back() ^= 0x01;
    std::vector<uint8_t> truncated(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() / 2));
    // Pointers avoid copying the four vectors on each pass.
    for (const auto* bytes : {&corruptHeader, &corruptBody, &corruptChecksum, &truncated}) {
        for (size_t chunk : {size_t{0}, size_t{1}}) {
            Loaded loaded = load(*bytes, chunk);
            EXPECT_EQ(loaded.movie->error(), MovieError::InflateFailed);
            EXPECT_FALSE(loaded.movie->loadSucceeded());
        }
    }
    // Frames inflated before the failure stay usable.
    Loaded cut = load(truncated);
    EXPECT_GE(cut.movie->framesLoaded(), 0);
    EXPECT_LT(cut.movie->framesLoaded(), Movie::kAllFramesLoaded);
    EXPECT_TRUE(cut.movie->hasStarted());
}

TEST(MovieStream, InflatedDataBeyondDeclaredLengthFails) {
    std::vector<uint8_t> compressed = makeMovie({}, MovieCompression::Zlib);
    const std::vector<uint8_t> plain = makeMovie();
    // Declares ten bytes fewer than the inflated movie needs.
    putDeclaredLength(compressed, static_cast<uint32_t>(plain.size() - 10));
    for (size_t chunk : {size_t{0}, size_t{1}}) {
        Loaded loaded = load(compressed, chunk);
        EXPECT_EQ(loaded.movie->error(), MovieError::InflateFailed);
        // The image stops at the declared length and the remaining inflated output is refused with
        // an error.
        EXPECT_EQ(loaded.movie->bytesHeld(), plain.size() - 10);
        // The comparison starts at byte 8 because bytes 4 to 7 carry the altered declared length.
        EXPECT_TRUE(std::equal(loaded.movie->image().begin() + 8, loaded.movie->image().end(), plain.begin() + 8));
    }
    // Exactly the declared length, with the checksum still to come, is fine.
    putDeclaredLength(compressed, static_cast<uint32_t>(plain.size()));
    // Byte-by-byte pushes fill the image before the checksum bytes arrive, and that must not count
    // as overflow.
    EXPECT_EQ(load(compressed, 1).movie->error(), MovieError::None);
}

TEST(MovieStream, DeclaredLengthShorterOrLongerThanData) {
    const std::vector<uint8_t> plain = makeMovie();
    // Shorter: the surplus is dropped and the image is complete.
    std::vector<uint8_t> withSurplus = plain;
    withSurplus.insert(withSurplus.end(), 100, 0xEE);
    // Chunks of 5 let the surplus start partway through a push.
    Loaded surplus = load(withSurplus, 5);
    EXPECT_EQ(surplus.movie->error(), MovieError::None);
    EXPECT_EQ(imageOf(*surplus.movie), plain);
    // Received bytes include the surplus even though the image does not.
    EXPECT_EQ(surplus.movie->bytesReceived(), withSurplus.size());
    EXPECT_TRUE(surplus.movie->loadSucceeded());

    // Longer: the movie waits at its last complete frame; the load does not count as a success.
    for (MovieCompression compression : {MovieCompression::None, MovieCompression::Zlib}) {
        std::vector<uint8_t> bytes = makeMovie({}, compression);
        // Declares 50 bytes that never arrive, for both plain and compressed data.
        putDeclaredLength(bytes, static_cast<uint32_t>(plain.size() + 50));
        Loaded longer = load(bytes, 3);
        EXPECT_EQ(longer.movie->error(), MovieError::None);
        EXPECT_EQ(longer.movie->bytesHeld(), plain.size());
        // All three frames are complete, yet the sentinel needs a complete image, so framesLoaded
        // stays at 2.
        EXPECT_EQ(longer.movie->framesLoaded(), 2);
        EXPECT_FALSE(longer.movie->isImageComplete());
        EXPECT_TRUE(longer.movie->hasStarted());
        // Although finishLoad is told Succeeded, the load is reported as failed.
        EXPECT_EQ(longer.client->events.back(), "finished failed");
    }
}

TEST(MovieStream, DataAfterTheZlibStreamIsIgnored) {
    std::vector<uint8_t> compressed = makeMovie({}, MovieCompression::Zlib);
    // 64 junk bytes after the end of the zlib stream.
    compressed.insert(compressed.end(), 64, 0x33);
    Loaded loaded = load(compressed, 9);
    EXPECT_EQ(loaded.movie->error(), MovieError::None);
    EXPECT_EQ(imageOf(*loaded.movie), makeMovie());
}

TEST(MovieStream, IncompleteLongTagHeaderWaits) {
    MovieWriter writer;
    writer.beginMovie(MovieHeader{});
    writer.writeTag(tag::BackgroundColor,
                    std::vector<uint8_t>(40, 0x11)); // so the frame header is parsed before the cut
    writer.writeTag(tag::ShowFrame, {});
    // Offset of the long tag header, kept for the split below.
    const size_t longTagStart = writer.size();
    const std::vector<uint8_t> body(10, 0xAB);
    writer.writeTag(77, body, TagHeaderForm::Long);
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    const std::vector<uint8_t> bytes = writer.finishMovie();

    RecordingClient client;
    Movie movie(client, MovieRole::Root);
    // The cut leaves the four-byte length unread, so the scan must stop and wait rather than read
    // past the bytes held.
    movie.pushData(bytes.data(), longTagStart + 2); // the u16 with length 0x3F only
    EXPECT_EQ(movie.framesLoaded(), 0);
    // The scan offset stays at the start of the tag header, so the resumed scan rereads the whole
    // header.
    EXPECT_EQ(movie.scanOffset(), static_cast<int32_t>(longTagStart));
    EXPECT_EQ(movie.error(), MovieError::None);
    movie.pushData(bytes.data() + longTagStart + 2, bytes.size() - longTagStart - 2);
    EXPECT_EQ(movie.framesScanned(), 2);
    // A header that was only incomplete must not count as malformed data.
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "fatal"), 0);
}

TEST(MovieStream, MalformedTagHeaderDuringScanRaisesFatalDataOnce) {
    MovieWriter writer;
    writer.beginMovie(MovieHeader{});
    writer.writeTag(tag::ShowFrame, {});
    // 77 << 6 | 0x3F sets the length bits to 0x3F, so a four-byte length follows, the same pattern
    // as the 0x3F 0x05 header for code 20 in the writer tests.
    writer.writeU16(static_cast<uint16_t>((77 << 6) | 0x3F));
    writer.writeU32(0x80000010); // long length with its top bit set
    writer.writeU32(0);
    const std::vector<uint8_t> bytes = writer.finishMovie();
    // Byte-by-byte pushes run the scan many times over the bad header, yet fatal must be raised
    // only once.
    Loaded loaded = load(bytes, 1);
    EXPECT_EQ(std::count(loaded.client->events.begin(), loaded.client->events.end(), "fatal"), 1);
    // Frame 0 ends before the bad header, so the movie still starts.
    EXPECT_TRUE(loaded.movie->hasStarted());
}

TEST(MovieStream, FrameRateZeroGivesOneMillisecond) {
    TestMovieOptions options;
    options.frameRate = 0;
    Loaded loaded = load(makeMovie(options));
    EXPECT_EQ(loaded.movie->frameRate(), 0.0);
    // A rate of zero gives an interval of 1 ms instead of dividing by zero.
    EXPECT_EQ(loaded.movie->frameIntervalMilliseconds(), 1.0);
}

TEST(MovieStream, AttributesAndVersionReachTheClient) {
    struct Case {
        uint8_t version;
        uint32_t flags;
        MovieRole role;
        std::vector<std::string> expectedPrefix;
    };
    // Version 8 adds its own event ahead of the mode; flags 0x20 give mode 3, flags 0x40 give mode
    // 4, and 0x60 also gives 4. A level reports no version, mode or stage event and begins with
    // its first frame.
    const Case cases[] = {
        {8, 0x20, MovieRole::Root, {"version8", "mode 3", "stage 320x240"}},
        {9, 0x40, MovieRole::Root, {"mode 4", "stage 320x240"}},
        {9, 0x60, MovieRole::Root, {"mode 4", "stage 320x240"}},
        {8, 0x60, MovieRole::Level, {"frame 0"}},
    };
    for (const Case& c : cases) {
        TestMovieOptions options;
        options.version = c.version;
        options.withAttributes = true;
        options.attributeFlags = c.flags;
        Loaded loaded = load(makeMovie(options), 0, c.role);
        const auto& events = loaded.client->events;
        // Guards the slice below against reading past the end of events.
        ASSERT_GE(events.size(), c.expectedPrefix.size());
        EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<long>(c.expectedPrefix.size())),
                  c.expectedPrefix);
        // The flags are kept unchanged for every role.
        EXPECT_EQ(loaded.movie->attributeFlags(), c.flags);
    }
}

TEST(MovieStream, StartCheckFiresOnceAndLevelsGetTheirLoadEventOnce) {
    const std::vector<uint8_t> bytes = makeMovie();
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{11}}) {
        Loaded root = load(bytes, chunk);
        // After the first load has ended, a second end of data must not trigger the start again.
        root.movie->endOfData(); // a second end must not start it again
        EXPECT_EQ(std::count(root.client->events.begin(), root.client->events.end(), "start"), 1);
        Loaded level = load(bytes, chunk, MovieRole::Level);
        EXPECT_EQ(std::count(level.client->events.begin(), level.client->events.end(), "levelLoad"), 1);
        // Levels get their own load event and never the root's start.
        EXPECT_EQ(std::count(level.client->events.begin(), level.client->events.end(), "start"), 0);
    }
    // A movie without any end-of-frame tag starts once its image is complete.
    MovieWriter writer;
    writer.beginMovie(MovieHeader{});
    writer.writeTag(tag::End, {});
    // Without any ShowFrame tag, the start depends only on the image being complete.
    Loaded noFrames = load(writer.finishMovie(), 1);
    EXPECT_EQ(std::count(noFrames.client->events.begin(), noFrames.client->events.end(), "start"), 1);
}

TEST(MovieStream, ResetReleasesTheSharedImage) {
    Loaded loaded = load(makeMovie());
    std::shared_ptr<MovieImage> kept = loaded.movie->sharedImage();
    // One reference is held by the movie and one by kept.
    EXPECT_EQ(kept.use_count(), 2);
    loaded.movie->reset();
    // reset drops only the movie's reference; the kept image stays alive.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_TRUE(loaded.movie->image().empty());
    EXPECT_EQ(loaded.movie->declaredLength(), -1);
    EXPECT_EQ(loaded.movie->framesLoaded(), -1);
    EXPECT_EQ(loaded.movie->contentKind(), ContentKind::Unknown);
    EXPECT_FALSE(loaded.movie->isHeaderParsed());
    // Loading again after a reset works like a fresh movie, even after a failure.
    const std::vector<uint8_t> bad = {'X', 'Y', 'Z', 'W', 0, 0, 0, 0, 0};
    loaded.movie->pushData(bad.data(), bad.size());
    EXPECT_EQ(loaded.movie->error(), MovieError::BadHeader);
    loaded.movie->reset();
    const std::vector<uint8_t> good = makeMovie();
    loaded.movie->pushData(good.data(), good.size());
    EXPECT_EQ(loaded.movie->error(), MovieError::None);
    EXPECT_EQ(imageOf(*loaded.movie), good);
}

TEST(MovieStream, FailureStatusIsNotReportedAsSuccess) {
    RecordingClient client;
    Movie movie(client, MovieRole::Root);
    const std::vector<uint8_t> bytes = makeMovie();
    movie.pushData(bytes.data(), bytes.size());
    movie.endOfData();
    // A Failed outcome wins over a complete and correct image.
    movie.finishLoad(LoadOutcome::Failed, 10);
    EXPECT_FALSE(movie.loadSucceeded());
    EXPECT_TRUE(movie.isLoadFinished());
    EXPECT_EQ(client.events.back(), "finished failed");
    // No image at all: finishing must not touch one.
    Movie empty(client, MovieRole::Level, 3);
    empty.finishLoad(LoadOutcome::Succeeded, 10);
    EXPECT_FALSE(empty.loadSucceeded());
}

TEST(MovieStream, RawDataModeCollectsBytes) {
    RecordingClient client;
    // A LoadedContent movie whose target is a script object collects bytes instead of parsing a
    // movie.
    Movie movie(client, MovieRole::LoadedContent);
    LoadRequest request;
    request.target = LoadTarget::ScriptObject;
    movie.setLoadRequest(request);
    // 2^40 bytes announced; the reservation stays at or below the cap.
    movie.setExpectedLength(int64_t{1} << 40); // a hostile announcement reserves no more than the cap
    EXPECT_LE(movie.rawData().capacity(), RawDataBuffer::kFirstReservationCap);
    // The text contains the signature letters, but they are not at the start, and the bytes pass
    // through unchanged.
    const std::string text = "a=1&b=JVQ";
    for (char c : text) {
        movie.pushData(reinterpret_cast<const uint8_t*>(&c), 1);
    }
    movie.endOfData();
    movie.finishLoad(LoadOutcome::Succeeded, 10);
    EXPECT_EQ(std::string(client.rawBytes.begin(), client.rawBytes.end()), text);
    // In this mode no movie image is built.
    EXPECT_TRUE(movie.image().empty());
}

} // namespace
} // namespace vexel
