// EdgeList: the EdgeRecords of one display instance (or glyph run, or stroke), linked from
// head() through EdgeRecord::next in the order they were made, newest first.
//
// Records live in pages of about 4 KB that the list owns, so building touches the allocator
// once per page and freeing the list returns every page at once. The list refuses records
// beyond its capacity (a hostile shape can ask for very many pieces); the builder treats a
// refusal like a failed allocation.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "render/edge_record.h"

namespace vexel {

class EdgeList {
public:
    static constexpr size_t kRecordsPerPage = 4096 / sizeof(EdgeRecord);
    // Default cap on records per list: about 128 MB of records.
    static constexpr size_t kDefaultCapacity = size_t{1} << 21;

    EdgeList() = default;
    explicit EdgeList(size_t capacity) : m_capacity(capacity) {}
    EdgeList(const EdgeList&) = delete;
    EdgeList& operator=(const EdgeList&) = delete;
    EdgeList(EdgeList&&) = default;
    EdgeList& operator=(EdgeList&&) = default;

    // A zeroed record pushed at the head of the list, or null when the list is full or
    // memory is exhausted.
    EdgeRecord* push();

    EdgeRecord* head() const { return m_head; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    void setCapacity(size_t capacity) { m_capacity = capacity; }

    // Returns every page.
    void clear();

private:
    std::vector<std::unique_ptr<EdgeRecord[]>> m_pages;
    size_t m_usedInLastPage = kRecordsPerPage;
    size_t m_size = 0;
    size_t m_capacity = kDefaultCapacity;
    EdgeRecord* m_head = nullptr;
};

} // namespace vexel
