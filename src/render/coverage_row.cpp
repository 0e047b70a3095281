// Coverage intervals of one anti-aliased output row.
#include "render/coverage_row.h"

#include <algorithm>
#include <cstring>

namespace vexel {

// Counts drop to zero but storage is kept; the row begins as one interval over the whole span with
// no sub-rows recorded.
void CoverageRow::reset(int32_t xStart, int32_t xEnd) {
    m_runCount = 0;
    m_snapshotCount = 0;
    m_slotCount = 0;
    CoverageRun& first = appendRun();
    // Clears next, subRows and snapshots left by the previous row's use of slot 0.
    first = CoverageRun{};
    first.xStart = xStart;
    first.xEnd = xEnd;
    m_cursor = 0;
}

// Grows to at least 64, then doubles. A resize can move runs, so references taken before a call go
// stale.
CoverageRun& CoverageRow::appendRun() {
    if (m_runCount == m_runs.size()) {
        m_runs.resize(std::max<size_t>(64, m_runs.size() * 2));
    }
    return m_runs[m_runCount++];
}

int32_t CoverageRow::split(int32_t index, int32_t x) {
    const int32_t rightIndex = static_cast<int32_t>(m_runCount);
    // The new run is appended before `left` is fetched, because appendRun may reallocate m_runs.
    CoverageRun& right = appendRun();
    CoverageRun& left = m_runs[static_cast<size_t>(index)];
    // The right part inherits the snapshots, subRows and next link, so the chain stays intact and
    // both halves keep earlier sub-rows.
    right = left;
    right.xStart = x;
    left.xEnd = x;
    left.next = rightIndex;
    return rightIndex;
}

// Reuse applies only when the interval's latest recorded snapshot holds exactly these slots in the
// same order.
uint32_t CoverageRow::snapshotFor(const CoverageRun& run, const uint32_t* slots, uint32_t count) {
    // A stack that goes on from the sub-row above shares that sub-row's snapshot, so that the
    // resolve meets the same snapshot again instead of an equal copy.
    if (run.subRows > 0) {
        const uint32_t previous = run.snapshots[run.subRows - 1];
        const StackSnapshot& snapshot = m_snapshots[previous];
        if (snapshot.count == count) {
            // Stacks are short: a plain loop beats a call to memcmp.
            const uint32_t* known = m_slots.data() + snapshot.offset;
            uint32_t i = 0;
            while (i < count && known[i] == slots[i]) {
                ++i;
            }
            if (i == count) {
                return previous;
            }
        }
    }
    if (m_snapshotCount == m_snapshots.size()) {
        m_snapshots.resize(std::max<size_t>(64, m_snapshots.size() * 2));
    }
    // Grows to twice the needed size, at least 256 slots.
    if (m_slotCount + count > m_slots.size()) {
        m_slots.resize(std::max<size_t>(256, (m_slotCount + count) * 2));
    }
    const uint32_t snapshotIndex = static_cast<uint32_t>(m_snapshotCount++);
    m_snapshots[snapshotIndex] = StackSnapshot{static_cast<uint32_t>(m_slotCount), count};
    std::memcpy(m_slots.data() + m_slotCount, slots, count * sizeof(uint32_t));
    m_slotCount += count;
    return snapshotIndex;
}

void CoverageRow::record(int32_t x0, int32_t x1, const uint32_t* slots, uint32_t count) {
    // Rows with no intervals, empty spans and empty stacks record nothing.
    if (m_runCount == 0 || x0 >= x1 || count == 0) {
        return;
    }
    // Within a sub-row runs arrive left to right, so the search resumes at the last interval
    // touched; beginSubRow sets the cursor back to 0.
    int32_t index = m_cursor;
    while (index >= 0 && m_runs[static_cast<size_t>(index)].xEnd <= x0) {
        index = m_runs[static_cast<size_t>(index)].next;
    }
    // A run starting past every interval is dropped.
    if (index < 0) {
        return;
    }
    // The snapshot is chosen from the interval holding x0, before any split changes it.
    const uint32_t snapshotIndex = snapshotFor(m_runs[static_cast<size_t>(index)], slots, count);
    if (m_runs[static_cast<size_t>(index)].xStart < x0) {
        index = split(index, x0);
    }
    while (index >= 0 && m_runs[static_cast<size_t>(index)].xStart < x1) {
        // Cutting at x1 leaves the part beyond x1 without this sub-row's snapshot.
        if (m_runs[static_cast<size_t>(index)].xEnd > x1) {
            split(index, x1);
        }
        CoverageRun& run = m_runs[static_cast<size_t>(index)];
        // Past kMaxSubRows, further sub-rows are not recorded for that interval.
        if (run.subRows < CoverageRun::kMaxSubRows) {
            run.snapshots[run.subRows++] = snapshotIndex;
        }
        // Remembers the last interval reached so the next run of this sub-row skips what lies to
        // its left.
        m_cursor = index;
        index = run.next;
    }
}

} // namespace vexel
