// The first switch of the tag dispatcher: definition tags into the movie's dictionary.
#include "movie/definition_tags.h"

#include <algorithm>

#include "movie/import_resolver.h"
#include "movie/movie.h"

namespace vexel {
namespace {

// The bytes of the body from the reader's position to the tag end.
std::span<const uint8_t> restOfBody(const TagReader& body) {
    // Spans from the current read position to the tag end, clamped to the buffer size, so a header
    // claiming more bytes than arrived yields only what is there. A negative position or nothing
    // left gives an empty span. Callers take it before reading fields when the stored data must
    // include the id.
    const int32_t start = body.position();
    const int32_t end = std::min(body.tagEnd(), body.size());
    if (start < 0 || end <= start) {
        return {};
    }
    return {body.data() + start, static_cast<size_t>(end - start)};
}

// Like restOfBody but from the tag's own start, header included; bitmaps store this so their
// decoder can read the header again.
std::span<const uint8_t> wholeTag(const TagReader& body) {
    const int32_t start = body.tagStart();
    const int32_t end = std::min(body.tagEnd(), body.size());
    if (start < 0 || end <= start) {
        return {};
    }
    return {body.data() + start, static_cast<size_t>(end - start)};
}

DefinitionResult handled() {
    return DefinitionResult{DefinitionOutcome::Handled};
}

// The client is flagged at once, yet the tag still counts as Handled; fatalData carries the
// failure back to the caller.
DefinitionResult fatal(DefinitionContext& context) {
    context.movie.client().raiseFatalDataFlag(context.movie);
    DefinitionResult result = handled();
    result.fatalData = true;
    return result;
}

CharacterDictionary& dictionaryOf(DefinitionContext& context) {
    return context.definitions.dictionary();
}

// Codes 2, 22, 32, 83, 11, 33, 37: an id and a bounds rectangle (83 also edge bounds and flags).
void defineBoundedCharacter(DefinitionContext& context, TagReader& body, uint16_t code, CharacterKind kind) {
    // Taken before the id is read, so the stored definition starts with the id itself.
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const Rect bounds = body.readRect();
    Rect edgeBounds = bounds;
    uint8_t flags = 0;
    if (code == tag::DefineShape4) {
        edgeBounds = body.readRect();
        flags = body.readU8();
    }
    // Any short read leaves the dictionary untouched, so a truncated tag defines nothing rather
    // than a half-filled entry.
    if (body.hasError()) {
        return;
    }
    // A null result (id already defined or reserved) is ignored, so the first definition of an id
    // keeps its data.
    if (CharacterEntry* entry = dictionaryOf(context).defineCharacter(id, kind, code)) {
        entry->bounds = bounds;
        entry->edgeBounds = edgeBounds;
        entry->flags = flags;
        entry->data = data;
    }
}

void defineMorphShape(DefinitionContext& context, TagReader& body, uint16_t code) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const Rect start = body.readRect();
    const Rect end = body.readRect();
    // Without the second pair of rectangles the edge bounds equal the plain start and end bounds.
    Rect startEdge = start;
    Rect endEdge = end;
    uint8_t flags = 0;
    if (code == tag::DefineMorphShape2) {
        startEdge = body.readRect();
        endEdge = body.readRect();
        flags = body.readU8();
    }
    if (body.hasError()) {
        return;
    }
    if (CharacterEntry* entry = dictionaryOf(context).defineCharacter(id, CharacterKind::MorphShape, code)) {
        entry->bounds = start;
        entry->edgeBounds = startEdge;
        entry->morphEndBounds = end;
        entry->morphEndEdgeBounds = endEdge;
        entry->flags = flags;
        entry->data = data;
    }
}

// Codes 6, 20, 21, 35, 36, 90, and the button codes 7 and 34: an id, decoded later.
void defineById(DefinitionContext& context, TagReader& body, uint16_t code, CharacterKind kind) {
    // Bitmaps keep the whole tag from its header, other kinds the body from the id on; only
    // DefineButton2 has a flags byte after the id.
    const std::span<const uint8_t> data = kind == CharacterKind::Bitmap ? wholeTag(body) : restOfBody(body);
    const uint16_t id = body.readU16();
    const uint8_t flags = code == tag::DefineButton2 ? body.readU8() : 0;
    if (body.hasError()) {
        return;
    }
    if (CharacterEntry* entry = dictionaryOf(context).defineCharacter(id, kind, code)) {
        entry->flags = flags;
        entry->data = data;
    }
}

// Code 10: the glyph offset table is validated now; a bad one is malformed data.
DefinitionResult defineFontVersion1(DefinitionContext& context, TagReader& body) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    if (body.hasError()) {
        return handled();
    }
    // Offsets are counted against the bytes after the id, and an empty remainder skips the check.
    // For example, firstOffset 6 means 3 entries, so two more offsets are read. Each must not
    // decrease and none may pass tableBytes, so the list 6, 10, 8 fails at 8. An odd first offset
    // fails at once.
    const int64_t tableBytes = body.remaining();
    if (tableBytes > 0) {
        const int64_t firstOffset = body.readU16();
        if (body.hasError() || firstOffset % 2 != 0 || firstOffset > tableBytes) {
            return fatal(context);
        }
        const int64_t glyphCount = firstOffset / 2;
        int64_t previous = firstOffset;
        for (int64_t glyph = 1; glyph < glyphCount; ++glyph) {
            const int64_t offset = body.readU16();
            if (body.hasError() || offset < previous || offset > tableBytes) {
                return fatal(context);
            }
            previous = offset;
        }
    }
    if (CharacterEntry* entry =
            dictionaryOf(context).defineCharacter(id, CharacterKind::Font, tag::DefineFont)) {
        entry->data = data;
    }
    return handled();
}

// Codes 48 and 75: the glyph offset table (count + 1 entries, the last one the code table
// offset) must point inside the tag.
DefinitionResult defineFont(DefinitionContext& context, TagReader& body, uint16_t code) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const uint8_t flags = body.readU8();
    uint8_t language = body.readU8();
    const uint8_t nameLength = body.readU8();
    const std::span<const uint8_t> name = body.readBytes(nameLength);
    if (body.hasError()) {
        return handled();
    }
    // A missing glyph count is tolerated and the font is still defined; only a present table that
    // does not fit is fatal.
    const uint16_t glyphCount = body.readU16();
    if (!body.hasError()) {
        const int64_t tableBytes = body.remaining();
        // Flag bit 0x08 selects 4-byte offsets. For example, 10 glyphs with 2-byte entries need
        // (10 + 1) * 2 = 22 bytes, so with 21 left the tag is fatal. The product is in 64 bits, so
        // 65535 glyphs times 4 cannot overflow.
        const int64_t entrySize = (flags & 0x08) != 0 ? 4 : 2;
        if ((static_cast<int64_t>(glyphCount) + 1) * entrySize > tableBytes) {
            return fatal(context);
        }
        for (int64_t entry = 0; entry <= glyphCount; ++entry) {
            const int64_t offset = entrySize == 4 ? body.readU32() : body.readU16();
            // Offsets are only bounded by tableBytes here, not checked for order as in code 10.
            if (offset > tableBytes) {
                return fatal(context);
            }
        }
    }
    // Before version 6 the language comes from flag bit 0x40 (2 when set, 1 otherwise); from 6 on
    // a stored 0 becomes 1.
    if (context.movie.version() < 6) {
        language = (flags & 0x40) != 0 ? 2 : 1;
    } else if (language == 0) {
        language = 1;
    }
    if (CharacterEntry* entry = dictionaryOf(context).defineCharacter(id, CharacterKind::Font, code)) {
        entry->flags = flags;
        entry->language = language;
        entry->fontName.assign(name.begin(), name.end());
        entry->data = data;
        const std::string_view nameText(reinterpret_cast<const char*>(name.data()), name.size());
        // The font-name table gets the name only when the definition was accepted, so a duplicate
        // id registers nothing.
        context.definitions.addFontName(fontNameKey(fontNameStyleBits(code, flags), nameText));
    }
    return handled();
}

// Code 91: a compact font; its name (behind a style byte) enters the font-name table.
void defineCompactFont(DefinitionContext& context, TagReader& body) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const uint8_t flags = body.readU8();
    const std::optional<std::string_view> name = body.readString();
    if (body.hasError() || !name.has_value()) {
        return;
    }
    CharacterEntry* entry =
        dictionaryOf(context).defineCharacter(id, CharacterKind::Font, tag::DefineCompactFont);
    if (entry == nullptr) {
        return;
    }
    entry->flags = flags;
    entry->outlineFontContainer = true;
    entry->fontName = std::string(*name);
    entry->data = data;
    // Same key shape as fontNameKey: one byte 0x20 plus the two low flag bits, then the name, so
    // flags 0x05 give a first byte of 0x21.
    std::string key(1, static_cast<char>(0x20 + (flags & 3)));
    key += *name;
    context.definitions.addFontName(key);
}

// Codes 14 and 1022.
void defineSound(DefinitionContext& context, TagReader& body, uint16_t code) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const uint8_t format = body.readU8();
    const uint32_t sampleCount = body.readU32();
    // The compression is the high nibble of the format byte, and only compression 2 carries the
    // 16-bit seek count.
    const uint8_t compression = format >> 4;
    const uint16_t seek = compression == 2 ? body.readU16() : 0;
    if (body.hasError()) {
        return;
    }
    // Unsupported compressions get no entry (as if defined and removed at once).
    if ((compression >= 7 && compression <= 10) || compression >= 12) {
        return;
    }
    if (CharacterEntry* entry = dictionaryOf(context).defineCharacter(id, CharacterKind::Sound, code)) {
        entry->soundFormat = format;
        entry->sampleCount = sampleCount;
        entry->seekSamples = seek;
        entry->wrappedSoundFile = code == tag::WrappedSound;
        entry->data = data;
    }
}

void defineSprite(DefinitionContext& context, TagReader& body) {
    const uint16_t id = body.readU16();
    const uint16_t frameCount = body.readU16();
    if (body.hasError()) {
        return;
    }
    if (CharacterEntry* entry =
            dictionaryOf(context).defineCharacter(id, CharacterKind::Sprite, tag::DefineSprite)) {
        entry->frameCount = frameCount;
        // Taken after the id and frame count, so the span starts at the sprite's own tag sequence.
        entry->data = restOfBody(body);
    }
}

void defineVideoStream(DefinitionContext& context, TagReader& body) {
    const std::span<const uint8_t> data = restOfBody(body);
    const uint16_t id = body.readU16();
    const uint16_t frameCount = body.readU16();
    const int32_t width = body.readU16();
    const int32_t height = body.readU16();
    const uint8_t flags = body.readU8();
    const uint8_t codec = body.readU8();
    if (body.hasError()) {
        return;
    }
    if (CharacterEntry* entry =
            dictionaryOf(context).defineCharacter(id, CharacterKind::VideoStream, tag::DefineVideoStream)) {
        entry->frameCount = frameCount;
        // Width and height are multiplied by 20, so 320 by 240 gives a rectangle 6400 by 4800 from
        // the origin.
        entry->bounds = Rect::fromEdges(0, width * 20, 0, height * 20);
        entry->edgeBounds = entry->bounds;
        entry->flags = flags;
        entry->videoCodec = codec;
        entry->data = data;
    }
}

void defineBinaryData(DefinitionContext& context, TagReader& body) {
    const uint16_t id = body.readU16();
    // The 4 reserved bytes are skipped before the span is taken; fewer than 4 leaves an error and
    // no entry.
    body.skip(4);
    if (body.hasError()) {
        return;
    }
    if (CharacterEntry* entry =
            dictionaryOf(context).defineCharacter(id, CharacterKind::BinaryData, tag::DefineBinaryData)) {
        entry->data = restOfBody(body);
    }
}

// Codes 13, 62, 73, 17, 23, 74, 78: data kept on an entry this movie defined, of the right kind.
CharacterEntry* ownEntry(DefinitionContext& context, uint16_t id, std::initializer_list<CharacterKind> kinds) {
    // findLocal does not follow imports, so an attachment tag can only decorate an entry this
    // movie defined; an imported entry fails every listed kind.
    CharacterEntry* entry = dictionaryOf(context).findLocal(id);
    if (entry == nullptr) {
        return nullptr;
    }
    for (CharacterKind kind : kinds) {
        if (entry->kind == kind) {
            return entry;
        }
    }
    return nullptr;
}

void attachToEntry(DefinitionContext& context, TagReader& body, uint16_t code) {
    // Captured before the id, so every kept span includes the id.
    const std::span<const uint8_t> whole = restOfBody(body);
    const uint16_t id = body.readU16();
    if (body.hasError()) {
        return;
    }
    switch (code) {
    case tag::FontInfo:
    case tag::FontInfo2:
        // Only the first information tag of a font is kept; every one registers its name.
        if (CharacterEntry* font = ownEntry(context, id, {CharacterKind::Font})) {
            const uint8_t nameLength = body.readU8();
            const std::span<const uint8_t> name = body.readBytes(nameLength);
            const uint8_t flags = body.readU8();
            if (body.hasError()) {
                return;
            }
            if (font->fontInfo.empty()) {
                font->fontInfo = whole;
                font->fontInfoCode = code;
                font->fontName.assign(name.begin(), name.end());
            }
            const std::string_view nameText(reinterpret_cast<const char*>(name.data()), name.size());
            context.definitions.addFontName(fontNameKey(fontNameStyleBits(code, flags), nameText));
        }
        break;
    case tag::FontAlignZones:
        if (CharacterEntry* font = ownEntry(context, id, {CharacterKind::Font}); font && font->fontAlignZones.empty()) {
            font->fontAlignZones = whole;
        }
        break;
    case tag::ButtonSound:
        if (CharacterEntry* button = ownEntry(context, id, {CharacterKind::Button}); button && button->buttonSound.empty()) {
            button->buttonSound = whole;
        }
        break;
    case tag::ButtonColorTransform:
        if (CharacterEntry* button = ownEntry(context, id, {CharacterKind::Button});
            button && button->buttonColorTransform.empty()) {
            button->buttonColorTransform = whole;
        }
        break;
    case tag::TextSettings:
        // Text settings replace any earlier ones, unlike the attachments above, which keep the
        // first.
        if (CharacterEntry* text = ownEntry(context, id, {CharacterKind::StaticText, CharacterKind::EditText})) {
            text->textSettings = whole;
        }
        break;
    case tag::ScalingGrid:
        // Any kind of entry takes a scaling grid, but only when bytes follow the id; a later grid
        // replaces an earlier one.
        if (CharacterEntry* entry = dictionaryOf(context).findLocal(id); entry && body.remaining() > 0) {
            entry->scalingGrid = restOfBody(body);
        }
        break;
    default:
        break;
    }
}

// Code 56: u16 count, then per name a u16 id and a string. Names of ids not defined are dropped.
void handleExports(DefinitionContext& context, TagReader& body) {
    // Bytecode movies skip this tag entirely, so their names never enter the export table here.
    if (usesBytecodeScripts(context.movie)) {
        return;
    }
    const uint32_t count = body.readU16();
    for (uint32_t index = 0; index < count && !body.hasError(); ++index) {
        const uint16_t id = body.readU16();
        const std::optional<std::string_view> name = body.readString();
        if (body.hasError() || !name.has_value()) {
            return;
        }
        // The return value is ignored: a name for an id not defined locally is dropped. A short
        // read ends the loop, keeping names already entered.
        dictionaryOf(context).exportCharacter(id, *name);
    }
}

DefinitionResult handleScriptLimits(DefinitionContext& context, TagReader& body) {
    ScriptLimits limits;
    limits.maxRecursionDepth = body.readU16();
    const uint32_t seconds = body.readU16();
    if (body.hasError()) {
        return handled();
    }
    // 0 seconds gives 15000 ms, 20 gives 20000, and 90 gives 90000 capped to 60000. A 16-bit value
    // times 1000 fits in 32 bits.
    limits.timeoutMilliseconds = seconds == 0 ? 15000 : std::min<uint32_t>(seconds * 1000, 60000);
    context.definitions.setScriptLimits(limits);
    DefinitionResult result = handled();
    result.scriptLimits = limits;
    return result;
}

DefinitionResult handleBitmapShape(DefinitionContext& context, TagReader& body) {
    const uint16_t bitmapId = body.readU16();
    const uint16_t depth = body.readU16();
    const Rect bounds = body.readRect();
    if (body.hasError()) {
        return handled();
    }
    // Looked up through imports, so the bitmap may be an entry of another movie; bitmapShapeFor
    // counts the shape as a use of it, so removing the bitmap parks it.
    CharacterEntry* bitmap = dictionaryOf(context).lookupCharacter(bitmapId, CharacterKind::Bitmap);
    if (bitmap == nullptr) {
        return handled();
    }
    DefinitionResult result = handled();
    // Repeated tags for the same bitmap and bounds reuse one shape entry, and depth is passed back
    // to the caller.
    result.bitmapShape = BitmapShapePlacement{dictionaryOf(context).bitmapShapeFor(*bitmap, bounds), depth};
    return result;
}

DefinitionResult handleSceneData(DefinitionContext& context, TagReader& body) {
    SceneDataResult scenes = decodeSceneData(body, context.movie.frameCount());
    // Only a malformed record is fatal; a record without data changes nothing.
    if (scenes.status == SceneDataStatus::Malformed) {
        return fatal(context);
    }
    if (scenes.data.has_value()) {
        context.definitions.setSceneData(std::move(*scenes.data));
    }
    return handled();
}

// Codes 72, 82, 76 of a bytecode movie: the first of a frame records its offset; a later 76
// of the same frame processes the batch.
void deferBytecodeTag(DefinitionContext& context, TagReader& body, uint16_t code) {
    // Does nothing unless the movie uses bytecode scripts and the caller supplied an offset slot.
    if (!usesBytecodeScripts(context.movie) || context.firstDeferredBytecodeOffset == nullptr) {
        return;
    }
    int32_t& offset = *context.firstDeferredBytecodeOffset;
    // A negative offset means no batch is open, so this tag opens one by recording its start and
    // is not processed yet. With a batch open, only a ClassBindings tag triggers processing here.
    if (offset < 0) {
        offset = body.tagStart();
        return;
    }
    if (code == tag::ClassBindings) {
        processDeferredBytecodeTags(context, body);
    }
}

} // namespace

uint8_t fontNameStyleBits(uint16_t code, uint8_t flags) {
    if (code == tag::FontInfo || code == tag::FontInfo2) {
        // Info-tag flags are moved into the layout used for font-definition flags. Flags 0x26 give
        // (1 << 6) & 0x7F = 0x40 and 0x13 & 3 = 3, so 0x43; for definition codes the same flags
        // give 0x26 & 0x43 = 0x02.
        return static_cast<uint8_t>((((flags >> 5) << 6) & 0x7F) | ((flags >> 1) & 3));
    }
    return static_cast<uint8_t>(flags & 0x43);
}

std::string fontNameKey(uint8_t styleBits, std::string_view name) {
    // The key is one byte 0x20 plus the style bits, then the name; style 0x43 gives a first byte
    // of 0x63.
    std::string key(1, static_cast<char>(0x20 + styleBits));
    key += name;
    return key;
}

DefinitionResult handleDefinitionTag(DefinitionContext& context, TagReader& body, uint16_t code) {
    if (!isDefinitionTag(code)) {
        // Codes outside the definition set get a default-constructed result without touching the
        // dictionary.
        return DefinitionResult{};
    }
    // Runs for every definition tag before any field is read, including tags that end up defining
    // nothing.
    context.definitions.bindToMovie();
    // Cases that return pass their own result (fatal data, script limits, a bitmap shape, import
    // outcomes); the rest end as a plain Handled.
    switch (code) {
    case tag::DefineShape:
    case tag::DefineShape2:
    case tag::DefineShape3:
    case tag::DefineShape4:
        defineBoundedCharacter(context, body, code, CharacterKind::Shape);
        break;
    case tag::DefineText:
    case tag::DefineText2:
        defineBoundedCharacter(context, body, code, CharacterKind::StaticText);
        break;
    case tag::DefineEditText:
        defineBoundedCharacter(context, body, code, CharacterKind::EditText);
        break;
    case tag::RemoveCharacter: {
        const uint16_t id = body.readU16();
        // An id that is not defined is ignored by removeCharacter.
        if (!body.hasError()) {
            // Entries still shown are parked, never destroyed under an instance.
            dictionaryOf(context).removeCharacter(id);
        }
        break;
    }
    case tag::DefineBitsJpeg:
    case tag::DefineBitsLossless:
    case tag::DefineBitsJpeg2:
    case tag::DefineBitsJpeg3:
    case tag::DefineBitsLossless2:
    case tag::DefineBitsJpeg4:
        defineById(context, body, code, CharacterKind::Bitmap);
        break;
    case tag::DefineButton:
    case tag::DefineButton2:
        defineById(context, body, code, CharacterKind::Button);
        break;
    case tag::JpegTables:
        if (body.remaining() > 0) {
            context.definitions.setJpegTables(restOfBody(body));
        }
        break;
    case tag::DefineFont:
        return defineFontVersion1(context, body);
    case tag::FontInfo:
    case tag::FontInfo2:
    case tag::ButtonSound:
    case tag::ButtonColorTransform:
    case tag::FontAlignZones:
    case tag::TextSettings:
    case tag::ScalingGrid:
        attachToEntry(context, body, code);
        break;
    case tag::DefineSound:
    case tag::WrappedSound:
        defineSound(context, body, code);
        break;
    case tag::DefineSprite:
        defineSprite(context, body);
        break;
    case tag::DefineMorphShape:
    case tag::DefineMorphShape2:
        defineMorphShape(context, body, code);
        break;
    case tag::DefineFont2:
    case tag::DefineFont3:
        return defineFont(context, body, code);
    case tag::ExportNames:
        handleExports(context, body);
        break;
    case tag::Import:
    case tag::Import2:
        return handleImportTag(context, body, code);
    case tag::DefineVideoStream:
        defineVideoStream(context, body);
        break;
    case tag::ScriptLimits:
        return handleScriptLimits(context, body);
    case tag::BytecodeBlock:
    case tag::ClassBindings:
    case tag::NamedBytecodeBlock:
        deferBytecodeTag(context, body, code);
        break;
    case tag::BitmapShape:
        return handleBitmapShape(context, body);
    case tag::SceneAndLabelData:
        return handleSceneData(context, body);
    case tag::DefineBinaryData:
        defineBinaryData(context, body);
        break;
    case tag::DefineCompactFont:
        defineCompactFont(context, body);
        break;
    default: // 67, 68, 69, 80, 81: nothing to do here
        break;
    }
    return handled();
}

bool storeVideoFrame(CharacterDictionary& dictionary, TagReader& body) {
    // Taken before the id and frame number, so each stored frame includes them.
    const std::span<const uint8_t> whole = restOfBody(body);
    const uint16_t id = body.readU16();
    const uint16_t frame = body.readU16();
    if (body.hasError()) {
        return false;
    }
    // Looked up through imports, so frames can land on a stream defined in another movie; a stream
    // of 0 frames keeps none.
    CharacterEntry* stream = dictionary.lookupCharacter(id, CharacterKind::VideoStream);
    if (stream == nullptr || stream->frameCount == 0) {
        return false;
    }
    if (stream->videoFrames.size() != stream->frameCount) {
        stream->videoFrames.resize(stream->frameCount);
    }
    // With frameCount 4, frame 6 stores into slot 2, replacing what was there. The vector is
    // resized on first use, or whenever its size differs from frameCount.
    stream->videoFrames[frame % stream->frameCount] = whole;
    return true;
}

bool waitForPendingImport(DefinitionContext& context) {
    // With no pending import there is nothing to wait for; otherwise the answer is whatever
    // resolvePendingImport returns.
    if (!context.definitions.pendingImport().has_value()) {
        return false;
    }
    return resolvePendingImport(context);
}

void processDeferredBytecodeTags(DefinitionContext& context, const TagReader& timeline) {
    if (context.firstDeferredBytecodeOffset == nullptr || *context.firstDeferredBytecodeOffset < 0) {
        return;
    }
    // The slot is reset to -1 before scanning, so the batch is consumed once and a later 72, 82 or
    // 76 opens a new one.
    const int32_t start = *context.firstDeferredBytecodeOffset;
    *context.firstDeferredBytecodeOffset = -1;
    // The scan never passes the timeline limit or the buffer end, whichever is smaller.
    const int32_t limit = std::min(context.timelineLimit, timeline.size());
    CharacterDictionary& dictionary = dictionaryOf(context);
    // Two passes over the frame: blocks first, then class bindings.
    for (const bool bindings : {false, true}) {
        TagReader scan(timeline.data(), timeline.size(), start, limit);
        while (true) {
            const int32_t code = scan.readTagHeader(limit);
            // A pass stops at the frame's ShowFrame, or at a header read that fails or ends the
            // data (code 0 or below), so only tags of this frame are seen.
            if (code <= 0 || code == tag::ShowFrame) {
                break;
            }
            TagReader body = scan.tagBodyReader();
            const bool wanted = bindings ? code == tag::ClassBindings
                                         : (code == tag::BytecodeBlock || code == tag::NamedBytecodeBlock);
            // A tag is handled only when markBytecodeTagProcessed accepts its start offset.
            if (wanted && context.definitions.markBytecodeTagProcessed(scan.tagStart())) {
                if (code == tag::ClassBindings) {
                    const uint32_t count = body.readU16();
                    for (uint32_t index = 0; index < count && !body.hasError(); ++index) {
                        const uint16_t id = body.readU16();
                        const std::optional<std::string_view> name = body.readString();
                        if (body.hasError() || !name.has_value()) {
                            break;
                        }
                        // Id 0 is passed as a null entry; other ids resolve through imports, and
                        // an id not found also yields null.
                        CharacterEntry* entry = id == 0 ? nullptr : dictionary.lookupCharacter(id);
                        if (context.hooks != nullptr) {
                            context.hooks->bindClass(context.movie, entry, *name);
                        }
                    }
                } else {
                    BytecodeInit init = BytecodeInit::Immediate;
                    std::string_view name;
                    if (code == tag::NamedBytecodeBlock) {
                        const uint32_t flags = body.readU32();
                        const std::optional<std::string_view> blockName = body.readString();
                        // Bit 0 of the flags selects lazy initialization, and a missing name
                        // becomes empty; a read error here drops the block.
                        init = (flags & 1) != 0 ? BytecodeInit::Lazy : BytecodeInit::Immediate;
                        name = blockName.value_or(std::string_view());
                    }
                    if (!body.hasError() && context.hooks != nullptr) {
                        context.hooks->handBytecodeBlock(context.movie, restOfBody(body), name, init);
                    }
                }
            }
            // The scanner jumps to the tag end, whatever the body reader consumed.
            scan.setPosition(scan.tagEnd());
        }
    }
    // Runs once per call, after both passes, even when nothing was handed over.
    if (context.hooks != nullptr) {
        context.hooks->finishBytecodeBatch(context.movie);
    }
}

} // namespace vexel
