// Device fonts through FreeType: faces, metrics, code maps and outlines to edges.
#include "render/device_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <new>

#include "render/edge_builder.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {

namespace {

// One FreeType library per process; faces made from it are used under their font's lock, and
// making or dropping a face takes this lock.
std::mutex& libraryMutex() {
    // Function-local static, so it is built once, on first use.
    static std::mutex mutex;
    return mutex;
}

FT_Library sharedLibrary() {
    // FreeType is set up once. A failure caches a null library, and every later open then fails.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) {
            return static_cast<FT_Library>(nullptr);
        }
        return made;
    }();
    return library;
}

// Unscaled, unhinted outlines: advances, kerning and points come in font units and are scaled by
// m_unitsToEm.
constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// Cubic segments are split into at most this many quadratics.
constexpr int kMaxCubicPieces = 16;

// Collects a glyph outline as segments. The pen is the current point, and start is the first point
// of the open contour, used to close it.
struct DecomposeState {
    std::vector<OutlineSegment>* out;
    double scale;
    double tolerance;
    double penX = 0;
    double penY = 0;
    double startX = 0;
    double startY = 0;
    bool open = false;

    double mapX(const FT_Vector* v) const { return static_cast<double>(v->x) * scale; }
    // Font units grow upwards; movie coordinates grow downwards.
    double mapY(const FT_Vector* v) const { return -static_cast<double>(v->y) * scale; }

    // Adds a closing line only when a contour is open and the pen is not already back at its
    // start.
    void close() {
        if (open && (penX != startX || penY != startY)) {
            out->push_back(OutlineSegment{OutlineSegment::Kind::LineTo, 0, 0, startX, startY});
        }
        penX = startX;
        penY = startY;
    }
    void add(OutlineSegment::Kind kind, double cx, double cy, double x, double y) {
        out->push_back(OutlineSegment{kind, cx, cy, x, y});
        penX = x;
        penY = y;
    }
};

// Closes the previous contour before a new one begins.
int moveTo(const FT_Vector* to, void* user) {
    auto& s = *static_cast<DecomposeState*>(user);
    s.close();
    s.startX = s.mapX(to);
    s.startY = s.mapY(to);
    s.open = true;
    s.add(OutlineSegment::Kind::MoveTo, 0, 0, s.startX, s.startY);
    // Zero tells FreeType to keep decomposing.
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    auto& s = *static_cast<DecomposeState*>(user);
    s.add(OutlineSegment::Kind::LineTo, 0, 0, s.mapX(to), s.mapY(to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& s = *static_cast<DecomposeState*>(user);
    // Conic arcs are already quadratics and map directly.
    s.add(OutlineSegment::Kind::QuadTo, s.mapX(control), s.mapY(control), s.mapX(to), s.mapY(to));
    return 0;
}

int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto& s = *static_cast<DecomposeState*>(user);
    // The cubic starts at the current pen, which is why the pen is tracked outside FreeType.
    appendCubicAsQuadratics(s.penX, s.penY, s.mapX(control1), s.mapY(control1), s.mapX(control2), s.mapY(control2),
                            s.mapX(to), s.mapY(to), s.tolerance, *s.out);
    // The last piece ends exactly on the mapped end point, so the pen follows the appended
    // segment.
    s.penX = s.out->back().x;
    s.penY = s.out->back().y;
    return 0;
}

// NaN gives 0; anything else is rounded to nearest and clamped to the int32 range.
int32_t saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int32_t>(std::clamp(std::nearbyint(value), -2147483648.0, 2147483647.0));
}

} // namespace

// The cubic is cut into n equal parameter pieces, each replaced by the quadratic through its
// ends whose control point is (3 (c1 + c2) - (p0 + p3)) / 4 of the piece's own control points.
// That replacement is off by at most sqrt(3)/36 of the piece's third difference, which is the
// whole cubic's divided by n^3.
void appendCubicAsQuadratics(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3,
                             double tolerance, std::vector<OutlineSegment>& out) {
    // The cubic's third difference, a constant over the whole curve.
    const double dx = x3 - 3 * x2 + 3 * x1 - x0;
    const double dy = y3 - 3 * y2 + 3 * y1 - y0;
    const double error = std::sqrt(3.0) / 36.0 * std::hypot(dx, dy);
    int pieces = 1;
    // Smallest piece count whose error / n^3 is within tolerance, capped at kMaxCubicPieces. For
    // error 8 and tolerance 0.5: 8 at n = 1 and 1 at n = 2 are too large, 0.296 at n = 3 passes,
    // so 3 pieces.
    while (pieces < kMaxCubicPieces && error / (static_cast<double>(pieces) * pieces * pieces) > tolerance) {
        ++pieces;
    }
    auto point = [&](double t, double& x, double& y) {
        const double u = 1 - t;
        x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
    };
    auto derivative = [&](double t, double& x, double& y) {
        const double u = 1 - t;
        x = 3 * (u * u * (x1 - x0) + 2 * u * t * (x2 - x1) + t * t * (x3 - x2));
        y = 3 * (u * u * (y1 - y0) + 2 * u * t * (y2 - y1) + t * t * (y3 - y2));
    };
    for (int i = 0; i < pieces; ++i) {
        const double t0 = static_cast<double>(i) / pieces;
        const double t1 = static_cast<double>(i + 1) / pieces;
        const double h = t1 - t0;
        double px0, py0, px3, py3, d0x, d0y, d1x, d1y;
        point(t0, px0, py0);
        point(t1, px3, py3);
        derivative(t0, d0x, d0y);
        derivative(t1, d1x, d1y);
        // The control points of the sub-cubic over [t0, t1], from its end tangents scaled by h /
        // 3.
        const double c1x = px0 + d0x * h / 3, c1y = py0 + d0y * h / 3;
        const double c2x = px3 - d1x * h / 3, c2y = py3 - d1y * h / 3;
        const double qx = (3 * (c1x + c2x) - (px0 + px3)) / 4;
        const double qy = (3 * (c1y + c2y) - (py0 + py3)) / 4;
        // The last piece ends on the given end point rather than a recomputed one, so rounding
        // cannot open a gap at the join.
        if (i + 1 == pieces) {
            px3 = x3;
            py3 = y3;
        }
        out.push_back(OutlineSegment{OutlineSegment::Kind::QuadTo, qx, qy, px3, py3});
    }
}

// Owns the FreeType face and, for memory faces, the bytes FreeType reads from for the face's whole
// life.
struct DeviceFont::Face {
    FT_Face face = nullptr;
    // The file's bytes, for faces opened from memory.
    std::vector<uint8_t> bytes;
    // Dropping a face takes the library lock, as making one does.
    ~Face() {
        if (face != nullptr) {
            std::lock_guard<std::mutex> lock(libraryMutex());
            FT_Done_Face(face);
        }
    }
};

DeviceFont::~DeviceFont() = default;

std::unique_ptr<DeviceFont> DeviceFont::open(const std::string& path, std::string_view name, uint8_t style) {
    // A failed allocation returns null instead of throwing.
    std::unique_ptr<DeviceFont> font(new (std::nothrow) DeviceFont());
    if (!font) {
        return nullptr;
    }
    font->m_face = std::make_unique<Face>();
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        FT_Library library = sharedLibrary();
        if (library == nullptr || FT_New_Face(library, path.c_str(), 0, &font->m_face->face) != 0) {
            // A failed open leaves no face, so the destructor has nothing to release.
            font->m_face->face = nullptr;
            return nullptr;
        }
    }
    // Only file-opened fonts record a path.
    font->m_path = path;
    return font->finishOpening(name, style) ? std::move(font) : nullptr;
}

std::unique_ptr<DeviceFont> DeviceFont::openFromBytes(std::vector<uint8_t> bytes, std::string_view name,
                                                      uint8_t style) {
    std::unique_ptr<DeviceFont> font(new (std::nothrow) DeviceFont());
    if (!font || bytes.empty()) {
        return nullptr;
    }
    font->m_face = std::make_unique<Face>();
    // The bytes move into Face before FreeType gets a pointer to them, and the vector is not
    // changed afterwards, so that pointer stays valid.
    font->m_face->bytes = std::move(bytes);
    {
        std::lock_guard<std::mutex> lock(libraryMutex());
        FT_Library library = sharedLibrary();
        const auto& data = font->m_face->bytes;
        if (library == nullptr ||
            FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &font->m_face->face) != 0) {
            font->m_face->face = nullptr;
            return nullptr;
        }
    }
    return font->finishOpening(name, style) ? std::move(font) : nullptr;
}

bool DeviceFont::finishOpening(std::string_view name, uint8_t style) {
    FT_Face face = m_face->face;
    // Rejects bitmap-only faces, faces without glyphs, and a zero units-per-em that would divide
    // by zero below.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 || face->num_glyphs <= 0) {
        return false;
    }
    // Selects the Unicode code map; if that fails the face keeps its current one.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    // A given name wins; the family name is used only when no name is given and the face has one.
    m_name = !name.empty() || face->family_name == nullptr ? std::string(name) : std::string(face->family_name);
    m_style = style;
    m_glyphCount = static_cast<uint32_t>(face->num_glyphs);
    m_unitsToEm = static_cast<double>(kEmSize) / face->units_per_EM;
    const double ascent = face->ascender * m_unitsToEm;
    // FreeType gives the descender as negative; it is stored as a positive distance.
    const double descent = -face->descender * m_unitsToEm;
    const double height = face->height * m_unitsToEm;
    m_metrics.ascent = saturate(ascent);
    m_metrics.descent = saturate(descent);
    // Leading is line height minus ascent and descent, never below 0.
    m_metrics.leading = std::max(0, saturate(height - ascent - descent));
    // One cached advance per glyph; -1 means not yet computed.
    m_advances.assign(m_glyphCount, -1);
    return true;
}

std::optional<uint32_t> DeviceFont::glyphForCode(uint32_t code) const {
    // The face is used only under the font's lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    const FT_UInt glyph = FT_Get_Char_Index(m_face->face, code);
    // Glyph index 0 means the code has no glyph.
    if (glyph == 0) {
        return std::nullopt;
    }
    return glyph;
}

std::optional<uint32_t> DeviceFont::codeForGlyph(uint32_t glyph) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The glyph-to-code map is built once, on first use, by walking every code in the code map.
    if (!m_reverseMapBuilt) {
        FT_UInt index = 0;
        FT_ULong code = FT_Get_First_Char(m_face->face, &index);
        while (index != 0) {
            // emplace keeps the first code found when several codes share a glyph.
            m_glyphToCode.emplace(index, static_cast<uint32_t>(code));
            code = FT_Get_Next_Char(m_face->face, code, &index);
        }
        m_reverseMapBuilt = true;
    }
    const auto found = m_glyphToCode.find(glyph);
    if (found == m_glyphToCode.end()) {
        return std::nullopt;
    }
    return found->second;
}

double DeviceFont::exactAdvance(uint32_t glyph) const {
    // Out-of-range glyphs give 0 without loading anything.
    if (glyph >= m_glyphCount) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FT_Load_Glyph(m_face->face, glyph, kLoadFlags) != 0) {
        return 0;
    }
    return static_cast<double>(m_face->face->glyph->advance.x) * m_unitsToEm;
}

int32_t DeviceFont::advance(uint32_t glyph) const {
    if (glyph >= m_glyphCount) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_advances[glyph] >= 0) {
            return m_advances[glyph];
        }
    }
    // Computed outside the lock because exactAdvance takes the same lock itself; two threads may
    // both compute it, and they store the same value.
    const int32_t value = std::max(0, saturate(exactAdvance(glyph)));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_advances[glyph] = value;
    return value;
}

int32_t DeviceFont::kerning(uint32_t firstCode, uint32_t secondCode) const {
    // Faces without kerning data always give 0.
    if (!FT_HAS_KERNING(m_face->face)) {
        return 0;
    }
    // Both lookups take the lock themselves, so they must run before the lock below.
    const std::optional<uint32_t> first = glyphForCode(firstCode);
    const std::optional<uint32_t> second = glyphForCode(secondCode);
    if (!first || !second) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_Vector delta{};
    // Unscaled kerning comes in font units, like the advances.
    if (FT_Get_Kerning(m_face->face, *first, *second, FT_KERNING_UNSCALED, &delta) != 0) {
        return 0;
    }
    return saturate(static_cast<double>(delta.x) * m_unitsToEm);
}

bool DeviceFont::glyphOutline(uint32_t glyph, double tolerance, std::vector<OutlineSegment>& out) const {
    if (glyph >= m_glyphCount) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    FT_Face face = m_face->face;
    // Only outline glyphs can be decomposed.
    if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        return false;
    }
    // A tolerance of zero or less falls back to 0.5 em units.
    DecomposeState state{&out, m_unitsToEm, tolerance > 0 ? tolerance : 0.5};
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    // On failure, `out` may already hold segments from this glyph.
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &state) != 0) {
        return false;
    }
    // Closes the glyph's last contour, which no further moveTo would close.
    state.close();
    return true;
}

bool DeviceFont::appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                                  ShapeEdges& out) const {
    const Matrix& m = params.deviceMatrix;
    // Cubic pieces within a quarter of a sub-pixel on screen: the tolerance in em units.
    const double scale = std::max(std::hypot(m.a(), m.b()), std::hypot(m.c(), m.d()));
    // A matrix that collapses everything falls back to a tolerance of 1.
    const double tolerance = scale > 0 ? 0.25 / scale : 1.0;
    std::vector<OutlineSegment> segments;
    if (!glyphOutline(glyph, tolerance, segments)) {
        return false;
    }
    out.edges().setCapacity(params.maxEdgeRecords);
    EdgeBuilder builder(out.edges(), params.rootVersion);
    builder.setCoordinateLimit(params.coordinateLimit);
    // Only the first fill slot is set, with the non-zero rule.
    builder.setFills(&fill, nullptr, EdgeRule::NonZero);
    const double a = m.a(), b = m.b(), c = m.c(), d = m.d();
    // The matrix is applied in doubles and saturated, so far-off points cannot overflow.
    auto mapX = [&](double x, double y) { return saturate(a * x + c * y + m.tx); };
    auto mapY = [&](double x, double y) { return saturate(b * x + d * y + m.ty); };
    int32_t penX = 0;
    int32_t penY = 0;
    for (const OutlineSegment& segment : segments) {
        const int32_t x = mapX(segment.x, segment.y);
        const int32_t y = mapY(segment.x, segment.y);
        switch (segment.kind) {
        // A move only shifts the pen; it makes no edge.
        case OutlineSegment::Kind::MoveTo:
            break;
        case OutlineSegment::Kind::LineTo:
            // Straight edges get their midpoint as control point. The int64 sums keep large
            // coordinates from overflowing before the halving.
            builder.addEdge(penX, penY, static_cast<int32_t>((static_cast<int64_t>(penX) + x) / 2),
                            static_cast<int32_t>((static_cast<int64_t>(penY) + y) / 2), x, y, EdgeShape::Straight);
            break;
        case OutlineSegment::Kind::QuadTo:
            builder.addEdge(penX, penY, mapX(segment.controlX, segment.controlY),
                            mapY(segment.controlX, segment.controlY), x, y, EdgeShape::Curve);
            break;
        }
        // A builder failure ends the glyph at once.
        if (builder.failed()) {
            return false;
        }
        penX = x;
        penY = y;
    }
    return true;
}

} // namespace vexel
