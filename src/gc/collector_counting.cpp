// Deferred reference counting: the zero count table and the reap.
#include <cstdlib>

#include "gc/collector.h"
#include "gc/collector_internal.h"

namespace vexel {

namespace {
constexpr size_t kInitialZctEntries = PageHeap::kBlockSize / sizeof(void*) * 2; // 1,024 entries
constexpr size_t kReapSlack = 512;
} // namespace

void Collector::incrementCount(const GcObject* object) {
    if (!object)
        return;
    auto* counted = const_cast<GcObject*>(object);
    uint32_t word = counted->m_countWord;
    if (word == 0 || (word & kSticky))
        return;
    if (word & kInZct) {
        ownerOf(counted)->zctRemove(counted);
        word = counted->m_countWord;
    }
    uint32_t count = (word & kCountMask) + 1;
    word = (word & ~kCountMask) | count;
    if (count == kCountMask)
        word |= kSticky; // saturated: only tracing can reclaim it now
    counted->m_countWord = word;
}

void Collector::decrementCount(const GcObject* object) {
    if (!object)
        return;
    auto* counted = const_cast<GcObject*>(object);
    uint32_t word = counted->m_countWord;
    if (word == 0 || (word & kSticky))
        return;
    uint32_t count = word & kCountMask;
    if (count <= 1)
        return;
    --count;
    counted->m_countWord = (word & ~kCountMask) | count;
    if (count == 1)
        ownerOf(counted)->zctAdd(counted);
}

void Collector::releaseFieldReference(const GcObject* object) {
    if (!object)
        return;
    // Destructors run by a sweep leave counts alone: the referent may be dead in the same sweep.
    if (ownerOf(object)->m_sweeping)
        return;
    decrementCount(object);
}

bool Collector::zctGrow() {
    if (!m_reaping && m_zctSize > 0) {
        // Compact the slots emptied by increments first; indices are rewritten as entries move.
        size_t keep = 0;
        for (size_t i = 0; i < m_zctSize; ++i) {
            GcObject* object = m_zct[i];
            if (!object)
                continue;
            object->m_countWord = (object->m_countWord & ~kZctIndexMask) | uint32_t(keep << kZctIndexShift);
            m_zct[keep++] = object;
        }
        m_zctSize = keep;
        if (m_zctSize * 4 < m_zctCapacity * 3)
            return true;
    }
    size_t capacity = m_zctCapacity ? m_zctCapacity * 2 : kInitialZctEntries;
    if (capacity > size_t(kMaxZctEntries) + 1)
        capacity = size_t(kMaxZctEntries) + 1;
    if (capacity <= m_zctCapacity)
        return false;
    void* grown = std::realloc(m_zct, capacity * sizeof(GcObject*));
    if (!grown)
        return false;
    m_zct = static_cast<GcObject**>(grown);
    m_zctCapacity = capacity;
    return true;
}

void Collector::zctAdd(GcObject* object) {
    if (m_zctSize == m_zctCapacity && !zctGrow()) {
        // The table cannot hold it (memory, or the index field is full): tracing will reclaim it.
        object->m_countWord |= kSticky;
        return;
    }
    object->m_countWord =
        (object->m_countWord & ~kZctIndexMask) | uint32_t(m_zctSize << kZctIndexShift) | kInZct;
    m_zct[m_zctSize++] = object;
}

void Collector::zctRemove(GcObject* object) {
    uint32_t word = object->m_countWord;
    size_t index = (word & kZctIndexMask) >> kZctIndexShift;
    if (index < m_zctSize && m_zct[index] == object)
        m_zct[index] = nullptr;
    object->m_countWord = word & ~(kInZct | kZctIndexMask);
}

bool Collector::reapIfNeeded() {
    if (m_zctSize < m_zctThreshold)
        return false;
    reapZeroCounts();
    return true;
}

void Collector::reapZeroCounts() {
    if (m_reaping || m_sweeping || m_disabled || !m_pageMap || m_zctSize == 0)
        return;
    auto start = now();
    m_reaping = true;
    notifyHooks(&GcHook::beforeReap);
    // Pin every counted object that a stack word or a root points at (zero count or not: objects
    // released by the destructors below may be among them).
    m_pinnedSize = 0;
    m_pinFailed = false;
    scanStack(WordUse::kPinInterior);
    pinRoots();
    if (!m_pinFailed) {
        size_t keep = 0;
        for (size_t i = 0; i < m_zctSize; ++i) {
            GcObject* object = m_zct[i];
            if (!object)
                continue;
            if (object->m_countWord & kPinned) {
                object->m_countWord =
                    (object->m_countWord & ~kZctIndexMask) | uint32_t(keep << kZctIndexShift);
                m_zct[i] = nullptr;
                m_zct[keep++] = object;
                continue;
            }
            m_zct[i] = nullptr;
            object->m_countWord &= ~(kInZct | kZctIndexMask);
            notifyObjectReaped(object);
            destroyCounted(object);
            ++m_stats.objectsReaped;
        }
        m_zctSize = keep;
        m_zctThreshold = keep + kReapSlack;
    }
    for (size_t i = 0; i < m_pinnedSize; ++i)
        m_pinned[i]->m_countWord &= ~kPinned;
    m_pinnedSize = 0;
    ++m_stats.reaps;
    notifyHooks(&GcHook::afterReap);
    m_reaping = false;
    recordPause(start);
}

void Collector::destroyCounted(GcObject* object) {
    ObjectRef ref;
    if (!resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref))
        return;
    if (*ref.flags & kItemWeak) {
        clearWeakReference(object);
        *ref.flags &= uint8_t(~kItemWeak);
    }
    *ref.flags &= uint8_t(~kItemFinalize);
    // The destructor releases the object's own counted references (which may add to the table).
    object->~GcObject();
    // A pushed mark-stack entry for this object is skipped when popped (the item is free or no
    // longer queued), so the memory can be reused at once even while marking.
    freeResolved(ref);
}

void Collector::notifyObjectReaped(GcObject* object) {
    m_hookLock.lock();
    for (GcHook* hook = m_hooks; hook;) {
        GcHook* next = hook->m_nextHook;
        m_hookLock.unlock();
        hook->objectReaped(object);
        m_hookLock.lock();
        hook = next;
    }
    m_hookLock.unlock();
}

} // namespace vexel
