// Bitmap characters decoded on first use: the tag header read from the recorded bytes (short and
// long forms), failures remembered, pixels dropped and decoded again, and locks held by prepared
// fills that keep pixels from being dropped under memory pressure.
#include <gtest/gtest.h>

#include <memory>

#include "movie/character_dictionary.h"
#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"
#include "render/bitmap_painter.h"
#include "render/fill_preparation.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

Bytes opaqueBody() {
    return losslessBody(5, 2, 2, {}, 0, Bytes{0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1});
}

Bytes shortTag(uint16_t code, const Bytes& body) {
    Bytes tag;
    appendU16(tag, static_cast<uint32_t>(code << 6) | static_cast<uint32_t>(body.size()));
    append(tag, body);
    return tag;
}

CharacterEntry* defineBitmap(CharacterDictionary& dictionary, uint16_t id, uint16_t code, const Bytes& tag) {
    CharacterEntry* entry = dictionary.defineCharacter(id, CharacterKind::Bitmap, code);
    entry->data = tag;
    return entry;
}

TEST(BitmapCharacter, DecodedOnFirstUseFromEitherHeaderForm) {
    const Bytes body = opaqueBody();
    ASSERT_LT(body.size(), 0x3Fu);
    const Bytes shortForm = shortTag(20, body);
    const Bytes longForm = wholeTag(20, body);
    CharacterDictionary dictionary;
    for (const Bytes* tag : {&shortForm, &longForm}) {
        CharacterEntry* entry = defineBitmap(dictionary, tag == &shortForm ? 1 : 2, 20, *tag);
        EXPECT_EQ(bitmapImageOf(entry), nullptr);
        const BitmapImage* image = decodeBitmapCharacter(*entry);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->texel(1, 0), (WideColor{6, 5, 4, 255}));
        EXPECT_EQ(decodeBitmapCharacter(*entry), image) << "decoded once, then cached";
    }
    // A header whose length runs past the recorded bytes reads what is there.
    EXPECT_EQ(bitmapTagBody(Bytes{0x3F, 0x05, 9, 0, 0, 0, 1}).size(), 1u);
    EXPECT_TRUE(bitmapTagBody(Bytes{0x3F, 0x05, 9}).empty());
}

TEST(BitmapCharacter, FailureIsRememberedAndOtherKindsAreRefused) {
    CharacterDictionary dictionary;
    const Bytes bad = wholeTag(36, Bytes{1, 0, 9, 1, 0, 1, 0});
    CharacterEntry* entry = defineBitmap(dictionary, 1, 36, bad);
    EXPECT_EQ(decodeBitmapCharacter(*entry), nullptr);
    EXPECT_NE(entry->decoded, nullptr) << "the failure is cached";
    EXPECT_EQ(decodeBitmapCharacter(*entry), nullptr);
    // Dropping forgets the failure too, so the next use tries again.
    EXPECT_FALSE(dropBitmapPixels(*entry));
    EXPECT_EQ(entry->decoded, nullptr);

    CharacterEntry* shape = dictionary.defineCharacter(2, CharacterKind::Shape, 2);
    const Bytes tag = wholeTag(20, opaqueBody());
    shape->data = tag;
    EXPECT_EQ(decodeBitmapCharacter(*shape), nullptr);
}

TEST(BitmapCharacter, DroppedPixelsAreDecodedAgainUnlessLocked) {
    CharacterDictionary dictionary;
    const Bytes tag = wholeTag(20, opaqueBody());
    CharacterEntry* a = defineBitmap(dictionary, 1, 20, tag);
    CharacterEntry* b = defineBitmap(dictionary, 7, 20, tag);
    defineBitmap(dictionary, 9, 20, tag); // never used: nothing to release
    ASSERT_NE(decodeBitmapCharacter(*a), nullptr);
    const BitmapImage* imageB = decodeBitmapCharacter(*b);
    ASSERT_NE(imageB, nullptr);
    {
        BitmapPixelLock lock(imageB);
        BitmapPixelLock copy = lock;
        EXPECT_FALSE(dropBitmapPixels(*b));
        EXPECT_EQ(releaseBitmapPixels(dictionary), 1u) << "only the unlocked bitmap";
        EXPECT_EQ(bitmapImageOf(a), nullptr);
        EXPECT_EQ(bitmapImageOf(b), imageB);
        EXPECT_EQ(imageB->pixelLockCount(), 2);
    }
    EXPECT_EQ(imageB->pixelLockCount(), 0);
    EXPECT_EQ(releaseBitmapPixels(dictionary), 1u);
    EXPECT_EQ(bitmapImageOf(b), nullptr);
    const BitmapImage* again = decodeBitmapCharacter(*a);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->texel(0, 1), (WideColor{9, 8, 7, 255}));
}

TEST(BitmapCharacter, PassingTheResidentBudgetReleasesUnlockedBitmaps) {
    const BitmapDecodeLimits saved = bitmapDecodeLimits();
    CharacterDictionary dictionary;
    const Bytes tag = wholeTag(20, opaqueBody());
    CharacterEntry* a = defineBitmap(dictionary, 1, 20, tag);
    CharacterEntry* b = defineBitmap(dictionary, 2, 20, tag);
    CharacterEntry* c = defineBitmap(dictionary, 3, 20, tag);
    const BitmapImage* imageA = decodeBitmapCharacter(*a, &dictionary);
    ASSERT_NE(imageA, nullptr);
    BitmapPixelLock lockA(imageA);
    ASSERT_NE(decodeBitmapCharacter(*b, &dictionary), nullptr);

    // Every image of the process now passes a budget of one byte: the next decode releases the
    // unlocked bitmap b, keeps the locked a, and keeps the image it has just decoded.
    BitmapDecodeLimits tight = saved;
    tight.residentBudget = 1;
    setBitmapDecodeLimits(tight);
    const BitmapImage* imageC = decodeBitmapCharacter(*c, &dictionary);
    setBitmapDecodeLimits(saved);
    ASSERT_NE(imageC, nullptr);
    EXPECT_EQ(bitmapImageOf(a), imageA);
    EXPECT_EQ(bitmapImageOf(b), nullptr);
    EXPECT_EQ(bitmapImageOf(c), imageC);
    ASSERT_NE(decodeBitmapCharacter(*b, &dictionary), nullptr) << "decoded again on its next use";
    EXPECT_EQ(bitmapImageOf(b)->texel(0, 1), (WideColor{9, 8, 7, 255}));
}

TEST(BitmapCharacter, LockOutlivingItsImageReleasesSafely) {
    // A renderer's cached fill may be destroyed after the movie that owned its bitmap; the
    // sanitizer build checks that releasing the lock then touches no freed memory.
    const Bytes tag = wholeTag(20, opaqueBody());
    BitmapPixelLock lock;
    {
        CharacterDictionary dictionary;
        CharacterEntry* entry = defineBitmap(dictionary, 1, 20, tag);
        const BitmapImage* image = decodeBitmapCharacter(*entry, &dictionary);
        ASSERT_NE(image, nullptr);
        lock = BitmapPixelLock(image);
        EXPECT_EQ(image->pixelLockCount(), 1);
    }
    BitmapPixelLock copy = lock;
    EXPECT_NE(copy.image(), nullptr);
}

TEST(BitmapCharacter, PreparedFillsLockTheirBitmap) {
    CharacterDictionary dictionary;
    const Bytes tag = wholeTag(20, opaqueBody());
    CharacterEntry* entry = defineBitmap(dictionary, 1, 20, tag);
    const BitmapImage* image = decodeBitmapCharacter(*entry);
    ASSERT_NE(image, nullptr);
    FillPreparation preparation;
    auto style = std::make_unique<FillStyle>();
    style->kind = FillKind::Bitmap;
    style->bitmap = std::make_shared<BitmapFill>();
    style->bitmap->bitmap = entry;
    static_cast<FillStylePreparer&>(preparation).prepareForInstance(*style, Matrix{}, nullptr);
    static_cast<FillTargetPreparer&>(preparation).prepareForTarget(*style, FillTarget{});
    ASSERT_NE(style->bitmap->sampling, nullptr);
    EXPECT_EQ(releaseBitmapPixels(dictionary), 0u) << "a prepared fill samples these pixels";
    WideColor out[2];
    style->compositeRun(*style, out, 0, 0, 2);
    EXPECT_EQ(out[1], (WideColor{6, 5, 4, 255}));
    style.reset();
    EXPECT_EQ(releaseBitmapPixels(dictionary), 1u);
}

} // namespace
} // namespace vexel
