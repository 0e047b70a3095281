// The bytecode engine's strings: creation, flattening and reading.
#include "vm/string.h"

#include <cstring>
#include <utility>

#include "vm/array_index.h"
#include "vm/counted_array.h"
#include "vm/utf_conversion.h"

namespace vexel::vm {

// Builds strings in their three representations and turns them into readable runs of units. The
// constructors for own text allocate and fill the text buffer first and only then make the String,
// while concatenation and slice just point at buffers that already exist. The readers (codeUnits,
// codeUnitAt, arrayIndex, toUtf8, compare, equals) flatten a concatenation on demand, which
// replaces its prefix chain with one new own-text buffer, and read a slice where it lies.
// markInterned may move own text to the array-index shape, which flatten and the readers treat as
// own text.
String* String::withBuffer(Collector& collector, TextBuffer* buffer) {
    String* string = collector.make<String>(uint32_t(buffer->length()), StringShape::kOwnText);
    if (string)
        string->m_buffer = buffer;
    return string;
}

String* String::fromUtf16(Collector& collector, std::u16string_view units) {
    // Checked before the size is narrowed to uint32_t, so a view of 2^31 units or more fails
    // instead of wrapping.
    if (units.size() > kMaxLength)
        return nullptr;
    TextBuffer* buffer = TextBuffer::create(collector, uint32_t(units.size()));
    if (!buffer)
        return nullptr;
    // An empty view may carry a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!units.empty())
        std::memcpy(buffer->data(), units.data(), units.size() * sizeof(char16_t));
    return withBuffer(collector, buffer);
}

String* String::fromUtf8(Collector& collector, std::span<const uint8_t> bytes) {
    // The UTF-16 length is computed first so that the buffer has its exact size before decoding
    // writes into it.
    size_t length = utf16LengthOfUtf8(bytes);
    if (length > kMaxLength)
        return nullptr;
    TextBuffer* buffer = TextBuffer::create(collector, uint32_t(length));
    if (!buffer)
        return nullptr;
    decodeUtf8(bytes, buffer->data());
    return withBuffer(collector, buffer);
}

String* String::concatenation(Collector& collector, String* prefix, String* tail) {
    String* string = collector.make<String>(prefix->length() + tail->length(), StringShape::kConcatenation);
    if (!string)
        return nullptr;
    string->m_prefix = prefix;
    // The tail's buffer is shared as a whole and m_sliceOffset stays 0, so the buffer holds
    // exactly the units after prefix->length().
    string->m_buffer = tail->buffer();
    return string;
}

String* String::slice(Collector& collector, TextBuffer* buffer, uint32_t offset, uint32_t length) {
    String* string = collector.make<String>(length, StringShape::kSlice);
    if (!string)
        return nullptr;
    string->m_sliceOffset = offset;
    string->m_buffer = buffer;
    return string;
}

bool String::flatten() {
    if (m_shape == StringShape::kOwnText || m_shape == StringShape::kArrayIndex)
        return true;
    // The new buffer is allocated before any field changes, so on failure the string keeps its
    // old, still valid representation.
    TextBuffer* flat = TextBuffer::create(*Collector::ownerOf(this), length());
    if (!flat)
        return false;
    char16_t* units = flat->data();
    if (m_shape == StringShape::kSlice) {
        std::u16string_view own = contiguousUnits();
        std::memcpy(units, own.data(), own.size() * sizeof(char16_t));
    } else {
        // Each link of the chain holds the units after its prefix; the innermost string, which is
        // not a concatenation, holds the first ones (in place when it is a slice).
        const String* link = this;
        // For ("ab"+"cd")+"ef": the outer link's prefix has length 4, so "ef" goes to units+4; the
        // next link's prefix "ab" has length 2, so "cd" goes to units+2; the innermost "ab" is
        // copied to units+0.
        while (link->m_shape == StringShape::kConcatenation) {
            const String* prefix = link->prefix();
            uint32_t start = prefix->length();
            std::memcpy(units + start, link->m_buffer->data(),
                        size_t(link->length() - start) * sizeof(char16_t));
            link = prefix;
        }
        std::u16string_view first = link->contiguousUnits();
        std::memcpy(units, first.data(), first.size() * sizeof(char16_t));
    }
    // The fields change only after every copy, since the copies read through the old prefix chain
    // and buffer; clearing m_prefix lets the chain go.
    m_buffer = flat;
    m_prefix = nullptr;
    m_sliceOffset = 0;
    m_shape = StringShape::kOwnText;
    return true;
}

std::optional<std::u16string_view> String::codeUnits() {
    if (m_shape == StringShape::kConcatenation && !flatten())
        return std::nullopt;
    return contiguousUnits();
}

std::optional<char16_t> String::codeUnitAt(uint32_t index) {
    if (m_shape == StringShape::kConcatenation && !flatten())
        return std::nullopt;
    // The index is not checked here; the caller keeps it below length().
    return contiguousUnits()[index];
}

std::optional<uint32_t> String::arrayIndex() {
    // An interned array-index string answers from its kept value without reading its units.
    if (m_shape == StringShape::kArrayIndex)
        return m_indexValue;
    std::optional<std::u16string_view> units = codeUnits();
    if (!units)
        return std::nullopt;
    return arrayIndexOf(*units);
}

Utf8Text* String::toUtf8() {
    std::optional<std::u16string_view> units = codeUnits();
    if (!units)
        return nullptr;
    Utf8Text* text = Utf8Text::create(*Collector::ownerOf(this), utf8LengthOfUtf16(*units));
    if (text)
        encodeUtf8(*units, text->data());
    return text;
}

namespace {

// The units of both strings, or nothing when flattening either fails. The first view stays valid
// while the second string is flattened: flattening one string never changes another's buffer.
std::optional<std::pair<std::u16string_view, std::u16string_view>> unitsOfBoth(String& a, String& b) {
    std::optional<std::u16string_view> left = a.codeUnits();
    // The second string is not flattened at all when the first one failed.
    std::optional<std::u16string_view> right = left ? b.codeUnits() : std::nullopt;
    if (!right)
        return std::nullopt;
    return std::pair(*left, *right);
}

} // namespace

std::optional<std::strong_ordering> String::compare(String& a, String& b) {
    auto units = unitsOfBoth(a, b);
    if (!units)
        return std::nullopt;
    // char16_t is unsigned, so the view's comparison orders units as unsigned 16-bit values.
    return units->first.compare(units->second) <=> 0;
}

std::optional<bool> String::equals(String& a, String& b) {
    // Different lengths give an answer without flattening either string.
    if (a.length() != b.length())
        return false;
    if (&a == &b)
        return true;
    auto units = unitsOfBoth(a, b);
    if (!units)
        return std::nullopt;
    return units->first == units->second;
}

void String::markInterned(std::optional<uint32_t> cachedIndex) {
    m_length |= kInternedBit;
    // The interned bit is set in every case, but only own text takes the cached index; any other
    // shape keeps its representation.
    if (cachedIndex && *cachedIndex < kCachedIndexLimit && m_shape == StringShape::kOwnText) {
        m_shape = StringShape::kArrayIndex;
        m_indexValue = *cachedIndex;
    }
}

} // namespace vexel::vm
