// ScriptString: the immutable UTF-16 text of a string value, and the conversions between movie
// bytes and UTF-16.
//
// Movies before version 6 hold text as bytes in the legacy code page (movie/movie_url.h chooses
// it for the process: windows-1252 unless start-up picks another), later movies as UTF-8. A string
// remembers whether it came from a pre-6 movie, which decides how it goes back to bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/text.h"
#include "gc/gc.h"

namespace vexel::actions {

// Strings stay below 2^30 UTF-16 units; longer results are refused by their makers.
inline constexpr size_t kMaxStringLength = (size_t(1) << 30) - 1;

enum class StringOrigin : uint8_t { Unicode, LegacyMovie };

// The origin of text read from a movie of this version.
constexpr StringOrigin originForVersion(int version) {
    return version < 6 ? StringOrigin::LegacyMovie : StringOrigin::Unicode;
}

// The units of strings made by appending, shared between them: a fixed block whose first
// `used` units are the text of its longest string. Units below `used` never change and the block
// never moves, so every string sharing it keeps a stable view; appending to the longest one
// writes behind it.
struct AppendBuffer {
    explicit AppendBuffer(size_t capacity) : units(new char16_t[capacity]), capacity(capacity) {}
    std::unique_ptr<char16_t[]> units;
    size_t capacity;
    size_t used = 0;
};

class ScriptString final : public GcObject {
public:
    // The text lives in native memory owned (or shared) by the cell: no collected references.
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcFinalized;

    ScriptString(std::u16string text, StringOrigin origin)
        : m_text(std::move(text)), m_data(m_text.data()), m_length(m_text.size()), m_origin(origin) {}
    // The first `length` units of a shared buffer.
    ScriptString(std::shared_ptr<AppendBuffer> buffer, size_t length, StringOrigin origin)
        : m_buffer(std::move(buffer)), m_data(m_buffer->units.get()), m_length(length), m_origin(origin),
          m_appended(true) {}
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;

    std::u16string_view text() const { return {m_data, m_length}; }
    size_t length() const { return m_length; }
    StringOrigin origin() const { return m_origin; }
    void visitReferences(GcVisitor&) const override {}

    // `head` followed by `tail` (at most kMaxStringLength units together, head not empty). A
    // string that was itself made by appending gets a buffer with room to grow, which the
    // result shares; appending to the buffer's longest string then copies only the tail. Null
    // when memory runs out.
    static ScriptString* append(Collector& collector, const ScriptString& head, std::u16string_view tail,
                                StringOrigin origin);

private:
    void markAppended() { m_appended = true; }

    std::u16string m_text;
    std::shared_ptr<AppendBuffer> m_buffer;
    const char16_t* m_data;
    size_t m_length;
    StringOrigin m_origin;
    bool m_appended = false; // made by append: a further append gets a shared buffer
};

// Movie bytes to UTF-16: the legacy code page before version 6, UTF-8 from 6 (malformed bytes
// become U+FFFD).
std::u16string decodeMovieText(std::string_view bytes, int version);
// UTF-16 to the bytes a movie of that origin uses (unpaired surrogates become U+FFFD in UTF-8;
// characters the code page lacks become '?').
std::string encodeMovieText(std::u16string_view text, StringOrigin origin);

// ASCII text (names in native code) without conversion.
std::u16string asciiToUtf16(std::string_view text);

} // namespace vexel::actions
