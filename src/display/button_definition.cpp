#include "display/button_definition.h"

#include "movie/movie.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr uint8_t kRecordHasFilters = 0x10;
constexpr uint8_t kRecordHasBlendMode = 0x20;
constexpr uint8_t kRecordStateBits = 0x0F;

// Filters and the blend byte exist in button records from this version on.
constexpr uint8_t kFilterRecordVersion = 8;
// Version assumed for a definition whose movie is gone.
constexpr uint8_t kVersionWithoutMovie = 10;

constexpr uint8_t kSoundHasInPoint = 0x01;
constexpr uint8_t kSoundHasOutPoint = 0x02;
constexpr uint8_t kSoundHasLoops = 0x04;
constexpr uint8_t kSoundHasEnvelope = 0x08;

// The cache slot of a button entry. It remembers the sound and colour-transform bodies it was
// made with: those tags may follow the definition after it was first parsed.
class DecodedButton final : public DecodedCharacter {
public:
    DecodedButton(ButtonDefinition definition, const CharacterEntry& entry)
        : m_definition(std::move(definition)), m_sounds(entry.buttonSound),
          m_colorTransforms(entry.buttonColorTransform) {}
    const ButtonDefinition& definition() const { return m_definition; }
    // The definition this one replaces stays alive, so references handed out earlier stay
    // valid; each of the two tags is attached at most once, so the chain is at most 3 long.
    void keepPrevious(std::unique_ptr<DecodedCharacter> previous) { m_previous = std::move(previous); }
    bool isCurrentFor(const CharacterEntry& entry) const {
        return sameBytes(m_sounds, entry.buttonSound) &&
               sameBytes(m_colorTransforms, entry.buttonColorTransform);
    }

private:
    static bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return a.data() == b.data() && a.size() == b.size();
    }

    ButtonDefinition m_definition;
    std::span<const uint8_t> m_sounds;
    std::span<const uint8_t> m_colorTransforms;
    std::unique_ptr<DecodedCharacter> m_previous;
};

// Reads character records up to the terminating zero flags byte. False when a record does not
// fit in the body (the records before it are kept) or the list has no end.
bool readRecords(TagReader& reader, bool withColorTransform, uint8_t version,
                 std::vector<ButtonRecord>& out) {
    while (true) {
        const uint8_t flags = reader.readU8();
        if (reader.hasError()) {
            return false;
        }
        if (flags == 0) {
            return true;
        }
        ButtonRecord record;
        // Bits above the four states and the two options are reserved: ignored.
        record.stateFlags = flags & kRecordStateBits;
        record.characterId = reader.readU16();
        record.depth = reader.readU16();
        record.matrix = reader.readMatrix();
        if (withColorTransform) {
            record.colorTransform = reader.readColorTransform(ColorTransformVariant::WithAlpha);
        }
        if (version >= kFilterRecordVersion) {
            if ((flags & kRecordHasFilters) != 0 && !readFilterList(reader, record.filters)) {
                return false;
            }
            if ((flags & kRecordHasBlendMode) != 0) {
                record.blendMode = reader.readU8();
            }
        }
        if (reader.hasError()) {
            return false;
        }
        out.push_back(std::move(record));
    }
}

// Condition records from `start` (an offset in `body`). Each one's u16 offset leads to the next
// (0: the last, whose actions run to the body end); an offset below the record's own 4 header
// bytes or past the body ends the walk without that record.
void readConditions(std::span<const uint8_t> body, int64_t start, std::vector<ButtonCondition>& out) {
    const auto size = static_cast<int64_t>(body.size());
    int64_t position = start;
    while (position + 4 <= size) {
        const uint16_t next = static_cast<uint16_t>(body[position] | (body[position + 1] << 8));
        const uint16_t conditions = static_cast<uint16_t>(body[position + 2] | (body[position + 3] << 8));
        const int64_t actionsStart = position + 4;
        int64_t actionsEnd = size;
        if (next != 0) {
            actionsEnd = position + next;
            if (next < 4 || actionsEnd > size) {
                return;
            }
        }
        ButtonCondition condition;
        condition.conditions = conditions;
        condition.keyCode = static_cast<uint8_t>(conditions >> 9);
        condition.actions =
            body.subspan(static_cast<size_t>(actionsStart), static_cast<size_t>(actionsEnd - actionsStart));
        out.push_back(condition);
        if (next == 0) {
            return;
        }
        position = actionsEnd;
    }
}

// The code-23 body: one colour transform without alpha per record, in record order. Records
// past the end of the tag keep the identity.
void applyColorTransforms(std::span<const uint8_t> body, std::vector<ButtonRecord>& records) {
    TagReader reader(body);
    reader.readU16(); // the button id
    for (ButtonRecord& record : records) {
        const ColorTransform transform = reader.readColorTransform(ColorTransformVariant::WithoutAlpha);
        if (reader.hasError()) {
            return;
        }
        record.colorTransform = transform;
    }
}

// Skips a sound-information record; false when it does not fit.
bool skipSoundInfo(TagReader& reader) {
    const uint8_t flags = reader.readU8();
    int64_t length = 0;
    if ((flags & kSoundHasInPoint) != 0) {
        length += 4;
    }
    if ((flags & kSoundHasOutPoint) != 0) {
        length += 4;
    }
    if ((flags & kSoundHasLoops) != 0) {
        length += 2;
    }
    if (reader.hasError() || length > reader.remaining()) {
        return false;
    }
    reader.skip(static_cast<int32_t>(length));
    if ((flags & kSoundHasEnvelope) != 0) {
        const int64_t points = reader.readU8();
        if (reader.hasError() || points * 8 > reader.remaining()) {
            return false;
        }
        reader.skip(static_cast<int32_t>(points * 8));
    }
    return !reader.hasError();
}

// The code-17 body: idle, over, down and release entries; an entry that does not fit and the
// ones after it stay empty.
void readSounds(std::span<const uint8_t> body, std::array<ButtonSound, 4>& out) {
    TagReader reader(body);
    reader.readU16(); // the button id
    for (ButtonSound& sound : out) {
        const uint16_t soundId = reader.readU16();
        if (reader.hasError()) {
            return;
        }
        if (soundId == 0) {
            continue;
        }
        const int32_t start = reader.position();
        if (!skipSoundInfo(reader)) {
            return;
        }
        sound.soundId = soundId;
        sound.soundInfo =
            body.subspan(static_cast<size_t>(start), static_cast<size_t>(reader.position() - start));
    }
}

} // namespace

ButtonDefinition parseButtonDefinition(std::span<const uint8_t> body, uint16_t tagCode, uint8_t version,
                                       bool trackAsMenu, std::span<const uint8_t> colorTransforms,
                                       std::span<const uint8_t> sounds) {
    ButtonDefinition definition;
    definition.conditionForm = tagCode == tag::DefineButton2;
    definition.trackAsMenu = definition.conditionForm && trackAsMenu;
    if (!sounds.empty()) {
        readSounds(sounds, definition.sounds);
    }
    if (tagCode != tag::DefineButton && tagCode != tag::DefineButton2) {
        return definition;
    }
    TagReader reader(body);
    reader.readU16(); // the button id
    if (definition.conditionForm) {
        reader.readU8(); // the flags byte, read at definition time
        const int64_t offsetPosition = reader.position();
        const uint16_t actionOffset = reader.readU16();
        if (reader.hasError()) {
            return definition;
        }
        readRecords(reader, true, version, definition.records);
        if (actionOffset != 0) {
            readConditions(body, offsetPosition + actionOffset, definition.conditions);
        }
        return definition;
    }
    const bool complete = readRecords(reader, false, version, definition.records);
    if (!colorTransforms.empty()) {
        applyColorTransforms(colorTransforms, definition.records);
    }
    if (complete) {
        definition.releaseActions = reader.readBytes(reader.remaining());
    }
    return definition;
}

const ButtonDefinition& buttonDefinitionOf(const CharacterEntry& entry) {
    static const ButtonDefinition kEmpty;
    if (entry.kind != CharacterKind::Button) {
        return kEmpty;
    }
    if (entry.decoded) {
        const auto* cached = dynamic_cast<const DecodedButton*>(entry.decoded.get());
        if (cached == nullptr) {
            return kEmpty;
        }
        if (cached->isCurrentFor(entry)) {
            return cached->definition();
        }
    }
    const uint8_t version = entry.owner != nullptr ? entry.owner->version() : kVersionWithoutMovie;
    auto decoded = std::make_unique<DecodedButton>(
        parseButtonDefinition(entry.data, entry.tagCode, version, (entry.flags & 0x01) != 0,
                              entry.buttonColorTransform, entry.buttonSound),
        entry);
    const ButtonDefinition& result = decoded->definition();
    // Dictionary entries are never const objects; the cache never changes what the entry
    // describes.
    auto& slot = const_cast<CharacterEntry&>(entry).decoded;
    decoded->keepPrevious(std::move(slot));
    slot = std::move(decoded);
    return result;
}

} // namespace vexel
