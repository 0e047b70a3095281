// ScriptString: the immutable UTF-16 text of a string value, and the conversions between movie
// bytes and UTF-16.
//
// Movies before version 6 hold text as bytes in the legacy code page (movie/movie_url.h chooses
// it for the process: windows-1252 unless start-up picks another), later movies as UTF-8. A string
// remembers whether it came from a pre-6 movie, which decides how it goes back to bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gc/gc.h"

namespace vexel::actions {

// Strings stay below 2^30 UTF-16 units; longer results are refused by their makers.
inline constexpr size_t kMaxStringLength = (size_t(1) << 30) - 1;

enum class StringOrigin : uint8_t { Unicode, LegacyMovie };

// The origin of text read from a movie of this version.
constexpr StringOrigin originForVersion(int version) {
    return version < 6 ? StringOrigin::LegacyMovie : StringOrigin::Unicode;
}

class ScriptString final : public GcObject {
public:
    // The text lives in native memory owned by the cell: no collected references.
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcFinalized;

    ScriptString(std::u16string text, StringOrigin origin) : m_text(std::move(text)), m_origin(origin) {}

    std::u16string_view text() const { return m_text; }
    size_t length() const { return m_text.size(); }
    StringOrigin origin() const { return m_origin; }
    void visitReferences(GcVisitor&) const override {}

private:
    std::u16string m_text;
    StringOrigin m_origin;
};

// Movie bytes to UTF-16: the legacy code page before version 6, UTF-8 from 6 (malformed bytes
// become U+FFFD).
std::u16string decodeMovieText(std::string_view bytes, int version);
// UTF-16 to the bytes a movie of that origin uses (unpaired surrogates become U+FFFD in UTF-8;
// characters the code page lacks become '?').
std::string encodeMovieText(std::u16string_view text, StringOrigin origin);

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// ASCII text (names in native code) without conversion.
std::u16string asciiToUtf16(std::string_view text);

} // namespace vexel::actions
