// String: every string that scripts of the bytecode engine see and every name the engine keeps.
// An immutable sequence of UTF-16 code units in one of three representations, all sharing text
// buffers without copying:
//  - own text: the buffer holds exactly this string's units (an interned array index below 2^28
//    also keeps its value: the array-index shape);
//  - concatenation: the first prefix()->length() units are those of the prefix string, the
//    buffer holds only the units that follow;
//  - slice: the units begin at sliceOffset() inside a buffer shared with other strings.
// Operations that need one contiguous run flatten a concatenation into own text first; a slice is
// already contiguous and is read in place. Flattening changes the representation, never the text.
//
// On a 64-bit build the prefix, the buffer and the slice offset each have a field of their own
// (no pointer is packed into a 32-bit word); prefix and buffer are traced and counted. Lengths
// stay below 2^31; an operation whose result would be longer fails. Every operation that
// allocates returns null (or an empty optional) when it fails; the caller raises error 1000.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gc/gc.h"
#include "vm/counted_array.h"

namespace vexel::vm {

enum class StringShape : uint8_t { kOwnText = 0, kArrayIndex = 1, kConcatenation = 2, kSlice = 3 };

class String final : public GcObject {
public:
    // Counted and traced. No finalizer: a sweep has nothing to release (counts are left alone
    // there), and a reap runs the destructor anyway, which releases prefix and buffer.
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcRefCounted;
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;

    // Own text copied from UTF-16 code units; null when memory runs out or the text is too long.
    static String* fromUtf16(Collector& collector, std::u16string_view units);
    // Own text decoded from UTF-8 (see utf_conversion.h); null as fromUtf16.
    static String* fromUtf8(Collector& collector, std::span<const uint8_t> bytes);
    // Own text: the whole of `buffer` (filled, and not shared yet).
    static String* withBuffer(Collector& collector, TextBuffer* buffer);
    // The prefix followed by the own text of `tail`; the caller has checked that the total length
    // is at most kMaxLength and that `tail` is own text.
    static String* concatenation(Collector& collector, String* prefix, String* tail);
    // `length` units of `buffer` from `offset`, which the caller has checked lie inside it.
    static String* slice(Collector& collector, TextBuffer* buffer, uint32_t offset, uint32_t length);

    uint32_t length() const { return m_length & kLengthMask; }
    bool isInterned() const { return (m_length & kInternedBit) != 0; }
    StringShape shape() const { return m_shape; }
    String* prefix() const { return m_prefix.get(); }
    TextBuffer* buffer() const { return m_buffer.get(); }
    uint32_t sliceOffset() const { return m_sliceOffset; }
    // The index value kept by an interned array-index string below 2^28.
    std::optional<uint32_t> cachedIndex() const {
        return m_shape == StringShape::kArrayIndex ? std::optional<uint32_t>(m_indexValue) : std::nullopt;
    }

    // Turns a concatenation or a slice into own text in a new buffer; false when memory runs out.
    bool flatten();
    // One contiguous run of the units (no terminating zero): a concatenation is flattened first,
    // a slice is returned in place. Empty when flattening fails.
    std::optional<std::u16string_view> codeUnits();
    // The unit at index (< length()); a concatenation is flattened first.
    std::optional<char16_t> codeUnitAt(uint32_t index);
    // The array index the text spells, if it is one (the cached value when there is one).
    std::optional<uint32_t> arrayIndex();
    // UTF-8 bytes of the text with a terminating zero; a slice is read in place. Null when
    // memory runs out.
    Utf8Text* toUtf8();

    // Ordering by code units as unsigned 16-bit values, a prefix first; empty when flattening a
    // concatenation fails. Equality compares lengths first.
    static std::optional<std::strong_ordering> compare(String& a, String& b);
    static std::optional<bool> equals(String& a, String& b);

    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, m_prefix);
        gcVisit(visitor, m_buffer);
    }

private:
    friend class vexel::Collector;
    friend class InternTable;

    static constexpr uint32_t kLengthMask = 0x7FFFFFFF;
    static constexpr uint32_t kInternedBit = 0x80000000;

    String(uint32_t length, StringShape shape) : m_length(length), m_shape(shape) {}
    // Set by the intern table when it takes the string (own text by then).
    void markInterned(std::optional<uint32_t> cachedIndex);
    void markNotInterned() { m_length &= kLengthMask; }
    // The units in place, for own text and slices.
    std::u16string_view contiguousUnits() const {
        return {m_buffer->data() + (m_shape == StringShape::kSlice ? m_sliceOffset : 0), length()};
    }

    uint32_t m_length;
    StringShape m_shape;
    uint32_t m_sliceOffset = 0;
    uint32_t m_indexValue = 0;
    GcCounted<String> m_prefix;
    GcCounted<TextBuffer> m_buffer;
};

} // namespace vexel::vm
