// StringPool: the strings of one bytecode engine. It owns the intern table, keeps the names the
// engine uses throughout a run (the empty string, "null", "length", ... and the 128 one-unit
// strings of the ASCII code units) and provides the operations whose results depend on them:
// interning, concatenation (a missing operand reads "null"), slices (single ASCII units come from
// the table and never allocate) and case mapping. Results are null when memory runs out or a
// length would reach 2^31; the caller raises error 1000.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "gc/gc.h"
#include "vm/intern_table.h"
#include "vm/string.h"

namespace vexel::vm {

// The names the engine keeps for the whole run, interned when it starts.
enum class KeptString : uint8_t {
    kEmpty,
    kConstructor,
    kUndefined,
    kNull,
    kTrue,
    kFalse,
    kToString,
    kToLocaleString,
    kValueOf,
    kLength,
    kObject,
    kBoolean,
    kNumber,
    kString,
    kXml,
    kFunction,
    kGlobal,
    kCallee,
    kUri,
    kPrefix,
    kNeedsDxns,
    kAsterisk,
    kVersion,
    kVectorPrefix,
    kCount
};

class StringPool {
public:
    static constexpr size_t kAsciiCount = 128;

    explicit StringPool(Collector& collector);
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // False when memory ran out while the kept strings were made.
    bool isValid() const { return m_valid; }
    Collector& collector() const { return m_collector; }
    InternTable& internTable() { return m_table; }

    String* kept(KeptString which) const { return m_kept[size_t(which)]; }
    String* empty() const { return kept(KeptString::kEmpty); }
    // The one-unit string of an ASCII unit (kept), or a new one for other units.
    String* fromCodeUnit(char16_t unit);

    // The interned string with the same text: `string` itself when it was interned or becomes
    // the table's entry (a concatenation or slice is made own text first).
    String* intern(String* string);
    String* intern(std::u16string_view units);
    // Decodes on the stack when the text has at most kStackDecodeLimit units, so that a name
    // already interned costs no allocation.
    String* internUtf8(std::span<const uint8_t> bytes);
    static constexpr size_t kStackDecodeLimit = 1023;

    // a followed by b. A null operand reads "null"; an empty operand gives the other one itself.
    String* concatenate(String* a, String* b);
    // `count` units from `start`; negative arguments count as 0 and the range is clamped to the
    // string. The result shares a buffer (see String): of the string, or of the link of a
    // concatenation that holds the whole range; a range that crosses links flattens the string.
    String* slice(String* string, int64_t start, int64_t count);

    // Case mapping through the generated tables; the string itself when nothing changes.
    String* toUpperCase(String* string);
    String* toLowerCase(String* string);

private:
    static constexpr size_t kKeptCount = size_t(KeptString::kCount);

    String* internNew(std::u16string_view units);
    String* mapCase(String* string, char16_t (*map)(char16_t));

    Collector& m_collector;
    InternTable m_table;
    // Native memory registered as a root: these strings live as long as the pool.
    std::array<String*, kKeptCount> m_kept{};
    std::array<String*, kAsciiCount> m_ascii{};
    GcRootArea m_keptRoot;
    GcRootArea m_asciiRoot;
    bool m_valid = false;
};

} // namespace vexel::vm
