// CharacterDictionary: first definition wins, full ids, reserved ids, kinds on lookup, parking,
// export names, bitmap shapes and the lifetime of imported entries.
#include <gtest/gtest.h>

#include <memory>

#include "movie/character_dictionary.h"

namespace vexel {
namespace {

TEST(CharacterDictionary, FirstDefinitionWinsAndIdsAreToldApartByAllBits) {
    CharacterDictionary dictionary;
    // Ids 0x0034 and 0x1234 share their low byte but must stay separate entries.
    CharacterEntry* low = dictionary.defineCharacter(0x0034, CharacterKind::Shape, 2);
    CharacterEntry* high = dictionary.defineCharacter(0x1234, CharacterKind::Sprite, 39);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // A second definition of an id is refused, whatever its kind, and the first entry keeps its
    // Shape kind.
    EXPECT_EQ(dictionary.defineCharacter(0x0034, CharacterKind::Bitmap, 6), nullptr);
    EXPECT_EQ(dictionary.lookupCharacter(0x0034), low);
    EXPECT_EQ(dictionary.lookupCharacter(0x1234), high);
    // 0x00B4 differs from 0x0034 only in bit 7, yet it is not found, so ids are compared on all
    // bits.
    EXPECT_EQ(dictionary.lookupCharacter(0x00B4), nullptr);
    EXPECT_EQ(dictionary.lookupCharacter(0x0034)->kind, CharacterKind::Shape);
    // The refused definition is not counted.
    EXPECT_EQ(dictionary.definedCount(), 2u);
}

TEST(CharacterDictionary, FilesCannotDefineReservedIds) {
    CharacterDictionary dictionary;
    for (uint16_t id : {kMainTimelineCharacterId, kBitmapShapeCharacterId, kParkedCharacterId}) {
        // defineCharacter refuses every reserved id.
        EXPECT_EQ(dictionary.defineCharacter(id, CharacterKind::Shape, 2), nullptr) << id;
    }
    // Files cannot create Imported entries through defineCharacter either; those come only from
    // defineImport.
    EXPECT_EQ(dictionary.defineCharacter(5, CharacterKind::Imported, 2), nullptr);
    // definePlayerCharacter may take a reserved id, but only once, as the check below shows.
    CharacterEntry* main = dictionary.definePlayerCharacter(kMainTimelineCharacterId, CharacterKind::MainTimeline);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(dictionary.lookupCharacter(kMainTimelineCharacterId, CharacterKind::MainTimeline), main);
    EXPECT_EQ(dictionary.definePlayerCharacter(kMainTimelineCharacterId, CharacterKind::MainTimeline), nullptr);
}

TEST(CharacterDictionary, LookupWithAKindRefusesOtherKinds) {
    CharacterDictionary dictionary;
    CharacterEntry* shape = dictionary.defineCharacter(7, CharacterKind::Shape, 2);
    EXPECT_EQ(dictionary.lookupCharacter(7, CharacterKind::Shape), shape);
    // A kind mismatch returns null rather than the entry.
    EXPECT_EQ(dictionary.lookupCharacter(7, CharacterKind::Sound), nullptr);
    EXPECT_EQ(dictionary.lookupCharacter(7, CharacterKind::Button), nullptr);
    EXPECT_EQ(dictionary.lookupCharacter(8, CharacterKind::Shape), nullptr);
}

TEST(CharacterDictionary, RemovingParksEntriesInUseAndDestroysOthers) {
    CharacterDictionary dictionary;
    dictionary.defineCharacter(1, CharacterKind::Shape, 2);
    CharacterEntry* shown = dictionary.defineCharacter(2, CharacterKind::Shape, 2);
    shown->useCount = 1; // an instance on stage
    shown->bounds = Rect::fromEdges(0, 20, 0, 40);

    // An entry with no users is destroyed outright, so nothing is parked.
    EXPECT_TRUE(dictionary.removeCharacter(1));
    EXPECT_EQ(dictionary.parkedCount(), 0u);
    EXPECT_TRUE(dictionary.removeCharacter(2));
    // After parking, the id is no longer in the dictionary, so a second removal fails.
    EXPECT_FALSE(dictionary.removeCharacter(2));
    ASSERT_EQ(dictionary.parkedCount(), 1u);
    EXPECT_EQ(dictionary.parkedEntries()[0].get(), shown);
    // Still drawable through the instance's pointer, but no longer found by its id.
    EXPECT_EQ(shown->id, kParkedCharacterId);
    EXPECT_EQ(shown->bounds, Rect::fromEdges(0, 20, 0, 40));
    EXPECT_EQ(dictionary.lookupCharacter(2), nullptr);
    // The id is free for a new definition.
    CharacterEntry* again = dictionary.defineCharacter(2, CharacterKind::Bitmap, 6);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, shown);
}

TEST(CharacterDictionary, ExportNamesMoveBetweenEntriesAndLeaveWithThem) {
    CharacterDictionary dictionary;
    // An export for an undefined id fails and leaves no name behind.
    EXPECT_FALSE(dictionary.exportCharacter(3, "ghost"));
    EXPECT_EQ(dictionary.lookupExport("ghost"), nullptr);

    CharacterEntry* first = dictionary.defineCharacter(3, CharacterKind::Sprite, 39);
    CharacterEntry* second = dictionary.defineCharacter(4, CharacterKind::Sprite, 39);
    EXPECT_TRUE(dictionary.exportCharacter(3, "Hero"));
    EXPECT_EQ(dictionary.lookupExport("Hero"), first);
    EXPECT_EQ(dictionary.lookupExport("hero"), nullptr); // case-sensitive by default
    // Exporting the same name again moves it to the new entry and clears it from the old one.
    EXPECT_TRUE(dictionary.exportCharacter(4, "Hero"));
    EXPECT_EQ(dictionary.lookupExport("Hero"), second);
    EXPECT_TRUE(first->exportName.empty());
    EXPECT_EQ(second->exportName, "Hero");

    dictionary.removeCharacter(4);
    // Removing the entry also drops its export name.
    EXPECT_EQ(dictionary.lookupExport("Hero"), nullptr);

    CharacterDictionary older;
    // With case sensitivity off, "BALL" finds the export made as "Ball".
    older.setNamesCaseSensitive(false);
    older.defineCharacter(1, CharacterKind::Shape, 2);
    older.exportCharacter(1, "Ball");
    EXPECT_NE(older.lookupExport("BALL"), nullptr);
}

TEST(CharacterDictionary, OneBitmapShapePerBitmapAndRectangle) {
    CharacterDictionary dictionary;
    CharacterEntry* a = dictionary.defineCharacter(1, CharacterKind::Bitmap, 21);
    CharacterEntry* b = dictionary.defineCharacter(2, CharacterKind::Bitmap, 21);
    const Rect r = Rect::fromEdges(0, 200, 0, 100);
    CharacterEntry* shapeA = dictionary.bitmapShapeFor(*a, r);
    CharacterEntry* shapeB = dictionary.bitmapShapeFor(*b, r);
    ASSERT_NE(shapeA, shapeB);
    // Shape entries are reused for the same bitmap and rectangle; a different rectangle gives a
    // new one.
    EXPECT_EQ(dictionary.bitmapShapeFor(*a, r), shapeA);
    EXPECT_NE(dictionary.bitmapShapeFor(*a, Rect::fromEdges(0, 20, 0, 20)), shapeA);
    EXPECT_EQ(shapeA->kind, CharacterKind::BitmapShape);
    EXPECT_EQ(shapeA->id, kBitmapShapeCharacterId);
    EXPECT_EQ(shapeA->bitmap, a);
    // Bitmap shapes carry the reserved id and cannot be found through it.
    EXPECT_EQ(dictionary.lookupCharacter(kBitmapShapeCharacterId), nullptr);
    // The bitmap a shape fills is parked on removal, never freed under it.
    dictionary.removeCharacter(1);
    // The bitmap has no useCount set here, but the shape that fills it is enough to park it rather
    // than destroy it.
    EXPECT_EQ(dictionary.parkedCount(), 1u);
    EXPECT_EQ(shapeA->bitmap, a);
}

TEST(CharacterDictionary, ImportsPointAtRealCharactersAndOutliveTheSourceMovie) {
    auto source = std::make_shared<CharacterDictionary>();
    CharacterEntry* real = source->defineCharacter(9, CharacterKind::Shape, 2);
    real->bounds = Rect::fromEdges(1, 2, 3, 4);
    std::weak_ptr<CharacterDictionary> watch = source;

    CharacterDictionary importer;
    // The importer holds the source dictionary's shared pointer, which keeps it alive below.
    CharacterEntry* imported = importer.defineImport(5, *real, source);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->kind, CharacterKind::Imported);
    // Lookups through the import return the real entry and match the real entry's kind.
    EXPECT_EQ(importer.lookupCharacter(5), real);
    EXPECT_EQ(importer.lookupCharacter(5, CharacterKind::Shape), real);
    // An imported entry is not a valid import target (chains are flattened).
    EXPECT_EQ(importer.defineImport(6, *imported, nullptr), nullptr);

    // The source removes the character: it is parked because an importer uses it.
    source->removeCharacter(9);
    // The importer's use is enough to park the entry in the source.
    EXPECT_EQ(source->parkedCount(), 1u);
    EXPECT_EQ(importer.lookupCharacter(5), real);

    // The source movie goes away: lookups stop, the entry stays readable, owner is cleared.
    source->orphan();
    // Dropping the last outside pointer does not free the source, because the importer still holds
    // it.
    source.reset();
    ASSERT_FALSE(watch.expired());
    // After orphan, lookups through the import fail, but the entry's data can still be read and
    // its owner is null.
    EXPECT_EQ(importer.lookupCharacter(5), nullptr);
    EXPECT_EQ(real->bounds, Rect::fromEdges(1, 2, 3, 4));
    EXPECT_EQ(real->owner, nullptr);
}

TEST(CharacterDictionary, MutualImportsAreFreedWhenBothMoviesGo) {
    auto a = std::make_shared<CharacterDictionary>();
    auto b = std::make_shared<CharacterDictionary>();
    CharacterEntry* inA = a->defineCharacter(1, CharacterKind::Shape, 2);
    CharacterEntry* inB = b->defineCharacter(1, CharacterKind::Shape, 2);
    ASSERT_NE(a->defineImport(2, *inB, b), nullptr);
    ASSERT_NE(b->defineImport(2, *inA, a), nullptr);
    // A self-import holds no reference on itself.
    ASSERT_NE(a->defineImport(3, *inA, a), nullptr);
    EXPECT_EQ(a->lookupCharacter(3), inA);

    std::weak_ptr<CharacterDictionary> watchA = a;
    std::weak_ptr<CharacterDictionary> watchB = b;
    a->orphan();
    a.reset();
    // a survives its reset only through b's import.
    EXPECT_FALSE(watchA.expired()); // b's import still holds it
    b->orphan();
    b.reset();
    // Orphaning b releases b's import of a, so both dictionaries are freed.
    EXPECT_TRUE(watchA.expired());
    EXPECT_TRUE(watchB.expired());
}

TEST(CharacterDictionary, AnOrphanStillShownKeepsItsSources) {
    auto source = std::make_shared<CharacterDictionary>();
    CharacterEntry* real = source->defineCharacter(1, CharacterKind::Shape, 2);
    auto importer = std::make_shared<CharacterDictionary>();
    importer->defineImport(2, *real, source);
    CharacterEntry* sprite = importer->defineCharacter(3, CharacterKind::Sprite, 39);
    sprite->useCount = 1; // the importer's sprite is still on stage somewhere
    std::weak_ptr<CharacterDictionary> watch = source;
    source.reset();
    // The importer is orphaned while its sprite is still in use, so its reference to the source is
    // kept.
    importer->orphan();
    EXPECT_FALSE(watch.expired());
    // The real entry still counts the one import that uses it.
    EXPECT_EQ(real->importUseCount, 1u);
}

} // namespace
} // namespace vexel
