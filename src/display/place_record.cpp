/*
 * Decodes the bodies of place and remove tags read through a TagReader. decodePlaceRecord fills a
 * PlaceRecord. PlaceObject has a fixed layout. Later codes read a flag field, 16-bit for
 * PlaceObject3 and 8-bit otherwise, then only the flagged fields, in a fixed order. The
 * clip-action bytes are kept raw together with their offset in the movie. parseClipActionBlock
 * splits those bytes into event records, and decodeRemoveDepth reads a remove tag's depth.
 * Failures come back as a PlaceDecodeResult, a malformed flag or an empty optional.
 */
#include "display/place_record.h"

#include "display/clip_event.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Skips tag-shaped headers in front of the reserved zero. Stays inside the block: a header
// whose length runs past the block makes it malformed.
bool skipToReservedZero(TagReader& reader) {
    while (true) {
        // The low 6 bits give the length, and 0x3F means a 32-bit length follows. Example: a
        // header of 0x0043 gives length 3, so 3 bytes are skipped.
        const uint16_t header = reader.readU16();
        if (reader.hasError()) {
            return false;
        }
        if (header == 0) {
            return true;
        }
        int64_t length = header & 0x3F;
        if (length == 0x3F) {
            length = reader.readU32();
        }
        // The length is held in 64 bits and checked against remaining, so the int32 cast below
        // cannot wrap.
        if (reader.hasError() || length > reader.remaining()) {
            return false;
        }
        reader.skip(static_cast<int32_t>(length));
    }
}

} // namespace

ClipActionBlock parseClipActionBlock(std::span<const uint8_t> block, uint8_t version) {
    ClipActionBlock result;
    result.version = version;
    TagReader reader(block);
    // Event masks are 32 bits from version 6 and 16 bits before.
    const bool wideMasks = version >= 6;
    auto readMask = [&]() -> uint32_t { return wideMasks ? reader.readU32() : reader.readU16(); };

    if (!skipToReservedZero(reader)) {
        result.malformed = true;
        return result;
    }
    // A read error here is caught by the hasError check after the next mask.
    result.allEvents = readMask();
    while (true) {
        const uint32_t events = readMask();
        if (reader.hasError()) {
            result.malformed = true;
            return result;
        }
        // A zero event mask ends the record list.
        if (events == 0) {
            return result;
        }
        const uint32_t length = reader.readU32();
        // A length with the top bit set, or one that runs past the block, makes the block
        // malformed; this keeps the int32 casts below non-negative.
        if (reader.hasError() || (length & 0x80000000u) != 0 ||
            length > static_cast<uint32_t>(reader.remaining())) {
            result.malformed = true;
            return result;
        }
        ClipActionRecord record;
        record.events = events;
        uint32_t actionLength = length;
        // Example: a key-press record of length 5 holds 1 key-code byte and 4 action bytes.
        if ((events & ClipEvent::kKeyPress) != 0) {
            // The key code is counted in the length, which therefore cannot be 0.
            if (length < 1) {
                result.malformed = true;
                return result;
            }
            record.keyCode = reader.readU8();
            --actionLength;
        }
        record.actions = reader.readBytes(static_cast<int32_t>(actionLength));
        result.records.push_back(record);
    }
}

PlaceDecodeResult decodePlaceRecord(TagReader& body, uint16_t code, const PlaceDecodeOptions& options,
                                    PlaceRecord& out) {
    out.version = options.version;
    // The default matrix depends on the engine: bytecode movies get an identity built with
    // fromFloat, the others Matrix::identity.
    out.matrix =
        options.engine == ScriptKind::Bytecode ? Matrix::fromFloat(1, 0, 0, 1, 0, 0) : Matrix::identity();
    // PlaceObject always has a character, a depth and a matrix; a color transform follows only if
    // bytes remain. A truncated head is Fatal, while a bad trailing transform is only Ignored.
    if (code == tag::PlaceObject) {
        out.flags = PlaceRecord::kFlagHasCharacter | PlaceRecord::kFlagHasMatrix;
        out.characterId = body.readU16();
        out.depth = body.readU16();
        out.matrix = body.readMatrix();
        if (body.hasError()) {
            return PlaceDecodeResult::Fatal;
        }
        if (body.remaining() > 0) {
            const ColorTransform transform = body.readColorTransform(ColorTransformVariant::WithoutAlpha);
            if (body.hasError()) {
                return PlaceDecodeResult::Ignored;
            }
            out.colorTransform = transform;
            out.flags |= PlaceRecord::kFlagHasColorTransform;
        }
        return PlaceDecodeResult::Ok;
    }

    out.flags = code == tag::PlaceObject3 ? body.readU16() : body.readU8();
    out.depth = body.readU16();
    // The class name, when present, comes before every other optional field.
    if (code == tag::PlaceObject3 && out.has(PlaceRecord::kFlagHasClassName)) {
        // Only bytecode movies carry a class name here; older-engine movies with the bit set
        // have no name in this place, so nothing is skipped.
        if (options.engine == ScriptKind::Bytecode) {
            const std::optional<std::string_view> name = body.readString();
            if (name) {
                out.className.assign(*name);
            }
        }
    }
    if (out.has(PlaceRecord::kFlagHasCharacter)) {
        out.characterId = body.readU16();
    }
    if (out.has(PlaceRecord::kFlagHasMatrix)) {
        out.matrix = body.readMatrix();
    }
    if (out.has(PlaceRecord::kFlagHasColorTransform)) {
        out.colorTransform = body.readColorTransform(ColorTransformVariant::WithAlpha);
    }
    if (out.has(PlaceRecord::kFlagHasRatio)) {
        out.ratio = body.readU16();
    }
    if (out.has(PlaceRecord::kFlagHasName)) {
        const std::optional<std::string_view> name = body.readString();
        if (name) {
            out.name.assign(*name);
        }
    }
    if (out.has(PlaceRecord::kFlagHasClipDepth)) {
        out.clipDepth = body.readU16();
    }
    if (code == tag::PlaceObject3) {
        // A filter-list failure returns at once, before the blend mode and the caching byte are
        // read.
        if (out.has(PlaceRecord::kFlagHasFilters) && !readFilterList(body, out.filters)) {
            return PlaceDecodeResult::Ignored;
        }
        if (out.has(PlaceRecord::kFlagHasBlendMode)) {
            out.blendMode = body.readU8();
        }
        if (out.has(PlaceRecord::kFlagHasCacheAsBitmap)) {
            out.cacheAsBitmap = body.readU8();
        }
    } else {
        out.flags &= 0xFF;
    }
    // One check covers all the optional reads above; this relies on the reader's error state
    // persisting across reads.
    if (body.hasError()) {
        return PlaceDecodeResult::Ignored;
    }
    if (out.has(PlaceRecord::kFlagHasClipActions)) {
        // The clip actions take every remaining byte, unparsed. Example: with the body at offset
        // 200 in the movie and the actions starting at position 12, the offset is 212.
        const int32_t start = body.position();
        out.clipActions = body.readBytes(body.remaining());
        out.clipActionsOffset = options.bufferOffsetInMovie + start;
    }
    return PlaceDecodeResult::Ok;
}

std::optional<int32_t> decodeRemoveDepth(TagReader& body, uint16_t code) {
    // RemoveObject puts a character id before the depth, and it is read and discarded; the other
    // code starts with the depth.
    if (code == tag::RemoveObject) {
        body.readU16();
    }
    const uint16_t depth = body.readU16();
    if (body.hasError()) {
        return std::nullopt;
    }
    return depth;
}

} // namespace vexel
