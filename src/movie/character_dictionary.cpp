// CharacterDictionary: definition, lookup, removal with parking, imports and export names.
#include "movie/character_dictionary.h"

#include <algorithm>

#include "movie/tag_table.h"

namespace vexel {

CharacterDictionary::~CharacterDictionary() {
    // Every entry is still alive while this body runs. Bitmap shapes go first, since their bitmap
    // may live in a source dictionary that only an imported entry keeps alive.
    releaseBitmapShapes();
    // Drops each imported entry's count on its target and its hold on the source dictionary; a
    // source held only here is destroyed at that point, while this dictionary's own members are
    // still intact.
    auto release = [this](auto& entries) {
        for (auto& entry : entries) {
            if (entry != nullptr) {
                releaseImport(*entry);
            }
        }
    };
    forEachPage(release);
    // Parked entries are released too, since a removed imported entry that was still in use kept
    // its links.
    release(m_parked);
}

// The page is made on first use of any of its ids: id 0x1234 lands in page 0x12, slot 0x34. A
// taken slot returns null and leaves the existing entry as it was.
CharacterEntry* CharacterDictionary::insert(uint16_t id, CharacterKind kind, uint16_t tagCode) {
    std::unique_ptr<Page>& page = m_pages[id >> kPageBits];
    if (page == nullptr) {
        page = std::make_unique<Page>();
    }
    std::unique_ptr<CharacterEntry>& slot = (*page)[id & kPageMask];
    if (slot != nullptr) {
        return nullptr;
    }
    auto entry = std::make_unique<CharacterEntry>();
    entry->id = id;
    entry->kind = kind;
    entry->tagCode = tagCode;
    entry->owner = m_owner;
    CharacterEntry* result = entry.get();
    slot = std::move(entry);
    // Counts only slotted entries; parked and bitmap-shape entries are outside it, and
    // removeCharacter decrements it.
    ++m_definedCount;
    return result;
}

CharacterEntry* CharacterDictionary::defineCharacter(uint16_t id, CharacterKind kind, uint16_t tagCode) {
    // Kind Imported is refused, so every imported entry comes from defineImport with its target
    // set and counted.
    if (isReservedCharacterId(id) || kind == CharacterKind::Imported) {
        return nullptr;
    }
    return insert(id, kind, tagCode);
}

CharacterEntry* CharacterDictionary::definePlayerCharacter(uint16_t id, CharacterKind kind) {
    return insert(id, kind, 0);
}

CharacterEntry* CharacterDictionary::findLocal(uint16_t id) const {
    const std::unique_ptr<CharacterEntry>* slot = findSlot(id);
    return slot != nullptr ? slot->get() : nullptr;
}

CharacterEntry* CharacterDictionary::resolveImports(CharacterEntry* entry) {
    // Up to kMaxImportHops + 1 entries are examined, and a cycle runs out of hops and yields null.
    // Since defineImport refuses imported targets, a normal chain is one hop: the imported entry,
    // then its real target.
    for (int hop = 0; entry != nullptr && hop <= kMaxImportHops; ++hop) {
        if (entry->kind != CharacterKind::Imported) {
            return entry;
        }
        // Only links into other dictionaries carry a source; a self-import has none and is never
        // cut by orphaning.
        if (entry->importSource != nullptr && entry->importSource->isOrphaned()) {
            return nullptr;
        }
        entry = entry->importTarget;
    }
    return nullptr;
}

CharacterEntry* CharacterDictionary::lookupCharacter(uint16_t id) const {
    return resolveImports(findLocal(id));
}

CharacterEntry* CharacterDictionary::lookupCharacter(uint16_t id, CharacterKind expected) const {
    CharacterEntry* entry = lookupCharacter(id);
    // The kind check is on the resolved entry, so asking for Bitmap finds a bitmap imported from
    // another movie.
    return entry != nullptr && entry->kind == expected ? entry : nullptr;
}

void CharacterDictionary::releaseBitmapShapes() {
    for (auto& shape : m_bitmapShapes) {
        // Clearing the pointer after the decrement keeps a second call (orphan, then the
        // destructor) from counting down again.
        if (shape->bitmap != nullptr && shape->bitmap->importUseCount > 0) {
            --shape->bitmap->importUseCount;
        }
        shape->bitmap = nullptr;
    }
}

void CharacterDictionary::releaseImport(CharacterEntry& entry) {
    // An imported entry whose target is already null (cut by orphan) is skipped, so its target is
    // never decremented twice.
    if (entry.kind != CharacterKind::Imported || entry.importTarget == nullptr) {
        return;
    }
    if (entry.importTarget->importUseCount > 0) {
        --entry.importTarget->importUseCount;
    }
    entry.importTarget = nullptr;
    // Resetting the source may destroy the source dictionary if this was its last holder.
    entry.importSource.reset();
}

bool CharacterDictionary::removeCharacter(uint16_t id) {
    std::unique_ptr<CharacterEntry>* slot = findSlot(id);
    if (slot == nullptr || *slot == nullptr) {
        return false;
    }
    // The slot is emptied first, so the id can be defined again and lookups no longer find the old
    // entry, parked or not.
    std::unique_ptr<CharacterEntry> entry = std::move(*slot);
    --m_definedCount;
    // Export names are dropped in both branches, so lookupExport never returns a parked or
    // destroyed entry.
    forgetExportNames(*entry);
    if (entry->isInUse()) {
        // Instances or imports still show it: keep it drawable until the dictionary dies.
        entry->id = kParkedCharacterId;
        m_parked.push_back(std::move(entry));
        return true;
    }
    // Not in use: its own import link is released, and the entry dies when `entry` leaves scope.
    releaseImport(*entry);
    return true;
}

CharacterEntry* CharacterDictionary::bitmapShapeFor(CharacterEntry& bitmap, const Rect& bounds) {
    // A linear search by bitmap address and exact bounds; asking for the same pair again returns
    // the same entry.
    for (auto& shape : m_bitmapShapes) {
        if (shape->bitmap == &bitmap && shape->bounds == bounds) {
            return shape.get();
        }
    }
    auto shape = std::make_unique<CharacterEntry>();
    shape->id = kBitmapShapeCharacterId;
    shape->kind = CharacterKind::BitmapShape;
    shape->tagCode = tag::BitmapShape;
    shape->bounds = bounds;
    shape->edgeBounds = bounds;
    shape->bitmapId = bitmap.id;
    // Counted as a use, so removing the bitmap parks it instead of leaving this pointer dangling.
    shape->bitmap = &bitmap;
    ++bitmap.importUseCount;
    shape->owner = m_owner;
    m_bitmapShapes.push_back(std::move(shape));
    return m_bitmapShapes.back().get();
}

CharacterEntry* CharacterDictionary::defineImport(uint16_t id, CharacterEntry& target,
                                                  std::shared_ptr<CharacterDictionary> source) {
    if (target.kind == CharacterKind::Imported || isReservedCharacterId(id)) {
        return nullptr;
    }
    // A self-import keeps no shared_ptr, since an entry owned by this dictionary holding a
    // shared_ptr to it would keep the dictionary alive forever.
    if (source.get() == this) {
        source.reset();
    }
    // When insert refuses the id, this returns before the target's count is raised.
    CharacterEntry* entry = insert(id, CharacterKind::Imported, 0);
    if (entry == nullptr) {
        return nullptr;
    }
    entry->importTarget = &target;
    entry->importSource = std::move(source);
    // Bounds, edge bounds and data are copied from the target, so code reading the imported entry
    // directly sees the real definition.
    entry->bounds = target.bounds;
    entry->edgeBounds = target.edgeBounds;
    entry->data = target.data;
    ++target.importUseCount;
    return entry;
}

std::string CharacterDictionary::exportKey(std::string_view name) const {
    // Only ASCII letters fold when names are case-insensitive: "Hero" and "HERO" both become
    // "hero", and other bytes stay as they are.
    std::string key(name);
    if (!m_namesCaseSensitive) {
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    return key;
}

void CharacterDictionary::forgetExportNames(const CharacterEntry& entry) {
    // Removes every name pointing at the entry, including extra names entered through
    // addExportName.
    std::erase_if(m_exports, [&entry](const auto& item) { return item.second == &entry; });
}

bool CharacterDictionary::exportCharacter(uint16_t id, std::string_view name) {
    // Uses findLocal, so an imported entry can carry an export name of this movie.
    CharacterEntry* entry = findLocal(id);
    if (entry == nullptr) {
        return false;
    }
    std::string key = exportKey(name);
    auto found = m_exports.find(key);
    if (found != m_exports.end() && found->second != entry) {
        // The name moves from the entry that held it.
        CharacterEntry* previous = found->second;
        // The previous holder loses its exportName only if that name is the one being taken; if
        // its recorded name differs, it keeps it.
        if (exportKey(previous->exportName) == key) {
            previous->exportName.clear();
        }
    }
    entry->exportName = std::string(name);
    m_exports[std::move(key)] = entry;
    return true;
}

void CharacterDictionary::addExportName(std::string_view name, CharacterEntry& entry) {
    // Overwrites whatever entry held the key without clearing that entry's exportName; the given
    // entry keeps its first name as exportName.
    m_exports[exportKey(name)] = &entry;
    if (entry.exportName.empty()) {
        entry.exportName = std::string(name);
    }
}

CharacterEntry* CharacterDictionary::lookupExport(std::string_view name) const {
    auto found = m_exports.find(exportKey(name));
    return found == m_exports.end() ? nullptr : found->second;
}

void CharacterDictionary::keepImageAlive(std::shared_ptr<const void> image) {
    m_image = std::move(image);
}

void CharacterDictionary::orphan() {
    // A second call does nothing.
    if (m_orphaned) {
        return;
    }
    m_orphaned = true;
    m_owner = nullptr;
    bool shown = false;
    auto visit = [&shown](auto& entries) {
        for (auto& entry : entries) {
            if (entry != nullptr) {
                entry->owner = nullptr;
                // Any entry with instances on stage counts as shown, parked entries and bitmap
                // shapes included.
                shown = shown || entry->useCount > 0;
            }
        }
    };
    forEachPage(visit);
    visit(m_parked);
    visit(m_bitmapShapes);
    // While anything is shown, import links stay so those instances can still draw from their
    // sources.
    if (shown) {
        return;
    }
    // Nothing of this movie is on stage and nothing can be looked up through it any more, so
    // its links to other dictionaries can go; this breaks cycles of mutual imports.
    releaseBitmapShapes();
    std::vector<std::shared_ptr<CharacterDictionary>> released;
    auto drop = [&released](auto& entries) {
        for (auto& entry : entries) {
            // Only links into other dictionaries are cut; self-imports keep their target and its
            // count.
            if (entry != nullptr && entry->kind == CharacterKind::Imported && entry->importSource != nullptr) {
                if (entry->importTarget != nullptr && entry->importTarget->importUseCount > 0) {
                    --entry->importTarget->importUseCount;
                }
                entry->importTarget = nullptr;
                released.push_back(std::move(entry->importSource));
            }
        }
    };
    forEachPage(drop);
    drop(m_parked);
    // `released` goes out of scope here: sources that only this movie kept are destroyed now,
    // after every link of this dictionary has been cut.
}

} // namespace vexel
