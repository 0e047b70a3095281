// EdgeBuilder: turns quadratic curves and lines in device sub-pixels into stored EdgeRecords:
// splits curves into y-monotonic pieces, keeps pieces small enough for the rasterizer's
// stepping tables, drops horizontal pieces, and keeps every coordinate within a limit.
//
// Coordinates beyond the limit are clipped analytically (in double precision) before any
// size splitting, so an edge far off the target costs a few pieces, not thousands: pieces
// wholly above or below the margins are dropped, pieces wholly left or right become vertical
// edges at the margin x (which keeps the coverage of everything between them right), and only
// the part inside stays a curve. The target, in sub-pixels, must lie within the margins
// [-limit + limit/256, limit - 1 - limit/256].
#pragma once

#include <cstdint>

#include "base/matrix.h"
#include "render/edge_list.h"
#include "render/edge_record.h"

namespace vexel {

struct FillStyle;

enum class EdgeShape : uint8_t { Curve, Straight };
enum class PathOutput : uint8_t { Off, On };

class EdgeBuilder {
public:
    // Flag bits.
    // Gather bounds only; make no edges.
    static constexpr uint8_t kBoundsOnly = 0x1;
    // Add each piece's bounds to rectangle 1 (with a scaling grid) of its bitmap and gradient styles.
    static constexpr uint8_t kBoundsToGridRect = 0x2;
    // Add each piece's bounds to rectangle 0 of its bitmap and gradient styles.
    static constexpr uint8_t kBoundsToPlainRect = 0x4;
    // Add each piece's bounds to rectangle 0 of both styles, whatever their kind.
    static constexpr uint8_t kBoundsToBothStyles = 0x8;

    // The stepping tables of the rasterizer are sized for pieces of at most this many rows.
    static constexpr int32_t kMaxPieceExtent = 256;
    // 4x anti-aliasing of a target up to 16368 pixels across fits within the margins.
    static constexpr int32_t kDefaultCoordinateLimit = 1 << 16;
    // The limit of 16-bit edge fields with a spare bit (the classic 14-bit limit).
    static constexpr int32_t kCompactCoordinateLimit = 1 << 14;
    static constexpr int32_t kMaxCoordinateLimit = 1 << 20;
    // Path output keeps edges unsplit, so its coordinates only need to fit 16 bits.
    static constexpr int32_t kPathCoordinateLimit = 1 << 15;
    static constexpr int kMaxDepth = 16;

    // `rootVersion` is the root movie's file version: from version 8 on, pieces wider than
    // kMaxPieceExtent are split too.
    EdgeBuilder(EdgeList& list, uint8_t rootVersion);

    void setFills(FillStyle* fill0, FillStyle* fill1, EdgeRule rule) {
        m_fill0 = fill0;
        m_fill1 = fill1;
        m_rule = rule;
    }
    FillStyle* fill0() const { return m_fill0; }
    FillStyle* fill1() const { return m_fill1; }
    EdgeRule rule() const { return m_rule; }

    void setFlags(uint8_t flags) { m_flags = flags; }
    uint8_t flags() const { return m_flags; }
    // Points are mapped by this matrix before their bounds are measured (null: not mapped).
    void setBoundsMatrix(const Matrix* matrix) { m_boundsMatrix = matrix; }
    void setTag(uint16_t tag) { m_tag = tag; }
    void setPathOutput(PathOutput mode) { m_pathOutput = mode; }
    // Clamped to [kMaxPieceExtent, kMaxCoordinateLimit].
    void setCoordinateLimit(int32_t limit);
    int32_t coordinateLimit() const { return m_limit; }
    int32_t marginLow() const { return -m_limit + m_limit / 256; }
    int32_t marginHigh() const { return m_limit - 1 - m_limit / 256; }

    // Adds one quadratic (start, control, end). Returns false once the edge list has refused a
    // record (full or out of memory); the builder then stays failed.
    bool addEdge(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, EdgeShape shape);
    bool failed() const { return m_failed; }

    EdgeList& list() { return m_list; }

private:
    struct Quad {
        int64_t x0, y0, cx, cy, x1, y1;
    };

    void addCurve(Quad q, int depth);
    void addMonotonic(Quad q, EdgeShape shape, int depth);
    void clipToLimit(const Quad& q, EdgeShape shape, int8_t direction);
    void addInRange(const Quad& q, EdgeShape shape, int8_t direction, int depth);
    void addPathEdge(const Quad& q, EdgeShape shape);
    void gatherBounds(const Quad& q);
    void store(const Quad& q, EdgeShape shape, int8_t direction);

    EdgeList& m_list;
    uint8_t m_rootVersion;
    uint8_t m_flags = 0;
    const Matrix* m_boundsMatrix = nullptr;
    FillStyle* m_fill0 = nullptr;
    FillStyle* m_fill1 = nullptr;
    EdgeRule m_rule = EdgeRule::TwoSided;
    uint16_t m_tag = 0;
    PathOutput m_pathOutput = PathOutput::Off;
    int32_t m_limit = kDefaultCoordinateLimit;
    bool m_failed = false;
};

} // namespace vexel
