// The engine's string pool: kept names, interning, concatenation, slices and case mapping.
#include "vm/string_pool.h"

#include "vm/case_mapping.h"
#include "vm/utf_conversion.h"

namespace vexel::vm {

namespace {

// Owns the intern table and the strings the engine keeps at hand: a fixed list of names and each
// single unit below kAsciiCount, all interned at construction and registered with the collector
// through m_keptRoot and m_asciiRoot. Interning looks the text up first and inserts only text that
// is absent, so each text maps to one String. Concatenation, slicing and case mapping build new
// strings from the operands' buffers, sharing them where the range allows and flattening only when
// they must; each path returns null when an allocation fails.
constexpr std::u16string_view kKeptTexts[] = {
    u"",         u"constructor",    u"undefined", u"null",     u"true",    u"false",
    u"toString", u"toLocaleString", u"valueOf",   u"length",   u"object",  u"boolean",
    u"number",   u"string",         u"xml",       u"function", u"global",  u"callee",
    u"uri",      u"prefix",         u"NeedsDxns", u"*",        u"Version", u"Vector.<"};
// Only the count is checked against KeptString.
static_assert(std::size(kKeptTexts) == size_t(KeptString::kCount));

} // namespace

StringPool::StringPool(Collector& collector)
    : m_collector(collector), m_table(collector), m_keptRoot(collector, m_kept.data(), sizeof(m_kept)),
      m_asciiRoot(collector, m_ascii.data(), sizeof(m_ascii)) {
    // Without a table every intern would fail, so construction stops with m_valid false.
    if (!m_table.isValid())
        return;
    for (size_t i = 0; i < kKeptCount; ++i) {
        // Stops at the first failed intern, leaving m_valid false.
        m_kept[i] = intern(kKeptTexts[i]);
        if (!m_kept[i])
            return;
    }
    for (size_t unit = 0; unit < kAsciiCount; ++unit) {
        const char16_t text = char16_t(unit);
        // The view points at a local unit; a new string copies it into its own buffer.
        m_ascii[unit] = intern(std::u16string_view(&text, 1));
        if (!m_ascii[unit])
            return;
    }
    m_valid = true;
}

String* StringPool::fromCodeUnit(char16_t unit) {
    // The null check covers a constructor that stopped before filling this entry.
    if (unit < kAsciiCount && m_ascii[unit])
        return m_ascii[unit];
    return String::fromUtf16(m_collector, std::u16string_view(&unit, 1));
}

String* StringPool::internNew(std::u16string_view units) {
    String* string = String::fromUtf16(m_collector, units);
    // When insert fails, the new string is left with no reference for the collector to take.
    if (!string || !m_table.insert(string))
        return nullptr;
    return string;
}

String* StringPool::intern(String* string) {
    // An interned string is already the table's string for its text.
    if (string->isInterned())
        return string;
    // Flattening gives the table own text, which is also what makes the next codeUnits() succeed
    // without allocating.
    if (!string->flatten())
        return nullptr;
    std::u16string_view units = *string->codeUnits();
    // Another string with the same text wins, and the argument stays uninterned.
    if (String* found = m_table.find(units))
        return found;
    return m_table.insert(string) ? string : nullptr;
}

String* StringPool::intern(std::u16string_view units) {
    if (String* found = m_table.find(units))
        return found;
    return internNew(units);
}

String* StringPool::internUtf8(std::span<const uint8_t> bytes) {
    const size_t length = utf16LengthOfUtf8(bytes);
    // Long text goes through a collected String; short text is decoded on the stack, so a name
    // already in the table costs no allocation.
    if (length > kStackDecodeLimit) {
        String* string = String::fromUtf8(m_collector, bytes);
        return string ? intern(string) : nullptr;
    }
    char16_t units[kStackDecodeLimit];
    decodeUtf8(bytes, units);
    return intern(std::u16string_view(units, length));
}

String* StringPool::concatenate(String* a, String* b) {
    // A null operand reads as the text "null".
    if (!a)
        a = kept(KeptString::kNull);
    if (!b)
        b = kept(KeptString::kNull);
    // An empty operand returns the other string itself; nothing is made.
    if (a->length() == 0)
        return b;
    if (b->length() == 0)
        return a;
    // Checked before anything is made: a sum of 2^31 or more does not fit the length field.
    if (uint64_t(a->length()) + b->length() > String::kMaxLength)
        return nullptr;
    // The tail must be own text, because the concatenation takes its buffer as the units after the
    // prefix.
    if (!b->flatten())
        return nullptr;
    return String::concatenation(m_collector, a, b);
}

String* StringPool::slice(String* string, int64_t start, int64_t count) {
    const int64_t total = string->length();
    // Negative arguments count as zero: on "hello", start -3 and count 2 give start 0 and length
    // 2.
    start = start < 0 ? 0 : start;
    count = count < 0 ? 0 : count;
    if (start >= total || count == 0)
        return empty();
    // Compared rather than added, so that no argument can overflow the sum.
    const uint32_t length = uint32_t(count > total - start ? total - start : count);
    const uint32_t first = uint32_t(start);

    // Find a buffer that holds the whole range, and the range's offset in it.
    TextBuffer* buffer = string->buffer();
    uint64_t offset = first;
    bool shared = true;
    if (string->shape() == StringShape::kSlice) {
        offset = uint64_t(string->sliceOffset()) + first;
    } else if (string->shape() == StringShape::kConcatenation) {
        const String* link = string;
        // Descends while the range starts inside the prefix. For ("abc"+"de")+"fg", start 3 count
        // 2: 3 < 5 descends, 3 < 3 stops, offset 0 and 0+2 <= 2, so "de" is shared; start 4 count
        // 2 spans two buffers, so the string is flattened.
        while (link->shape() == StringShape::kConcatenation && first < link->prefix()->length())
            link = link->prefix();
        buffer = link->buffer();
        if (link->shape() == StringShape::kConcatenation) {
            const uint32_t prefixLength = link->prefix()->length();
            offset = first - prefixLength;
            shared = offset + length <= link->length() - prefixLength;
        } else {
            // The innermost string: own text, or a slice whose range begins at its offset.
            offset = (link->shape() == StringShape::kSlice ? uint64_t(link->sliceOffset()) : 0) + first;
            // The range must also end inside the innermost string.
            shared = uint64_t(first) + length <= link->length();
        }
    }
    if (!shared) {
        if (!string->flatten())
            return nullptr;
        // After flattening, the string's own buffer holds all its units from offset 0.
        buffer = string->buffer();
        offset = first;
    }
    // A single unit below kAsciiCount reuses the kept one-unit string.
    if (length == 1 && buffer->data()[offset] < kAsciiCount)
        return fromCodeUnit(buffer->data()[offset]);
    return String::slice(m_collector, buffer, uint32_t(offset), length);
}

String* StringPool::mapCase(String* string, char16_t (*map)(char16_t)) {
    std::optional<std::u16string_view> units = string->codeUnits();
    if (!units)
        return nullptr;
    size_t firstChange = 0;
    // Finds the first unit the mapping changes; the units before it are copied unchanged.
    while (firstChange < units->size() && map((*units)[firstChange]) == (*units)[firstChange])
        ++firstChange;
    // Nothing to change: no new string is made at all.
    if (firstChange == units->size())
        return string;
    TextBuffer* buffer = TextBuffer::create(m_collector, uint32_t(units->size()));
    if (!buffer)
        return nullptr;
    // The source is read again after the allocation; the string still holds its buffer.
    std::u16string_view source = *string->codeUnits();
    char16_t* target = buffer->data();
    for (size_t i = 0; i < source.size(); ++i)
        target[i] = i < firstChange ? source[i] : map(source[i]);
    return String::withBuffer(m_collector, buffer);
}

String* StringPool::toUpperCase(String* string) {
    return mapCase(string, toUpperCaseUnit);
}

String* StringPool::toLowerCase(String* string) {
    return mapCase(string, toLowerCaseUnit);
}

} // namespace vexel::vm
