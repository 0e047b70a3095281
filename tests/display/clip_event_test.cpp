// Clip-action blocks across the version rules, clip-event delivery (one-shot events, key codes,
// the "_up"/"_over"/"_down" frames of version-6 sprites), and the sizes of filter lists.
#include <gtest/gtest.h>

#include "display/clip_event.h"
#include "display/filter_list.h"
#include "display/place_record.h"
#include "display_test_support.h"
#include "movie/tag_reader.h"

namespace vexel::test {
namespace {

// Writes a block: the reserved zero, the all-events mask, the records, the end mask.
struct BlockWriter {
    // Bytes collect in `writer`. `wide` picks u32 masks for version 6 and up and u16 masks below,
    // which is the rule the parser applies by version.
    MovieWriter writer;
    bool wide;
    // The reserved zero and the all-events mask are written at construction, so records can be
    // appended straight away.
    explicit BlockWriter(uint8_t version, uint32_t allEvents = 0) : wide(version >= 6) {
        writer.writeU16(0);
        mask(allEvents);
    }
    void mask(uint32_t value) {
        if (wide) {
            writer.writeU32(value);
        } else {
            writer.writeU16(static_cast<uint16_t>(value));
        }
    }
    // The u32 length covers the optional key-code byte plus the actions. For example, keyCode 13
    // with actions {9} writes length 2, then 13, then 9. A negative keyCode writes no key byte.
    BlockWriter& record(uint32_t events, std::vector<uint8_t> actions, int keyCode = -1) {
        mask(events);
        writer.writeU32(static_cast<uint32_t>(actions.size() + (keyCode >= 0 ? 1 : 0)));
        if (keyCode >= 0) {
            writer.writeU8(static_cast<uint8_t>(keyCode));
        }
        writer.writeBytes(actions);
        return *this;
    }
    std::vector<uint8_t> end() {
        // A zero mask ends the block; `end` returns the finished bytes.
        mask(0);
        return writer.takeBytes();
    }
};

TEST(ClipEventTest, BlocksDecodeByTheVersionRules) {
    struct Case {
        const char* what;
        uint8_t version;
        std::vector<uint8_t> block;
        size_t records;
        bool malformed;
    };
    // "u16 block read as u32": masks written as u16 make the version-6 reader's u32 reads
    // misalign, so no record is accepted. "length past the block": the first record stays and the
    // block is marked malformed. The tag-shaped cases put a short tag header in front. With 2 body
    // bytes it is skipped and the block parses cleanly. With length code 0x3F a u32 length of 1000
    // follows, which runs past the bytes.
    const std::vector<Case> cases = {
        {"u16 masks before 6", 5, BlockWriter(5, 0x3).record(0x1, {1, 2}).record(0x2, {3}).end(), 2, false},
        {"u32 masks from 6", 6, BlockWriter(6, 0x40001).record(0x40000, {1}).record(0x1, {}).end(), 2, false},
        {"u16 block read as u32", 6, BlockWriter(5).record(0x1, {1, 2}).end(), 0, true},
        {"key press record", 6, BlockWriter(6).record(ClipEvent::kKeyPress, {9}, 13).end(), 1, false},
        {"key press with length 0", 6,
         [] {
             MovieWriter w;
             w.writeU16(0);
             w.writeU32(0);
             w.writeU32(ClipEvent::kKeyPress);
             // A key-press record needs at least its key-code byte, so a length of 0 is malformed.
             w.writeU32(0);
             w.writeU32(0);
             return w.takeBytes();
         }(),
         0, true},
        {"length with the top bit", 6,
         [] {
             MovieWriter w;
             w.writeU16(0);
             w.writeU32(0);
             w.writeU32(1);
             // A length with bit 31 set is rejected even though one action byte follows.
             w.writeU32(0x80000001);
             w.writeU8(0);
             return w.takeBytes();
         }(),
         0, true},
        {"length past the block, after a good record", 6,
         [] {
             BlockWriter b(6);
             b.record(0x1, {5});
             b.mask(0x2);
             b.writer.writeU32(100);
             return b.writer.takeBytes();
         }(),
         1, true},
        {"missing end mask", 6,
         [] {
             BlockWriter b(6);
             b.record(0x1, {5});
             return b.writer.takeBytes();
         }(),
         1, true},
        {"tag-shaped header skipped", 6,
         [] {
             MovieWriter w;
             w.writeU16((12 << 6) | 2); // a short tag header with 2 body bytes
             w.writeU16(0xFFFF);
             BlockWriter b(6);
             b.record(0x1, {4});
             std::vector<uint8_t> rest = b.end();
             w.writeBytes(rest);
             return w.takeBytes();
         }(),
         1, false},
        {"tag-shaped header running out of the block", 6,
         [] {
             MovieWriter w;
             w.writeU16((12 << 6) | 0x3F);
             w.writeU32(1000);
             w.writeU32(0);
             return w.takeBytes();
         }(),
         0, true},
        {"empty block", 6, {}, 0, true},
    };
    for (const Case& c : cases) {
        const ClipActionBlock block = parseClipActionBlock(c.block, c.version);
        EXPECT_EQ(block.records.size(), c.records) << c.what;
        EXPECT_EQ(block.malformed, c.malformed) << c.what;
    }
    // The key code 13 is split off, and `actions` holds only the action byte after it.
    const ClipActionBlock keyed = parseClipActionBlock(cases[3].block, 6);
    ASSERT_EQ(keyed.records.size(), 1u);
    EXPECT_EQ(keyed.records[0].keyCode, 13);
    EXPECT_EQ(std::vector<uint8_t>(keyed.records[0].actions.begin(), keyed.records[0].actions.end()),
              std::vector<uint8_t>{9});
    // A version-5 block keeps the u16 masks as written: allEvents 0x3 and the second record's 0x2.
    const ClipActionBlock narrow = parseClipActionBlock(cases[0].block, 5);
    EXPECT_EQ(narrow.allEvents, 0x3u);
    EXPECT_EQ(narrow.records[1].events, 0x2u);
}

TEST(ClipEventTest, HandlerNamesCoverEveryBitButKeyPress) {
    int named = 0;
    // Every single bit from 1 up to and including kConstruct is checked. 18 of them have names,
    // and key press does not.
    for (uint32_t bit = 1; bit <= ClipEvent::kConstruct; bit <<= 1) {
        named += clipEventHandlerName(bit).empty() ? 0 : 1;
    }
    EXPECT_EQ(named, 18);
    EXPECT_EQ(clipEventHandlerName(ClipEvent::kReleaseOutside), "onReleaseOutside");
    EXPECT_TRUE(clipEventHandlerName(ClipEvent::kKeyPress).empty());
    // 0x3 has two bits set, so it gets no name; only single-bit masks are named.
    EXPECT_TRUE(clipEventHandlerName(0x3).empty());
}

// A version-`version` movie with sprite 10 placed at depth 1 carrying `block`.
std::vector<uint8_t> spriteWithActions(uint8_t version, std::vector<uint8_t> block,
                                       const std::function<void(MovieBuilder&)>& spriteBody = {}) {
    // The movie has two frames. Sprite 10 has three frames: empty ones unless `spriteBody` builds
    // them. It is placed at depth 1 with `block` as its clip actions.
    MovieBuilder movie(version, 2);
    movie.sprite(10, 3, [&](MovieBuilder& s) {
        if (spriteBody) {
            spriteBody(s);
        } else {
            s.showFrame(3);
        }
    });
    movie.place(Place{.depth = 1, .id = 10, .clipActions = std::move(block)}).showFrame(2);
    return movie.finish();
}

TEST(ClipEventTest, PlacementSendsInitializeThenLoadAndOneShotsRepeatOnlyAfterEnterFrame) {
    BlockWriter block(6);
    block.record(ClipEvent::kLoad | ClipEvent::kEnterFrame, {1}).record(ClipEvent::kInitialize, {2});
    Stage stage(spriteWithActions(6, block.end()));
    // Initialize (event 512) runs at queue 0, before load (event 1) at queue 1.
    EXPECT_EQ(stage.hooks.callsStartingWith("clipActions"),
              (std::vector<std::string>{"clipActions sprite10 event=512 queue=0 2.",
                                        "clipActions sprite10 event=1 queue=1 1."}));
    Timeline& sprite = *stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
    stage.hooks.calls.clear();
    // Load is a one-shot: it was already delivered at placement, so nothing runs.
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kLoad), 0) << "already received";
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kEnterFrame), 1);
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kEnterFrame), 1)
        << "enter frame clears first";
    // The onLoad handler call of version 6 is queued as well.
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kLoad), 2);
    EXPECT_EQ(stage.hooks.callsStartingWith("handler"),
              std::vector<std::string>{"handler sprite10 onLoad queue=1"});
}

TEST(ClipEventTest, KeyPressRecordsMatchTheirKeyCodeOnly) {
    BlockWriter block(6);
    block.record(ClipEvent::kKeyPress, {7}, 13).record(ClipEvent::kKeyPress | ClipEvent::kMouseDown, {8}, 32);
    Stage stage(spriteWithActions(6, block.end()));
    Timeline& sprite = *stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
    stage.hooks.calls.clear();
    // Key 12 matches neither record's key code, so neither runs.
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kKeyPress, 12), 0);
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kKeyPress, 13), 1);
    // Only the second record has the mouse-down bit, and it is queued at the SecondAction level
    // (queue=2 below).
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kMouseDown, 0, ActionQueue::SecondAction),
              1);
    EXPECT_EQ(stage.hooks.callsStartingWith("clipActions"),
              (std::vector<std::string>{"clipActions sprite10 event=131072 queue=1 7.",
                                        "clipActions sprite10 event=16 queue=2 8."}));
}

TEST(ClipEventTest, MalformedBlocksRaiseTheFatalFlagWhenDispatched) {
    BlockWriter block(6);
    block.record(ClipEvent::kMouseDown, {5});
    std::vector<uint8_t> bytes = block.writer.takeBytes(); // no end mask
    Stage stage(spriteWithActions(6, bytes));
    // The block has no end mask, so it is malformed. The fatal hook is raised at each dispatch,
    // not once at parse time.
    EXPECT_EQ(stage.hooks.fatalCount, 2) << "raised at each dispatch: initialize and load";
    Timeline& sprite = *stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kMouseDown), 1)
        << "records before the fault still run";
}

TEST(ClipEventTest, Version6MouseEventsDriveTheButtonFrames) {
    const auto body = [](MovieBuilder& s) {
        s.label("_UP").showFrame().label("_over").showFrame().label("_down").showFrame();
    };
    struct Case {
        uint32_t event;
        int32_t frame; // expected frame after the event, from frame 0
    };
    // Frames 0, 1 and 2 are the "_UP", "_over" and "_down" labels. Press and drag-over go to down;
    // release, roll-over and drag-out go to over; roll-out and release-outside go to up.
    const std::vector<Case> cases = {
        {ClipEvent::kPress, 2},    {ClipEvent::kDragOver, 2},  {ClipEvent::kRelease, 1},
        {ClipEvent::kRollOver, 1}, {ClipEvent::kRollOut, 0},   {ClipEvent::kReleaseOutside, 0},
        {ClipEvent::kDragOut, 1},  {ClipEvent::kMouseDown, 0},
    };
    for (const uint8_t version : {uint8_t{5}, uint8_t{6}}) {
        for (const Case& c : cases) {
            Stage stage(spriteWithActions(version, BlockWriter(version).end(), body));
            Timeline& sprite = *stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
            stage.displayList.sendClipEvent(sprite, c.event);
            // Version 5 sprites ignore these events and stay on frame 0, still playing. In version
            // 6 a button event moves the sprite and stops it. Mouse down is not a button event, so
            // the sprite keeps playing.
            const int32_t expected = version >= 6 ? c.frame : 0;
            EXPECT_EQ(sprite.currentFrame(), expected) << "version " << int(version) << " event " << c.event;
            EXPECT_EQ(sprite.isPlaying(), version < 6 || c.event == ClipEvent::kMouseDown);
        }
    }
}

TEST(ClipEventTest, KeyHandlersReachOnlyTheFocusedSprite) {
    Stage stage(spriteWithActions(6, BlockWriter(6).end()));
    // Only the handler methods listed here exist on the sprite.
    stage.hooks.handlerMethods = {"onKeyDown", "onMouseMove"};
    Timeline& sprite = *stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
    stage.hooks.calls.clear();
    // The onKeyDown handler exists, but the sprite is not focused, so nothing is called.
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kKeyDown), 0);
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kMouseMove), 1);
    EXPECT_EQ(stage.displayList.sendClipEvent(sprite, ClipEvent::kKeyUp), 0) << "no such handler";
}

TEST(FilterListTest, EachKindIsReadWithItsSize) {
    struct Case {
        uint8_t kind;
        std::vector<uint8_t> body;
    };
    // Fixed-size kinds use zero bodies of their size: kind 0 takes 23 bytes, 1 takes 9, 2 takes
    // 15, 3 takes 27 and 6 takes 80.
    const auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
    // Gradient kinds 4 and 7 size their body by the stop count.
    std::vector<uint8_t> gradient = {2};       // two stops
    gradient.insert(gradient.end(), 10, 0x11); // two colours, two ratios
    gradient.insert(gradient.end(), 19, 0);    // blur, angle, distance, strength, flags
    // The convolution body is a 2×3 matrix: 8 bytes before the matrix, 24 bytes for six 4-byte
    // values, then 4 and 1 more bytes.
    std::vector<uint8_t> convolution = {2, 3}; // 2 x 3
    convolution.insert(convolution.end(), 8 + 24 + 4 + 1, 0);
    const std::vector<Case> cases = {
        {0, zeros(23)}, {1, zeros(9)},    {2, zeros(15)}, {3, zeros(27)},
        {4, gradient},  {5, convolution}, {6, zeros(80)}, {7, gradient},
    };
    for (const Case& c : cases) {
        MovieWriter w;
        w.writeU8(2); // two filters of the kind, then a marker byte
        for (int i = 0; i < 2; ++i) {
            w.writeU8(c.kind);
            w.writeBytes(c.body);
        }
        w.writeU8(0xEE);
        const std::vector<uint8_t> bytes = w.takeBytes();
        TagReader reader(bytes);
        FilterList filters;
        EXPECT_TRUE(readFilterList(reader, filters)) << int(c.kind);
        EXPECT_EQ(filters.size(), 2u);
        // Reading the 0xEE marker right after the list proves that exactly two bodies were
        // consumed.
        EXPECT_EQ(reader.readU8(), 0xEE) << "kind " << int(c.kind);
    }
    // An unknown kind ends the list with an error; a short body too.
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{1, 8, 0}, std::vector<uint8_t>{1, 0, 1, 2}}) {
        TagReader reader(bad);
        FilterList filters;
        EXPECT_FALSE(readFilterList(reader, filters));
    }
}

TEST(FilterListTest, FieldsAfterTheListAreReadRight) {
    // Code 70: filters, blend mode, cache byte, on shape 1 at depth 2.
    MovieBuilder movie(10, 1);
    movie.shape(1);
    MovieWriter body;
    // Depth 2 and id 1 follow these flags. After them come the filter list, the blend-mode byte
    // and the cache byte that the comment above names.
    body.writeU16(0x02 | 0x100 | 0x200 | 0x400);
    body.writeU16(2);
    body.writeU16(1);
    body.writeU8(1);
    body.writeU8(2); // glow
    body.writeRgba(Color::fromRgba(255, 0, 0, 255));
    // The blur values 0x40000 read back as 4.0 (checked below), and the strength 0x180 reads back
    // as 1.5.
    body.writeU32(0x40000);
    body.writeU32(0x40000);
    body.writeU16(0x180);
    body.writeU8(0x20);
    body.writeU8(5); // blend mode
    body.writeU8(1); // cache as bitmap
    movie.tag(70, body.takeBytes()).showFrame();
    Stage stage(movie.finish());
    Instance* instance = stage.displayList.childAtDepth(stage.levelClip(), 2);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->blendMode(), 5);
    EXPECT_TRUE(instance->cacheAsBitmap());
    ASSERT_NE(instance->filters(), nullptr);
    ASSERT_EQ(instance->filters()->size(), 1u);
    EXPECT_EQ((*instance->filters())[0].kind, FilterKind::Glow);
    EXPECT_DOUBLE_EQ((*instance->filters())[0].blurX, 4.0);
    EXPECT_DOUBLE_EQ((*instance->filters())[0].strength, 1.5);
}

} // namespace
} // namespace vexel::test
