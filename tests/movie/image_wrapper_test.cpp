// Wrapping whole images into one-frame movies, and loading them through the movie stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "movie/image_wrapper.h"
#include "movie/movie.h"
#include "movie/tag_reader.h"

namespace vexel {
namespace {

// Writes the value most significant byte first, the order PNG uses for chunk lengths, sizes and
// CRCs; 300 becomes 00 00 01 2C.
void putBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Appends one PNG chunk as length, four-byte type, data and CRC. The CRC covers the type and the
// data but not the length, so typeStart marks where the CRC input begins; crc32 starts from 0.
void putChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian32(png, static_cast<uint32_t>(data.size()));
    const size_t typeStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uLong crc = crc32(0, png.data() + typeStart, static_cast<uInt>(png.size() - typeStart));
    putBigEndian32(png, static_cast<uint32_t>(crc));
}

// Builds the smallest PNG the size reader needs: the signature, an IHDR holding width, height, bit
// depth 8, colour type 6 and zero compression, filter and interlace, then IEND. No image data is
// written, so only the header can be read from it.
std::vector<uint8_t> makePng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    putBigEndian32(ihdr, width);
    putBigEndian32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IEND", {});
    return png;
}

// Builds a JPEG of markers only: start of image, a JFIF APP0 segment, one padding 0xFF, a
// progressive frame header carrying the size, and end of image. Height comes before width, both
// high byte first. The frame length 17 counts 2 length bytes, 1 precision, 2 height, 2 width, 1
// component count and 3 components of 3 bytes.
std::vector<uint8_t> makeJpeg(uint16_t width, uint16_t height) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8,
                                 // APP0 "JFIF"
                                 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                 // a fill byte before the next marker
                                 0xFF,
                                 // SOF2 (progressive): length 17, precision 8, height, width, 3 components
                                 0xFF, 0xC2, 0x00, 0x11, 8, static_cast<uint8_t>(height >> 8),
                                 static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(width), 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,
                                 0xFF, 0xD9};
    return jpeg;
}

// Builds a 14-byte GIF: the six-byte signature, width and height low byte first, three zero bytes,
// then the ';' trailer. makeGif(17, 9) starts 'G','I','F','8','9','a',17,0,9,0.
std::vector<uint8_t> makeGif(uint16_t width, uint16_t height) {
    return {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), 0, 0, 0, ';'};
}

// One tag as read from a loaded movie: its code and its body bytes without the header.
struct Tag {
    int32_t code;
    std::vector<uint8_t> body;
};

// Loads the bytes through a Movie and returns its tags after the frame header.
std::vector<Tag> loadAndListTags(const std::vector<uint8_t>& bytes, int32_t contentVersion, Movie** kept,
                                 std::unique_ptr<Movie>& owner, NullMovieClient& client,
                                 const ImageWrapOptions& wrap = {}) {
    (void)contentVersion;
    // Each call replaces the movie held by owner; the caller must keep owner alive for as long as
    // it uses the pointer written to kept.
    owner = std::make_unique<Movie>(client, MovieRole::Level, 1);
    LoadRequest request;
    request.imageWrap = wrap;
    owner->setLoadRequest(request);
    // All bytes are pushed in one piece and the end is announced before finishLoad, so the whole
    // image exists when the tags are walked.
    owner->pushData(bytes.data(), bytes.size());
    owner->endOfData();
    owner->finishLoad(LoadOutcome::Succeeded, contentVersion);
    *kept = owner.get();
    std::vector<Tag> tags;
    // Tags are walked in the movie's byte image starting at firstTagOffset, past the header.
    const std::span<const uint8_t> image = owner->image();
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), owner->firstTagOffset());
    for (;;) {
        const int32_t code = reader.readTagHeader(static_cast<int32_t>(image.size()));
        // A negative code ends the walk: no further tag header could be read within the image.
        if (code < 0) {
            break;
        }
        // The body runs from the reader's position after the header up to tagEnd, so its size is
        // tagEnd minus position.
        const std::span<const uint8_t> body = image.subspan(static_cast<size_t>(reader.position()),
                                                            static_cast<size_t>(reader.tagEnd() - reader.position()));
        tags.push_back(Tag{code, std::vector<uint8_t>(body.begin(), body.end())});
        reader.setPosition(reader.tagEnd());
        // Code 0 is recorded before stopping, so callers can check that the list ends with it.
        if (code == 0) {
            break;
        }
    }
    return tags;
}

// Keeps only the codes, in order, so whole tag sequences can be compared at once.
std::vector<int32_t> codesOf(const std::vector<Tag>& tags) {
    std::vector<int32_t> codes;
    for (const Tag& tag : tags) {
        codes.push_back(tag.code);
    }
    return codes;
}

// Walks the shape records of a one-fill shape and returns the pen positions after each edge,
// starting with the move-to.
struct ShapeSummary {
    uint16_t id = 0;
    Rect bounds;
    uint8_t fillType = 0;
    uint16_t bitmapId = 0;
    Matrix fillMatrix;
    uint32_t fill1 = 0;
    std::vector<std::pair<int32_t, int32_t>> path;
    bool ended = false;
};

// Reads a shape body in this order: id, bounds, a fill style count that must be 1, that fill's
// type, bitmap id and matrix, a line style count that must be 0, then bit-packed records. The
// EXPECTs report a differently built shape without stopping the walk.
ShapeSummary readShape(const std::vector<uint8_t>& body) {
    ShapeSummary shape;
    TagReader reader(body.data(), static_cast<int32_t>(body.size()));
    shape.id = reader.readU16();
    shape.bounds = reader.readRect();
    EXPECT_EQ(reader.readU8(), 1); // fill styles
    shape.fillType = reader.readU8();
    shape.bitmapId = reader.readU16();
    shape.fillMatrix = reader.readMatrix();
    EXPECT_EQ(reader.readU8(), 0); // line styles
    reader.startBits();
    // These widths size the fill and line style indexes carried by the style-change records below.
    const int fillBits = static_cast<int>(reader.readUnsignedBits(4));
    const int lineBits = static_cast<int>(reader.readUnsignedBits(4));
    int32_t x = 0;
    int32_t y = 0;
    // The 1000-record cap and the error check end the loop on a shape that never reaches its end
    // record.
    for (int records = 0; records < 1000 && !reader.hasError(); ++records) {
        // A leading 1 bit starts an edge record; the next bit must also be 1, since only straight
        // edges are expected. Each coordinate is as wide as the 4-bit field plus 2.
        if (reader.readBit()) {
            EXPECT_TRUE(reader.readBit()) << "only straight edges expected";
            const int bits = static_cast<int>(reader.readUnsignedBits(4)) + 2;
            // A set bit means both deltas follow; otherwise a second bit picks y only or x only.
            // Deltas add to the pen position, so path holds absolute points.
            if (reader.readBit()) {
                x += reader.readSignedBits(bits);
                y += reader.readSignedBits(bits);
            } else if (reader.readBit()) {
                y += reader.readSignedBits(bits);
            } else {
                x += reader.readSignedBits(bits);
            }
            shape.path.emplace_back(x, y);
            continue;
        }
        // A leading 0 bit starts a style-change record with five flag bits; all five zero marks
        // the end of the shape.
        const uint32_t flags = reader.readUnsignedBits(5);
        if (flags == 0) {
            shape.ended = true;
            break;
        }
        // Flag 0x01 is a move-to: an absolute position with its own 5-bit width, not a delta,
        // recorded as the first point of path.
        if (flags & 0x01) {
            const int bits = static_cast<int>(reader.readUnsignedBits(5));
            x = reader.readSignedBits(bits);
            y = reader.readSignedBits(bits);
            shape.path.emplace_back(x, y);
        }
        // Flags 0x02, 0x04 and 0x08 carry fill style 0, fill style 1 and the line style; only fill
        // style 1 is kept, but each is read so the bit position stays right.
        if (flags & 0x02) {
            reader.readUnsignedBits(fillBits);
        }
        if (flags & 0x04) {
            shape.fill1 = reader.readUnsignedBits(fillBits);
        }
        if (flags & 0x08) {
            reader.readUnsignedBits(lineBits);
        }
    }
    EXPECT_FALSE(reader.hasError());
    return shape;
}

// True when the path visits the four corners of 0..w x 0..h in order and returns to the origin.
bool outlinesRectangle(const ShapeSummary& shape, int32_t w, int32_t h) {
    // Points off the corners are skipped and a corner met twice in a row counts once. For w=600,
    // h=400 the corners must come as (0,0), (600,0), (600,400), (0,400), (0,0).
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (const auto& point : shape.path) {
        const bool onCorner = (point.first == 0 || point.first == w) && (point.second == 0 || point.second == h);
        if (onCorner && (corners.empty() || corners.back() != point)) {
            corners.push_back(point);
        }
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}};
    // The last point must itself be the origin, so a path that reaches (0,0) and then moves on
    // does not pass.
    return corners == expected && shape.path.back() == std::make_pair(0, 0);
}

TEST(ImageWrapper, ReadsSizesOfAllThreeFormats) {
    EXPECT_EQ(readImageSize(makePng(300, 200), WrappedImageKind::Png), (ImageSize{300, 200}));
    EXPECT_EQ(readImageSize(makeJpeg(640, 480), WrappedImageKind::Jpeg), (ImageSize{640, 480}));
    EXPECT_EQ(readImageSize(makeGif(17, 9), WrappedImageKind::Gif), (ImageSize{17, 9}));
    // Start of scan comes before any frame header, so there is no size to find.
    const std::vector<uint8_t> noFrameMarker = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    EXPECT_FALSE(readImageSize(noFrameMarker, WrappedImageKind::Jpeg));
    // A segment length of 1 is shorter than the two bytes of the length field itself, and the data
    // ends right there.
    const std::vector<uint8_t> badSegmentLength = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
    EXPECT_FALSE(readImageSize(badSegmentLength, WrappedImageKind::Jpeg));
    const std::vector<uint8_t> png = makePng(1, 1);
    // The first 20 bytes are the 8-byte signature, the IHDR length and type and the width; the
    // height is cut off, so no size is returned.
    EXPECT_FALSE(readImageSize(std::vector<uint8_t>(png.begin(), png.begin() + 20), WrappedImageKind::Png));
}

TEST(ImageWrapper, WrappedImagesLoadAsOneFrameMovies) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int32_t contentVersion;
        ContentKind kind;
        int32_t width;
        int32_t height;
        uint8_t version;
        uint8_t fillType;
    };
    // Each row gives the content version used for the load and the expected kind, pixel size,
    // movie version and fill type. Oversized axes are clamped one by one: 5000 becomes 2880 below
    // content version 10, 9000 becomes 8192 from 10. In these rows the fill type is 0x43 whenever
    // the movie version is 8 and 0x41 for versions 6 and 7.
    const Case cases[] = {
        {"png", makePng(30, 20), 10, ContentKind::Png, 30, 20, 8, 0x43},
        {"jpeg", makeJpeg(64, 48), 7, ContentKind::Jpeg, 64, 48, 7, 0x41},
        {"gif", makeGif(5, 3), 6, ContentKind::Gif, 5, 3, 6, 0x41},
        {"png limited to 2880 before version 10", makePng(5000, 100), 9, ContentKind::Png, 2880, 100, 8, 0x43},
        {"gif limited to 2880 before version 10", makeGif(100, 4000), 9, ContentKind::Gif, 100, 2880, 8, 0x43},
        {"jpeg limited to 2880 before version 10", makeJpeg(3000, 3000), 8, ContentKind::Jpeg, 2880, 2880, 8, 0x43},
        {"png up to 8192 from version 10", makePng(5000, 9000), 10, ContentKind::Png, 5000, 8192, 8, 0x43},
        {"gif up to 8192 from version 10", makeGif(65535, 7), 10, ContentKind::Gif, 8192, 7, 8, 0x43},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullMovieClient client(c.contentVersion);
        std::unique_ptr<Movie> owner;
        Movie* movie = nullptr;
        const std::vector<Tag> tags = loadAndListTags(c.image, c.contentVersion, &movie, owner, client);
        ASSERT_EQ(movie->error(), MovieError::None);
        EXPECT_EQ(movie->contentKind(), c.kind);
        EXPECT_EQ(movie->version(), c.version);
        // The frame rectangle is the pixel size times 20 on each axis: 30 x 20 pixels give 0..600
        // by 0..400.
        EXPECT_EQ(movie->frameRect(), Rect::fromEdges(0, c.width * 20, 0, c.height * 20));
        EXPECT_EQ(movie->frameRate(), 12.0);
        EXPECT_EQ(movie->frameCount(), 1);
        EXPECT_TRUE(movie->loadSucceeded());
        // The checks below read tags[0] as the image holder, tags[1] as the shape and tags[2] as
        // the short record after it, so the assert stops the case if the list differs.
        ASSERT_EQ(codesOf(tags), (std::vector<int32_t>{21, 2, 26, 1, 0}));

        // The image tag body starts with the bytes 1, 0 for id 1; a JPEG gets the four bytes FF D9
        // FF D8 before its own bytes, while PNG and GIF bytes follow the id unchanged.
        std::vector<uint8_t> expectedBitmap = {1, 0};
        if (c.kind == ContentKind::Jpeg) {
            expectedBitmap.insert(expectedBitmap.end(), {0xFF, 0xD9, 0xFF, 0xD8});
        }
        expectedBitmap.insert(expectedBitmap.end(), c.image.begin(), c.image.end());
        EXPECT_EQ(tags[0].body, expectedBitmap);

        const ShapeSummary shape = readShape(tags[1].body);
        EXPECT_EQ(shape.id, 2);
        EXPECT_EQ(shape.bounds, movie->frameRect());
        EXPECT_EQ(shape.fillType, c.fillType);
        EXPECT_EQ(shape.bitmapId, 1);
        // The fill matrix scales by 20 on both axes with no rotation term; 20 * 65536 is 20 with
        // 16 fraction bits, the same factor as the frame rectangle.
        EXPECT_EQ(shape.fillMatrix.fixedA, 20 * 65536);
        EXPECT_EQ(shape.fillMatrix.fixedD, 20 * 65536);
        EXPECT_EQ(shape.fillMatrix.fixedB, 0);
        EXPECT_EQ(shape.fill1, 1u);
        EXPECT_TRUE(shape.ended);
        EXPECT_TRUE(outlinesRectangle(shape, c.width * 20, c.height * 20));

        // A flag byte 0x02 followed by the bytes 1, 0, 2, 0; the 2 matches the shape's id.
        EXPECT_EQ(tags[2].body, (std::vector<uint8_t>{0x02, 1, 0, 2, 0}));
    }
}

TEST(ImageWrapper, BytecodeLoaderVariant) {
    const std::vector<uint8_t> jpeg = makeJpeg(40, 10);
    NullMovieClient client(10);
    std::unique_ptr<Movie> owner;
    Movie* movie = nullptr;
    ImageWrapOptions wrap;
    // This style yields a different tag sequence and stores a deblocking value with the image.
    wrap.style = ImageWrapStyle::BytecodeLoader;
    wrap.deblocking = 0.5;
    const std::vector<Tag> tags = loadAndListTags(jpeg, 10, &movie, owner, client, wrap);
    ASSERT_EQ(codesOf(tags), (std::vector<int32_t>{69, 90, 85, 1, 0}));
    // The first tag's body is a 32-bit word equal to 8, and the movie reports that same value as
    // its attribute flags.
    EXPECT_EQ(tags[0].body, (std::vector<uint8_t>{8, 0, 0, 0}));
    EXPECT_EQ(movie->attributeFlags(), 8u);

    TagReader bitmap(tags[1].body.data(), static_cast<int32_t>(tags[1].body.size()));
    EXPECT_EQ(bitmap.readU16(), 1);
    // The body holds the id, an offset, the deblocking value scaled by 256 and then the image. The
    // offset is the JPEG's length plus 4, and exactly that many bytes remain after these three
    // fields, so nothing follows the image part.
    const uint32_t alphaOffset = bitmap.readU32();
    EXPECT_EQ(bitmap.readU16(), 128); // 0.5 x 256
    EXPECT_EQ(alphaOffset, jpeg.size() + 4);
    EXPECT_EQ(static_cast<size_t>(bitmap.remaining()), alphaOffset);

    TagReader place(tags[2].body.data(), static_cast<int32_t>(tags[2].body.size()));
    EXPECT_EQ(place.readU16(), 1);
    EXPECT_EQ(place.readU16(), 1);
    // 40 x 10 pixels times 20 give 0..800 by 0..200.
    EXPECT_EQ(place.readRect(), Rect::fromEdges(0, 800, 0, 200));
}

TEST(ImageWrapper, UnreadableSizeGivesEmptyStage) {
    // Only start and end of image: with no frame header the size cannot be read, yet the load
    // succeeds with a zero-sized frame, the same five tags and a shape that still reaches its end
    // record.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    NullMovieClient client;
    std::unique_ptr<Movie> owner;
    Movie* movie = nullptr;
    const std::vector<Tag> tags = loadAndListTags(jpeg, 10, &movie, owner, client);
    EXPECT_EQ(movie->error(), MovieError::None);
    EXPECT_EQ(movie->frameRect(), Rect::fromEdges(0, 0, 0, 0));
    EXPECT_EQ(codesOf(tags), (std::vector<int32_t>{21, 2, 26, 1, 0}));
    EXPECT_TRUE(readShape(tags[1].body).ended);
}

TEST(ImageWrapper, WrappedMovieVersionFollowsContentVersion) {
    // The movie version stays between 6 and 8: 5 rises to 6, 7 stays, 10 drops to 8. The bitmap
    // limit is 2880 below content version 10 and 8192 from 10, which the clamping rows above rely
    // on.
    EXPECT_EQ(wrappedMovieVersion(5), 6);
    EXPECT_EQ(wrappedMovieVersion(6), 6);
    EXPECT_EQ(wrappedMovieVersion(7), 7);
    EXPECT_EQ(wrappedMovieVersion(8), 8);
    EXPECT_EQ(wrappedMovieVersion(10), 8);
    EXPECT_EQ(maxBitmapDimension(9), 2880);
    EXPECT_EQ(maxBitmapDimension(10), 8192);
}

} // namespace
} // namespace vexel
