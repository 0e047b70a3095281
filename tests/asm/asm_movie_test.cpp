// Assembled movies checked field by field: header, frames, labels, scene data, raw tags,
// compression, includes, and directive sets added from outside the core.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "asm/parsed_movie.h"
#include "asm/temporary_directory.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembler.h"
#include "vexel-asm/assembly_context.h"
#include "movie/tag_table.h"

namespace vexel::assembler {
namespace {

using testing::bytesOf;
using testing::ParsedMovie;
using testing::ParsedTag;
using testing::parseMovie;

// On failure this returns a default ParsedMovie rather than throwing. A broken case then reports
// through the EXPECTs here and through the field comparisons that follow, instead of crashing the
// test.
ParsedMovie assembleAndParse(std::string_view source, const AssemblyOptions& options = {}) {
    AssemblyResult result = assembleText(source, "test.vxa", options);
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    EXPECT_TRUE(movie.has_value()) << "the assembled movie does not parse";
    return movie.value_or(ParsedMovie{});
}

std::vector<int> codesOf(const std::vector<ParsedTag>& tags) {
    std::vector<int> codes;
    for (const ParsedTag& tag : tags) {
        codes.push_back(tag.code);
    }
    return codes;
}

// frameRate is the stored 8.8 fixed-point value, so rate 12 is 12 × 256. frameRect is in twips.
struct HeaderCase {
    const char* source;
    const char* signature;
    int version;
    Rect frameRect;
    uint16_t frameRate;
    uint16_t frameCount;
};

TEST(AsmMovie, HeaderFields) {
    // An empty source gives the defaults: version 10, a 550 by 400 px stage (11000 by 8000 twips)
    // and rate 12. Rate 29.97 × 256 = 7672.32, stored as 7672; 0.5 gives 128; 255.99609375 gives
    // 65535. "stage 12.5 10px" is 250 by 200 twips, at 20 twips per pixel. Four values mean xmin,
    // xmax, ymin, ymax. "compress on" switches the signature to ZVQ.
    const HeaderCase cases[] = {
        {"", "JVQ", 10, Rect::fromEdges(0, 11000, 0, 8000), 12 * 256, 0},
        {"version 6\nstage 0 100tw -20tw 40tw\nrate 29.97\nshowframe", "JVQ", 6,
         Rect::fromEdges(0, 100, -20, 40), 7672, 1},
        {"stage 12.5 10px\nrate 0.5\nversion 1", "JVQ", 1, Rect::fromEdges(0, 250, 0, 200), 128, 0},
        {"rate 255.99609375\nframes 7\nshowframe", "JVQ", 10, Rect::fromEdges(0, 11000, 0, 8000), 65535, 7},
        {"compress on\nversion 255\nstage 1tw 1tw\nrate 0", "ZVQ", 255, Rect::fromEdges(0, 1, 0, 1), 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.source);
        ParsedMovie movie = assembleAndParse(c.source);
        EXPECT_EQ(movie.signature, c.signature);
        EXPECT_EQ(movie.version, c.version);
        EXPECT_EQ(movie.frameRect, c.frameRect);
        EXPECT_EQ(movie.frameRate, c.frameRate);
        EXPECT_EQ(movie.frameCount, c.frameCount);
        // No byte may follow the end tag.
        EXPECT_EQ(movie.trailingBytes, 0u);
    }
}

struct FrameCase {
    const char* source;
    uint16_t frameCount;
    std::vector<int> codes;
};

TEST(AsmMovie, FramesAreCountedAndTheLastFrameIsClosed) {
    const FrameCase cases[] = {
        {"", 0, {0}},
        {"showframe", 1, {1, 0}},
        {"showframe\nshowframe 3", 4, {1, 1, 1, 1, 0}},
        // Tags after the last showframe form one more frame.
        {"label a\nshowframe\nlabel b", 2, {43, 1, 43, 1, 0}},
        {"background #000000", 1, {9, 1, 0}},
        // An explicit count is written as given, whatever the timeline holds.
        {"frames 0\nshowframe 2", 0, {1, 1, 0}},
        {"frames 9\nshowframe", 9, {1, 0}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.source);
        ParsedMovie movie = assembleAndParse(c.source);
        EXPECT_EQ(movie.frameCount, c.frameCount);
        EXPECT_EQ(codesOf(movie.tags), c.codes);
    }
}

// 65535 show-frame tags plus the end tag make 65536 tags.
TEST(AsmMovie, MaximumFrameCount) {
    ParsedMovie movie = assembleAndParse("showframe 65535");
    EXPECT_EQ(movie.frameCount, 65535);
    EXPECT_EQ(movie.tags.size(), 65536u);
}

// longHeader records whether the tag was written with the long length form.
struct TagCase {
    const char* source;
    int code;
    bool longHeader;
    std::vector<uint8_t> body;
};

TEST(AsmMovie, RawTagsAndTagDirectives) {
    const std::vector<uint8_t> body62(62, 0xAA);
    const std::vector<uint8_t> body63(63, 0xAA);
    // var is written seven bits at a time, low bits first, with 0x80 set on every byte but the
    // last. So 300 = 0x12C becomes 0xAC 0x02, and 0xFFFFFFFF takes five bytes ending in 0x0F.
    // Fixed-size values are little-endian: u32 -1 is four 0xFF bytes, u16 -32768 is 00 80, f32 1.5
    // is 0x3FC00000 and f64 -2 is 0xC000000000000000. str appends a zero byte; chars does not.
    const TagCase cases[] = {
        {"tag 9 ff0000", 9, false, {0xFF, 0x00, 0x00}},
        {"tag 9 long ff 00 00", 9, true, {0xFF, 0x00, 0x00}},
        {"tag 1023", 1023, false, {}},
        {"tag 0x2B long", 43, true, {}},
        {"tag 300 u8 1 u16 0x1234 u32 -1 var 300 chars \"ab\" str \"c\"",
         300,
         false,
         {0x01, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xAC, 0x02, 'a', 'b', 'c', 0}},
        {"tag 5 f32 1.5 f64 -2", 5, false, {0, 0, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"tag 5 var 0xFFFFFFFF u16 -32768 u8 255",
         5,
         false,
         {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x80, 0xFF}},
        {"background #336699", 9, false, {0x33, 0x66, 0x99}},
        {"label \"start\"", 43, false, {'s', 't', 'a', 'r', 't', 0}},
        {"label x anchor", 43, false, {'x', 0, 1}},
        {"label \"\\u{e9}t\\u{e9}\"", 43, false, {0xC3, 0xA9, 't', 0xC3, 0xA9, 0}},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.source);
        ParsedMovie movie = assembleAndParse(c.source);
        // Three tags: the one under test, the show-frame that closes the frame it falls in, and
        // the end tag.
        ASSERT_EQ(movie.tags.size(), 3u);
        EXPECT_EQ(movie.tags[0].code, c.code);
        EXPECT_EQ(movie.tags[0].longHeader, c.longHeader);
        EXPECT_EQ(movie.tags[0].body, c.body);
    }
    // The short header holds bodies up to 62 bytes; 63 needs the long form.
    for (const auto& body : {body62, body63}) {
        std::string source = "tag 77 " + std::string(body.size() * 2, 'a');
        // Written as one run of hex digits ("aaaa..." is 0xAA bytes).
        ParsedMovie movie = assembleAndParse(source);
        ASSERT_FALSE(movie.tags.empty());
        EXPECT_EQ(movie.tags[0].body, body);
        EXPECT_EQ(movie.tags[0].longHeader, body.size() >= 63);
    }
}

TEST(AsmMovie, BytesAreWrittenAsTheyAre) {
    // A show-frame tag written as raw bytes is not counted as a frame: it is content, so the
    // assembler closes a frame after it before the end tag.
    AssemblyResult result = assembleText("frames 0\nbytes 4000\n", "test.vxa");
    ASSERT_TRUE(result.ok);
    ASSERT_GE(result.movie.size(), 4u);
    const std::vector<uint8_t> tail(result.movie.end() - 6, result.movie.end());
    // 0x40 0x00 is the little-endian header of code 1 with length 0. The six bytes are therefore
    // the raw pair, then the show-frame the assembler adds, then the end tag 00 00.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x40, 0x00, 0x40, 0x00, 0x00, 0x00}));
}

TEST(AsmMovie, SceneAndLabelData) {
    ParsedMovie movie = assembleAndParse("scenes\n"
                                         "  scene 0 \"A\"\n"
                                         "  scene 200 B\n"
                                         "  framelabel 0 \"s\"\n"
                                         "end scenes\n"
                                         "showframe\n");
    ASSERT_EQ(codesOf(movie.tags), (std::vector<int>{86, 1, 0}));
    // The body is: scene count 2; scene 0 "A"; 200 as a var (0xC8 0x01) with "B"; frame label
    // count 1; then frame 0 "s".
    EXPECT_EQ(movie.tags[0].body, (std::vector<uint8_t>{2, 0, 'A', 0, 0xC8, 0x01, 'B', 0, 1, 0, 's', 0}));

    ParsedMovie empty = assembleAndParse("scenes\nend\n");
    // An empty block still writes both counts, zero scenes and zero frame labels.
    EXPECT_EQ(empty.tags[0].body, (std::vector<uint8_t>{0, 0}));
}

TEST(AsmMovie, CompressedMovieInflatesToItsUncompressedTwin) {
    const std::string source =
        "version 8\nstage 550 400\nbackground #102030\n"
        "label one\nshowframe\nlabel two\ntag 777 long str \"payload payload payload\"\n"
        "showframe 20\n";
    // "compress" is the last line in both sources, yet it still decides the signature and packing
    // of the whole movie.
    AssemblyResult plain = assembleText(source + "compress off\n", "twin.vxa");
    AssemblyResult packed = assembleText(source + "compress on\n", "twin.vxa");
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(packed.ok);
    ASSERT_EQ(std::string(packed.movie.begin(), packed.movie.begin() + 3), "ZVQ");
    ASSERT_EQ(std::string(plain.movie.begin(), plain.movie.begin() + 3), "JVQ");
    EXPECT_LT(packed.movie.size(), plain.movie.size());
    // Same version and declared length; the inflated body is the uncompressed body.
    EXPECT_TRUE(std::equal(plain.movie.begin() + 3, plain.movie.begin() + 8, packed.movie.begin() + 3));
    auto inflated = testing::uncompressedImage(packed.movie);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(*inflated, plain.movie);

    // The player's loader, fed one byte at a time, reads the same image and counts the frames.
    NullMovieClient client;
    Movie movie(client, MovieRole::Root);
    for (uint8_t byte : packed.movie) {
        movie.pushData(&byte, 1);
    }
    movie.endOfData();
    EXPECT_EQ(movie.error(), MovieError::None);
    ASSERT_TRUE(movie.isImageComplete());
    EXPECT_TRUE(
        std::equal(plain.movie.begin(), plain.movie.end(), movie.image().begin(), movie.image().end()));
    // 1 + 20 show-frames make 21 frames. framesScanned matching frameCount means the loader walked
    // every frame of the image.
    EXPECT_EQ(movie.frameCount(), 21);
    EXPECT_EQ(movie.framesScanned(), 21);
}

// part.vxi lives in lib/, so its "../data.bin" and "more.vxi" are resolved from lib/ rather than
// from the directory of main.vxa.
TEST(AsmMovie, IncludesAndBinaryFilesResolveRelativeToTheIncludingFile) {
    testing::TemporaryDirectory dir;
    dir.write("data.bin", std::string("\x01\x02\x03", 3));
    dir.write("lib/part.vxi", "tag 21 u16 1 file \"../data.bin\"\ninclude \"more.vxi\"\n");
    dir.write("lib/more.vxi", "label \"from more\"\n");
    std::string main = dir.write("main.vxa", "include \"lib/part.vxi\"\nshowframe\n");

    AssemblyResult result = assembleFile(main);
    ASSERT_TRUE(result.ok) << result.errors.front();
    auto movie = parseMovie(result.movie);
    ASSERT_TRUE(movie);
    ASSERT_EQ(codesOf(movie->tags), (std::vector<int>{21, 43, 1, 0}));
    // u16 1 gives 01 00, followed by the three bytes of data.bin.
    EXPECT_EQ(movie->tags[0].body, (std::vector<uint8_t>{1, 0, 1, 2, 3}));

    auto canonical = [&](const char* name) {
        return std::filesystem::weakly_canonical(dir.file(name)).string();
    };
    // dependencies holds every file read, canonicalised, in the order each was first read.
    // data.bin comes before more.vxi because its file argument precedes the include in part.vxi.
    EXPECT_EQ(result.dependencies,
              (std::vector<std::string>{canonical("main.vxa"), canonical("lib/part.vxi"),
                                        canonical("data.bin"), canonical("lib/more.vxi")}));
}

// A directive set defined outside the core, as later subsystems add theirs: a block with a
// timeline of its own (the shape of a sprite) and state that finishes after the last line.
class TestSpriteBlock : public Block {
public:
    // m_id is the character id from the directive, and it is written as the first field of the
    // sprite tag.
    explicit TestSpriteBlock(uint16_t id) : m_id(id) {}
    std::string_view name() const override { return "testsprite"; }
    // Returning true lets timeline directives such as label, showframe and a nested testsprite run
    // inside the block. Top-level directives such as rate are still refused.
    bool acceptsTimelineDirectives() const override { return true; }
    // popTimeline must come before context.timeline(). It removes the block's own timeline, so the
    // writer taken afterwards belongs to the enclosing timeline, which receives the sprite tag.
    // finish yields the block's tag bytes, and these follow the id and frame count.
    bool end(AssemblyContext& context) override {
        std::unique_ptr<TimelineBuilder> timeline = context.popTimeline();
        std::vector<uint8_t> tags;
        if (!timeline || !timeline->finish(tags)) {
            return context.error("testsprite: bad timeline");
        }
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(tag::DefineSprite);
        writer.writeU16(m_id);
        writer.writeU16(static_cast<uint16_t>(timeline->frameCount()));
        writer.writeBytes(tags);
        writer.endTag();
        return true;
    }

private:
    uint16_t m_id;
};

// This state is reached through context.state<CountingState>(), and the test expects one shared
// count per assembly. finish runs after the last source line and writes tag 800 with that count as
// a u16.
struct CountingState : DirectiveState {
    int sprites = 0;
    bool finish(AssemblyContext& context) override {
        MovieWriter body;
        body.writeU16(static_cast<uint16_t>(sprites));
        context.timeline().writer().writeTag(800, body.bytes());
        return true;
    }
};

// Starts from every built-in directive and adds testsprite at the timeline place, with its usage
// text.
DirectiveRegistry registryWithTestSprite() {
    DirectiveRegistry registry;
    registerAllDirectives(registry);
    registry.add("testsprite", DirectivePlace::Timeline, "testsprite ID",
                 [](AssemblyContext& context, Arguments& args) {
                     // Ids run from 1 to 65535, so they fit the u16 written by TestSpriteBlock.
                     auto id = args.integer("a character id", 1, 65535);
                     if (!id || !args.finish() ||
                         !context.defineCharacter(static_cast<uint32_t>(*id), "sprite")) {
                         return false;
                     }
                     context.state<CountingState>().sprites++;
                     // The timeline is pushed before the block so that the block's end can pop
                     // exactly this timeline.
                     context.pushTimeline();
                     context.pushBlock(std::make_unique<TestSpriteBlock>(static_cast<uint16_t>(*id)));
                     return true;
                 });
    return registry;
}

TEST(AsmMovie, DirectiveSetsAddBlocksWithTimelines) {
    DirectiveRegistry registry = registryWithTestSprite();
    AssemblyOptions options;
    options.registry = &registry;
    ParsedMovie movie = assembleAndParse("testsprite 5\n"
                                         "  label \"inner\"\n"
                                         "  showframe\n"
                                         "  testsprite 6\n"
                                         "    tag 700\n"
                                         "  end testsprite\n"
                                         "end\n"
                                         "showframe\n",
                                         options);
    // The inner sprite's last frame was closed by its end; the outer sprite's tag holds it. The
    // state's tag, written after the last line, falls into a frame closed after it.
    ASSERT_EQ(codesOf(movie.tags), (std::vector<int>{39, 1, 800, 1, 0}));
    // Two frames: the one closed by the final showframe, and the one closed after tag 800.
    EXPECT_EQ(movie.frameCount, 2);
    const std::vector<uint8_t>& outer = movie.tags[0].body;
    ASSERT_GE(outer.size(), 4u);
    // The outer sprite's header holds id 5 and then frame count 2: the label frame, then the frame
    // holding the inner sprite.
    EXPECT_EQ(outer[0] | (outer[1] << 8), 5);
    EXPECT_EQ(outer[2] | (outer[3] << 8), 2);
    // The embedded tags start after the 4-byte id and frame-count header. The same applies to the
    // inner sprite at the next level.
    auto inner = testing::parseTags(std::span(outer).subspan(4));
    ASSERT_TRUE(inner);
    ASSERT_EQ(codesOf(*inner), (std::vector<int>{43, 1, 39, 1, 0}));
    auto innermost = testing::parseTags(std::span((*inner)[2].body).subspan(4));
    ASSERT_TRUE(innermost);
    EXPECT_EQ(codesOf(*innermost), (std::vector<int>{700, 1, 0}));
    // Both testsprite directives, the outer one and the nested one, were counted, so the count is
    // 2.
    EXPECT_EQ(movie.tags[2].body, (std::vector<uint8_t>{2, 0}));

    // A second definition of an id is refused, naming the first.
    AssemblyResult duplicate = assembleText("testsprite 5\nend\ntestsprite 5\nend\n", "dup.vxa", options);
    ASSERT_FALSE(duplicate.ok);
    EXPECT_EQ(duplicate.errors.front(), "dup.vxa:3: character 5 is already defined (as sprite at line 1)");
    // Top-level directives stay outside timeline blocks.
    AssemblyResult nested = assembleText("testsprite 5\n  rate 3\nend\n", "nested.vxa", options);
    ASSERT_FALSE(nested.ok);
    EXPECT_EQ(nested.errors.front(),
              "nested.vxa:2: 'rate' is not allowed inside 'testsprite' (only at the top level)");
}

// Every sample source in the tree assembles into a well-formed movie.
TEST(AsmMovie, SampleSourcesAssemble) {
    // The environment variable overrides the build-time fallback path, so the samples can be found
    // from another checkout.
    const char* sourceDir = std::getenv("VEXEL_SOURCE_DIR");
    std::filesystem::path root = sourceDir ? sourceDir : VEXEL_SOURCE_DIR_FALLBACK;
    std::vector<std::filesystem::path> sources = {root / "examples" / "demo.vxa"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "tests" / "movies")) {
        if (entry.path().extension() == ".vxa") {
            sources.push_back(entry.path());
        }
    }
    // At least the demo plus three sample movies must be found, so a wrong root fails here instead
    // of passing with nothing to check.
    ASSERT_GE(sources.size(), 4u);
    for (const auto& path : sources) {
        SCOPED_TRACE(path.string());
        AssemblyResult result = assembleFile(path.string());
        ASSERT_TRUE(result.ok) << result.errors.front();
        auto movie = parseMovie(result.movie);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->trailingBytes, 0u);
        size_t frames = 0;
        for (const ParsedTag& tag : movie->tags) {
            frames += tag.code == 1 ? 1 : 0;
        }
        // The header's frame count must equal the number of show-frame tags (code 1) in the movie.
        EXPECT_EQ(movie->frameCount, frames);
    }
}

} // namespace
} // namespace vexel::assembler
