// CoverageRow: the CoverageRuns of one output row while it is anti-aliased. The row starts as one
// interval over the clip span; each run of a sub-row splits the intervals at its ends and appends
// its visible stack to every interval it covers. A stack is stored once per run as a snapshot
// (a list of style slots), and intervals refer to snapshots, so splitting copies only indices.
// Only runs whose colour depends on the pixel go here; all-solid runs are summed by
// CoverageRowSums.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexel {

struct CoverageRun {
    static constexpr int32_t kMaxSubRows = 4;

    // [xStart, xEnd) in sub-pixels.
    int32_t xStart = 0;
    int32_t xEnd = 0;
    // Next interval to the right (-1 = none).
    int32_t next = -1;
    // Sub-rows recorded so far (0 to the factor) and their snapshots.
    int32_t subRows = 0;
    uint32_t snapshots[kMaxSubRows] = {};
};

struct StackSnapshot {
    uint32_t offset = 0;
    uint32_t count = 0;
};

class CoverageRow {
public:
    // Starts a row whose runs lie within [xStart, xEnd).
    void reset(int32_t xStart, int32_t xEnd);
    // Starts a sub-row; runs of one sub-row arrive left to right.
    void beginSubRow() { m_cursor = 0; }
    // Records a run [x0, x1) (inside the row's span) with its visible slots, topmost first.
    void record(int32_t x0, int32_t x1, const uint32_t* slots, uint32_t count);

    int32_t head() const { return m_runCount == 0 ? -1 : 0; }
    const CoverageRun& run(int32_t index) const { return m_runs[static_cast<size_t>(index)]; }
    const StackSnapshot& snapshot(uint32_t index) const { return m_snapshots[index]; }
    const uint32_t* snapshotSlots(const StackSnapshot& snapshot) const { return m_slots.data() + snapshot.offset; }

private:
    // Splits interval `index` at x (inside it); returns the index of the right part.
    int32_t split(int32_t index, int32_t x);
    CoverageRun& appendRun();
    // The snapshot index for a run's slots starting in `run`.
    uint32_t snapshotFor(const CoverageRun& run, const uint32_t* slots, uint32_t count);

    // The storage only grows; the counts say how much of it the current row uses.
    std::vector<CoverageRun> m_runs;
    std::vector<StackSnapshot> m_snapshots;
    std::vector<uint32_t> m_slots;
    size_t m_runCount = 0;
    size_t m_snapshotCount = 0;
    size_t m_slotCount = 0;
    int32_t m_cursor = 0;
};

} // namespace vexel
