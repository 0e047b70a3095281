// CharacterDictionary: the characters one movie defines, by 16-bit id, and its export names.
//
// Promises: the first definition of an id wins (a later one is refused); ids are told apart by
// all 16 bits; files cannot define the reserved ids (the player defines its own entries through
// definePlayerCharacter); an entry never moves in memory while it lives; an entry that is removed
// while instances or imports still use it is parked (id kParkedCharacterId) and lives until the
// dictionary dies. Lookups through import links follow at most kMaxImportHops links and return
// none on a cycle, a dangling link or a link into an orphaned dictionary (whose movie is gone).
//
// Entries are found by direct index, in pages of 256 ids made when an id of the page is first
// defined: a lookup takes two indexes, and walks over every entry (orphaning, destruction) visit
// only the pages in use, however high the ids.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "movie/character_entry.h"

namespace vexel {

class CharacterDictionary {
public:
    static constexpr int kMaxImportHops = 16;

    CharacterDictionary() = default;
    ~CharacterDictionary();
    CharacterDictionary(const CharacterDictionary&) = delete;
    CharacterDictionary& operator=(const CharacterDictionary&) = delete;

    // A new entry for a definition read from a file, or null when the id is already defined or
    // reserved. The entry starts with this id, kind and tag code and the dictionary's owner.
    CharacterEntry* defineCharacter(uint16_t id, CharacterKind kind, uint16_t tagCode);
    // The player's own entries (main-timeline character 0xFFFE and the like); reserved ids are
    // allowed, a defined id is still refused.
    CharacterEntry* definePlayerCharacter(uint16_t id, CharacterKind kind);

    // The entry with this id, import links followed to the real character; null when none.
    CharacterEntry* lookupCharacter(uint16_t id) const;
    // The same, but null unless the real character has the expected kind.
    CharacterEntry* lookupCharacter(uint16_t id, CharacterKind expected) const;
    // The entry stored under this id without following import links (kind Imported included).
    CharacterEntry* findLocal(uint16_t id) const;
    // Follows import links from `entry` to the real character, or null.
    static CharacterEntry* resolveImports(CharacterEntry* entry);

    // Unlinks the entry: destroyed now when nothing uses it, else parked until the dictionary
    // dies. Returns false when the id is not defined.
    bool removeCharacter(uint16_t id);

    // A bitmap-shape entry (kind BitmapShape, id kBitmapShapeCharacterId) that fills `bounds`
    // with `bitmap`: one per bitmap and rectangle, reused when asked again. Not found by id.
    CharacterEntry* bitmapShapeFor(CharacterEntry& bitmap, const Rect& bounds);

    // Makes an imported entry `id` pointing at `target` (a real entry of `source`, or of this
    // dictionary when `source` is null). Null when `id` is defined or reserved, or the target is
    // not a real character.
    CharacterEntry* defineImport(uint16_t id, CharacterEntry& target, std::shared_ptr<CharacterDictionary> source);

    // Export names. exportCharacter gives the entry the name (taking it from another entry that
    // held it); false when the id is not defined here.
    bool exportCharacter(uint16_t id, std::string_view name);
    // Enters a name for an entry of this dictionary without touching other entries' names.
    void addExportName(std::string_view name, CharacterEntry& entry);
    CharacterEntry* lookupExport(std::string_view name) const;
    // Movies of version 7 and later compare names case-sensitively; earlier ones fold ASCII case.
    void setNamesCaseSensitive(bool caseSensitive) { m_namesCaseSensitive = caseSensitive; }

    // The movie that defines these entries (set on every entry made from now on).
    void setOwner(Movie* owner) { m_owner = owner; }
    Movie* owner() const { return m_owner; }
    // Keeps the movie image (or anything else the entries' spans point into) alive.
    void keepImageAlive(std::shared_ptr<const void> image);
    bool keepsImage() const { return m_image != nullptr; }

    // The owning movie is gone: owners are cleared, lookups through imports stop here, and
    // when no instance shows any entry the outgoing import links are dropped (breaking cycles
    // between movies that import from each other).
    void orphan();
    bool isOrphaned() const { return m_orphaned; }

    size_t definedCount() const { return m_definedCount; }
    size_t parkedCount() const { return m_parked.size(); }
    const std::vector<std::unique_ptr<CharacterEntry>>& parkedEntries() const { return m_parked; }

private:
    static constexpr int kPageBits = 8;
    static constexpr uint16_t kPageMask = (1 << kPageBits) - 1;
    using Page = std::array<std::unique_ptr<CharacterEntry>, 1 << kPageBits>;

    // The slot of `id`, or null when no id of its page is defined yet.
    std::unique_ptr<CharacterEntry>* findSlot(uint16_t id) const {
        const std::unique_ptr<Page>& page = m_pages[id >> kPageBits];
        return page != nullptr ? &(*page)[id & kPageMask] : nullptr;
    }

    // Calls visit(page) for every page in use.
    template <typename Visit> void forEachPage(Visit visit) {
        for (std::unique_ptr<Page>& page : m_pages) {
            if (page != nullptr) {
                visit(*page);
            }
        }
    }

    CharacterEntry* insert(uint16_t id, CharacterKind kind, uint16_t tagCode);
    std::string exportKey(std::string_view name) const;
    void forgetExportNames(const CharacterEntry& entry);
    void releaseImport(CharacterEntry& entry);
    void releaseBitmapShapes();

    std::array<std::unique_ptr<Page>, (0x10000 >> kPageBits)> m_pages;
    std::vector<std::unique_ptr<CharacterEntry>> m_parked;
    std::vector<std::unique_ptr<CharacterEntry>> m_bitmapShapes;
    std::unordered_map<std::string, CharacterEntry*> m_exports;
    size_t m_definedCount = 0;
    Movie* m_owner = nullptr;
    std::shared_ptr<const void> m_image;
    bool m_namesCaseSensitive = true;
    bool m_orphaned = false;
};

} // namespace vexel
