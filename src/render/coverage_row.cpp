// Coverage intervals of one anti-aliased output row.
#include "render/coverage_row.h"

namespace vexel {

void CoverageRow::reset(int32_t xStart, int32_t xEnd) {
    m_runs.clear();
    m_snapshots.clear();
    m_slots.clear();
    CoverageRun first;
    first.xStart = xStart;
    first.xEnd = xEnd;
    m_runs.push_back(first);
    m_cursor = 0;
}

int32_t CoverageRow::split(int32_t index, int32_t x) {
    CoverageRun right = m_runs[static_cast<size_t>(index)];
    right.xStart = x;
    const int32_t rightIndex = static_cast<int32_t>(m_runs.size());
    m_runs.push_back(right);
    CoverageRun& left = m_runs[static_cast<size_t>(index)];
    left.xEnd = x;
    left.next = rightIndex;
    return rightIndex;
}

void CoverageRow::record(int32_t x0, int32_t x1, const uint32_t* slots, uint32_t count, bool allSolid,
                         WideColor color) {
    if (m_runs.empty() || x0 >= x1 || count == 0) {
        return;
    }
    const uint32_t snapshotIndex = static_cast<uint32_t>(m_snapshots.size());
    m_snapshots.push_back(StackSnapshot{static_cast<uint32_t>(m_slots.size()), count, allSolid, color});
    m_slots.insert(m_slots.end(), slots, slots + count);

    int32_t index = m_cursor;
    while (index >= 0 && m_runs[static_cast<size_t>(index)].xEnd <= x0) {
        index = m_runs[static_cast<size_t>(index)].next;
    }
    if (index < 0) {
        return;
    }
    if (m_runs[static_cast<size_t>(index)].xStart < x0) {
        index = split(index, x0);
    }
    while (index >= 0 && m_runs[static_cast<size_t>(index)].xStart < x1) {
        if (m_runs[static_cast<size_t>(index)].xEnd > x1) {
            split(index, x1);
        }
        CoverageRun& run = m_runs[static_cast<size_t>(index)];
        if (run.subRows < CoverageRun::kMaxSubRows) {
            run.snapshots[run.subRows++] = snapshotIndex;
        }
        m_cursor = index;
        index = run.next;
    }
}

} // namespace vexel
