// Paged storage of edge records.
#include "render/edge_list.h"

#include <new>

namespace vexel {

EdgeRecord* EdgeList::push() {
    // The cap is checked before any page is allocated, so a full list returns null without
    // touching the allocator.
    if (m_size >= m_capacity) {
        return nullptr;
    }
    // The used count starts at a full page, as it does after clear(), so the first push allocates
    // the first page.
    if (m_usedInLastPage == kRecordsPerPage) {
        std::unique_ptr<EdgeRecord[]> page(new (std::nothrow) EdgeRecord[kRecordsPerPage]);
        if (!page) {
            return nullptr;
        }
        m_pages.push_back(std::move(page));
        m_usedInLastPage = 0;
    }
    EdgeRecord* record = &m_pages.back()[m_usedInLastPage++];
    *record = EdgeRecord{};
    record->next = m_head;
    m_head = record;
    ++m_size;
    return record;
}

void EdgeList::clear() {
    m_pages.clear();
    m_usedInLastPage = kRecordsPerPage;
    m_size = 0;
    m_head = nullptr;
}

} // namespace vexel
