// DeviceFont: a font of the system, loaded through FreeType from a TrueType or OpenType file,
// as a GlyphSource in units of 1024 to the em (y down, baseline at 0), so text can be laid out
// and drawn with it exactly like with an embedded font.
//
// Outlines are read unhinted in font units and converted to quadratic edges: TrueType conics
// are already quadratic, cubic (CFF) segments are split into quadratics fine enough for the
// scale they are drawn at. A DeviceFont may be shared by many texts; its FreeType face is used
// under a lock.
//
// deviceFontFor() maps a movie's font name to a font file: "_sans", "_serif" and
// "_typewriter" and common names of each family (Arial, Helvetica, Times, Courier ...) go to
// the sans, serif and monospace families; other names are asked of fontconfig when the build
// has it (which picks a metric-compatible substitute where one is installed). When nothing is
// found, the DejaVu fonts of Debian's fonts-dejavu-core package are used.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/glyph_source.h"

namespace vexel {

// One piece of a glyph outline in 1024-unit em space, y down: a move starts a contour; lines
// and quadratic curves continue it from the previous point. Contours are closed.
struct OutlineSegment {
    enum class Kind : uint8_t { MoveTo, LineTo, QuadTo };
    Kind kind = Kind::MoveTo;
    double controlX = 0;
    double controlY = 0;
    double x = 0;
    double y = 0;
};

// Appends quadratic QuadTo segments approximating the cubic from (x0, y0) (the current point)
// through the control points (x1, y1) and (x2, y2) to (x3, y3), each within about `tolerance`
// of the cubic, in at most 16 pieces.
void appendCubicAsQuadratics(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                             double tolerance, std::vector<OutlineSegment>& out);

enum class FontFamilyClass : uint8_t { Sans, Serif, Monospace };

class DeviceFont final : public GlyphSource {
public:
    static constexpr int32_t kEmSize = 1024;

    ~DeviceFont() override;
    DeviceFont(const DeviceFont&) = delete;
    DeviceFont& operator=(const DeviceFont&) = delete;

    // Opens face 0 of a font file; null when FreeType cannot load it as a scalable font.
    // `name` is what name() reports (the file's family name when empty).
    static std::unique_ptr<DeviceFont> open(const std::string& path, std::string_view name, uint8_t style);
    // The same for a font file already read into memory (kept alive by the font).
    static std::unique_ptr<DeviceFont> openFromBytes(std::vector<uint8_t> bytes, std::string_view name,
                                                     uint8_t style);

    // GlyphSource.
    int32_t emSize() const override { return kEmSize; }
    const std::string& name() const override { return m_name; }
    uint8_t style() const override { return m_style; }
    bool isEmbedded() const override { return false; }
    uint32_t glyphCount() const override { return m_glyphCount; }
    std::optional<uint32_t> glyphForCode(uint32_t code) const override;
    std::optional<uint32_t> codeForGlyph(uint32_t glyph) const override;
    bool hasLayout() const override { return true; }
    int32_t advance(uint32_t glyph) const override;
    FontMetrics metrics() const override { return m_metrics; }
    int32_t kerning(uint32_t firstCode, uint32_t secondCode) const override;
    bool appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                          ShapeEdges& out) const override;

    // The glyph's outline in 1024-unit em space (y down). Cubic segments are split into
    // quadratics within `tolerance` em units. False for an index out of range or an outline
    // FreeType cannot load.
    bool glyphOutline(uint32_t glyph, double tolerance, std::vector<OutlineSegment>& out) const;
    // The advance in em units before rounding.
    double exactAdvance(uint32_t glyph) const;

    const std::string& path() const { return m_path; }

private:
    struct Face;
    DeviceFont() = default;
    bool finishOpening(std::string_view name, uint8_t style);

    std::unique_ptr<Face> m_face;
    std::string m_name;
    std::string m_path;
    uint8_t m_style = 0;
    uint32_t m_glyphCount = 0;
    double m_unitsToEm = 1;
    FontMetrics m_metrics;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<uint32_t, uint32_t> m_glyphToCode;
    mutable bool m_reverseMapBuilt = false;
    mutable std::vector<int32_t> m_advances;
};

// The family a movie font name stands for ("_sans", "Arial", "Times New Roman", "Courier" ...);
// nullopt for a name this table does not know.
std::optional<FontFamilyClass> familyClassForName(std::string_view name);

// The font file to use for a name and style (GlyphSource::kBold / kItalic); empty when none is
// installed.
std::string deviceFontPath(std::string_view name, uint8_t style);

// A device font for a movie font name and style, loaded once per file and style and shared
// (thread-safe); its name() is the file's family name, since several movie names may map to
// one file. Null when no usable font file exists on the system.
std::shared_ptr<const DeviceFont> deviceFontFor(std::string_view name, uint8_t style);

} // namespace vexel
