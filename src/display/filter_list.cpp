/*
 * Parses a count-prefixed list of filter records from a tag reader into Filter values, switching
 * on one kind byte per record. Fixed-size kinds read their fields in a set order, with the shared
 * shadow tail read by a helper. Variable-size kinds first compare their byte count with what
 * remains. Parsing stops at the first unknown kind or reader error, and the filters completed
 * before it stay in the output list.
 */
#include "display/filter_list.h"

#include "base/fixed_point.h"
#include "movie/tag_reader.h"

namespace vexel {
namespace {

// Reads a signed 32-bit value through fixed16ToDouble; readFixed8 does the same for a signed
// 16-bit value through fixed8ToDouble.
double readFixed16(TagReader& reader) {
    return fixed16ToDouble(reader.readS32());
}
double readFixed8(TagReader& reader) {
    return fixed8ToDouble(reader.readS16());
}

// The tail shared by the shadow, bevel and gradient filters: blur, angle, distance, strength, flags.
void readShadowTail(TagReader& reader, Filter& filter) {
    // Consumes 19 bytes: four 32-bit values, one 16-bit value and a flag byte. With one 4-byte
    // colour this makes the drop shadow's 23 bytes, and with two colours the bevel's 27.
    filter.blurX = readFixed16(reader);
    filter.blurY = readFixed16(reader);
    filter.angle = readFixed16(reader);
    filter.distance = readFixed16(reader);
    filter.strength = readFixed8(reader);
    filter.flags = reader.readU8();
}

} // namespace

bool readFilterList(TagReader& reader, FilterList& out) {
    const uint8_t count = reader.readU8();
    // The count is one byte, so there are at most 255 filters, and the loop also ends once the
    // reader has failed.
    for (uint32_t i = 0; i < count && !reader.hasError(); ++i) {
        Filter filter;
        const uint8_t kind = reader.readU8();
        switch (kind) {
        case 0: // drop shadow, 23 bytes
            filter.colors.push_back(reader.readRgba());
            readShadowTail(reader, filter);
            break;
        case 1: // blur, 9 bytes
            filter.blurX = readFixed16(reader);
            filter.blurY = readFixed16(reader);
            filter.flags = reader.readU8();
            break;
        case 2: // glow, 15 bytes
            filter.colors.push_back(reader.readRgba());
            filter.blurX = readFixed16(reader);
            filter.blurY = readFixed16(reader);
            filter.strength = readFixed8(reader);
            filter.flags = reader.readU8();
            break;
        case 3: // bevel, 27 bytes
            filter.colors.push_back(reader.readRgba());
            filter.colors.push_back(reader.readRgba());
            readShadowTail(reader, filter);
            break;
        case 4:   // gradient glow
        case 7: { // gradient bevel
            const uint8_t stops = reader.readU8();
            // Each stop takes 4 colour bytes and 1 ratio byte, so 3 stops need 15 bytes; the check
            // comes before any push so an oversized count fails early.
            if (reader.remaining() < stops * 5) {
                reader.setError();
                break;
            }
            for (uint32_t s = 0; s < stops; ++s) {
                filter.colors.push_back(reader.readRgba());
            }
            for (uint32_t s = 0; s < stops; ++s) {
                filter.ratios.push_back(reader.readU8());
            }
            readShadowTail(reader, filter);
            break;
        }
        case 5: { // convolution
            filter.columns = reader.readU8();
            filter.rows = reader.readU8();
            filter.divisor = reader.readFloat();
            filter.bias = reader.readFloat();
            // The product is taken in 64 bits; the largest matrix has 255 × 255 = 65025 cells,
            // which need 260100 bytes.
            const int64_t cells = static_cast<int64_t>(filter.columns) * filter.rows;
            if (reader.remaining() < cells * 4) {
                reader.setError();
                break;
            }
            for (int64_t c = 0; c < cells; ++c) {
                filter.values.push_back(reader.readFloat());
            }
            filter.colors.push_back(reader.readRgba());
            filter.flags = reader.readU8();
            break;
        }
        case 6: // colour matrix, 20 floats
            // Twenty 4-byte floats make 80 bytes.
            if (reader.remaining() < 80) {
                reader.setError();
                break;
            }
            for (int c = 0; c < 20; ++c) {
                filter.values.push_back(reader.readFloat());
            }
            break;
        default:
            // The size of an unknown kind is unknown, so no later byte could be read at its proper
            // place.
            return false;
        }
        if (reader.hasError()) {
            return false;
        }
        // The kind is set and the filter pushed only after a complete read, so a partly read
        // filter never reaches the list.
        filter.kind = static_cast<FilterKind>(kind);
        out.push_back(std::move(filter));
    }
    return !reader.hasError();
}

} // namespace vexel
